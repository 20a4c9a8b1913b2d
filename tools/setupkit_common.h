// What the setupkit commands share: exit codes, the message line format, argument helpers, and
// the conversion of this system's paths into the Windows form the payload engine keeps.
#pragma once

#include <string>

#include "archive/extraction_context.h"

// Exit codes of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the operation was tried and failed
constexpr int kExitUsage = 2;   // the command line was wrong; nothing was done

// The longest password the extraction keeps: its field holds the characters and a terminator.
constexpr size_t kLongestPassword = kPasswordCapacity - 1;

// One line on stderr: "setupkit: " + the formatted text.
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A usage error of a command: the message and a hint to its --help; returns kExitUsage.
int UsageError(const char* command, const char* format, ...) __attribute__((format(printf, 2, 3)));

bool IsHelpOption(const char* arg);
// Takes the value of an option given as "--name VALUE" or "--name=VALUE". On a match advances
// *index past what it used and returns true; *missing is set when the value is absent.
bool TakeOptionValue(int argc, char** argv, int* index, const char* name, const char** value,
                     bool* missing);

// '/' becomes '\\': the engine works on Windows paths and the platform layer maps them back.
std::string ToEnginePath(const std::string& path);
// '\\' becomes '/', for paths the engine reports.
std::string ToSystemPath(const std::string& path);

int RunBuild(int argc, char** argv);
int RunList(int argc, char** argv);
int RunTest(int argc, char** argv);
int RunExtract(int argc, char** argv);
