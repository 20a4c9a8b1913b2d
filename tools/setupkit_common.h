// What the setupkit commands share: exit codes, the message line format, argument helpers, and
// how payload names and the engine's failures are shown on this system's terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/extraction_context.h"

// Exit codes of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the operation was tried and failed
constexpr int kExitUsage = 2;   // the command line was wrong; nothing was done

// Formatted output of every command goes through these, and reaches a Windows console in its
// own characters (HostWrite). The format checks are GNU printf's: the tool's own %zu and %lld
// work on Windows too, where the C library's printf is MinGW's.
#if defined(__MINGW32__)
#define SETUPKIT_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define SETUPKIT_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif
void Print(FILE* stream, const char* format, ...) SETUPKIT_PRINTF(2, 3);
void PrintText(FILE* stream, const std::string& text);

// One line on stderr: "setupkit: " + the formatted text.
void PrintError(const char* format, ...) SETUPKIT_PRINTF(1, 2);
// A usage error of a command: the message and a hint to its --help; returns kExitUsage.
int UsageError(const char* command, const char* format, ...) SETUPKIT_PRINTF(2, 3);

bool IsHelpOption(const char* arg);
// Takes the value of an option given as "--name VALUE" or "--name=VALUE". On a match advances
// *index past what it used and returns true; *missing is set when the value is absent.
bool TakeOptionValue(int argc, char** argv, int* index, const char* name, const char** value,
                     bool* missing);

// A payload name (code page 1252, backslash-separated) as text for this terminal: converted to
// UTF-8 when the terminal uses it, otherwise every byte above 0x7F escaped; control characters
// are always escaped as \xNN. With separators set, backslashes become '/' (a path on this system).
std::string TerminalName(const std::string& name, bool separators);
// A text of this system (a path the user typed) for the terminal: control characters escaped,
// everything else as it is.
std::string TerminalText(const std::string& text);
// Columns the terminal gives a text made by the two above.
size_t TerminalWidth(const std::string& text);

// A path the user gave in the form the engine takes (HostEnginePath): false, with `problem` saying
// why, for one the Windows ANSI code page cannot spell.
bool EnginePath(const std::string& path, std::string& engine, std::string& problem);

// Runs the engine's locator over the file at `path`: true when it finds an archive there, with its
// ArchiveFormat and start offset (either pointer may be null).
bool LocatePayload(const char* path, int32_t* format, int32_t* start);

// Why no archive was found in the file at `path`: it cannot be opened, it is a folder (with a hint
// at build), or it holds none.
std::string NoArchiveInFileText(const char* path);

// What a full file system lacks, for a write into `folder` that failed with ENOSPC (which stands
// for both): "the disk is full", or that no free inodes are left.
std::string FullDiskText(const std::string& folder);

// Why the walk of FILE ended with an entry continued in another volume: FILE is a volume of a set
// when its main header says so; otherwise the entry's flags alone say it, and FILE is damaged.
std::string IncompleteText(const char* path, bool volume);

// Why the block walk of a payload ended as damaged (a WalkDamage), in a few words.
const char* WalkDamageText(int32_t damage);

int RunBuild(int argc, char** argv);
int RunList(int argc, char** argv);
int RunTest(int argc, char** argv);
int RunExtract(int argc, char** argv);
