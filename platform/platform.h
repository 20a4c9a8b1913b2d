// The thin layer between the payload engine and the operating system.
//
// The engine (archive/, unpack/) and the settings and path functions below it (settings/) keep
// Windows paths throughout: narrow ANSI texts with backslashes, in 260-byte buffers. Everything
// they need of the system goes through the few functions below. There are two implementations:
// platform_win32.cpp, the real Win32 calls used by the setup, and platform_posix.cpp, so that the
// same engine runs and is tested on Linux. The POSIX twin maps backslashes to '/' in the paths of
// the front-end functions and in entry names; the archive path and the target folder of an
// extraction are the caller's own and are taken as they are.
//
// <windows.h> stays out of this header and out of everything Linux builds: only Windows-only
// sources include it (platform/'s Windows side, the setup's front end, the sample product's
// programs, the Wine test probe).
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

// The owner of messages and of the progress label. On Windows it is the dialog's HWND; on POSIX it
// points at a PosixDialog (below), the stand-in through which the tests receive the texts that the
// setup's rules and the settings' message send to the dialog. (An extraction's own messages go to
// its policy's owner, which the tools make a record of their own.)
using WindowHandle = void*;

constexpr int kMaxPath = 260;  // MAX_PATH: path buffers hold 259 characters plus the terminator

// The code page of the payload's names and of the setup's own texts, whatever the system's is.
constexpr uint32_t kPayloadCodePage = 1252;

// Win32 error codes the engine tests for.
constexpr uint32_t kErrorPathNotFound = 3;     // ERROR_PATH_NOT_FOUND
constexpr uint32_t kErrorAlreadyExists = 183;  // ERROR_ALREADY_EXISTS
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

// Windows file attributes, as the system and the payload's entries carry them.
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeHidden = 0x02;
constexpr uint32_t kAttributeSystem = 0x04;
constexpr uint32_t kAttributeVolumeLabel = 0x08;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeReparsePoint = 0x400;

// A reparse point whose tag carries this bit stands for another name: a symbolic link, a
// junction, a mount point. Other reparse points (a deduplicated file, a cloud placeholder) are the
// file or folder itself to everyone who opens them.
constexpr uint32_t kReparseTagNameSurrogate = 0x20000000;

// Whether what stands at a path, with these attributes and reparse tag (the tag comes with the
// find data), leads to another name: the extraction never goes through one.
constexpr bool LeadsToAnotherName(uint32_t attributes, uint32_t reparseTag) {
  return (attributes & kAttributeReparsePoint) != 0 && (reparseTag & kReparseTagNameSurrogate) != 0;
}

// CreateDirectoryA: true on success; on failure *lastError holds the Win32 error code
// (3 when a parent is missing, 183 when the name exists already). On Windows the new folder gets
// the protection Program Files has (Administrators and SYSTEM full control, Users read and
// execute, nothing inherited from the parent), so that no user may change what the elevated setup
// puts there; an existing folder is left as it is.
bool PlatformCreateDirectory(const char* path, uint32_t* lastError);

// GetFileAttributesA: the attributes, or kInvalidFileAttributes when nothing can be found there.
uint32_t PlatformGetFileAttributes(const char* path);

// SetFileAttributesA. On POSIX only the read-only bit has an effect: it clears the write bits,
// and its absence gives the owner write access back.
bool PlatformSetFileAttributes(const char* path, uint32_t attributes);

// Sets the last-write time of an existing file from an MS-DOS date (high 16 bits) and time (low 16
// bits), taken as local time; creation and access times are kept. False when the file cannot be
// opened for writing or the time cannot be set.
bool PlatformStampFileTime(const char* path, uint32_t dosDateTime);

// GetFullPathNameA into a separate buffer of `size` bytes; false when it fails or does not fit.
bool PlatformFullPath(const char* path, char* fullPath, uint32_t size);

// The standard library's remove(), on the system's form of the path.
int PlatformRemoveFile(const char* path);

// fopen with the sharing of a share index (0 deny read, 1 deny write, 2 and 3 deny none). The
// extraction opens only the archive with it; the path is the caller's, taken as it is.
FILE* PlatformOpenFile(const char* path, const char* mode, int shareIndex);

// --- files below the target folder ----------------------------------------------------------
// The extraction touches the file system only through these. Each takes the target folder (the
// caller's text, ending in the engine's backslash, which is not part of it) and an entry's name
// relative to it: parts between backslashes, none empty, "." or "..", checked by the engine.
// The folder is a text of the system's ANSI code page (it comes from the dialog or the registry);
// the name is code page 1252, as the payload stores it. Each is converted with its own code page,
// so a payload's names come out the same on any system.
// The folders on the way from the target folder to the entry are entered one at a time and never
// through a link: on POSIX from an open target folder with openat and O_NOFOLLOW, so that a
// symbolic link there refuses the entry; on Windows from a handle of the target folder, each
// folder opened relative to the one before without following a reparse point and checked by its
// handle: one that stands for another name (symbolic link, junction, mount point), at the target
// folder itself and at the entry's own path too, refuses it. What lies above the target folder is
// the caller's and is followed as usual.

enum EntryOpResult : int {
  kEntryOpDone = 0,
  kEntryOpMissing = 1,  // nothing stands at the entry's path (or on the way to it)
  kEntryOpTaken = 2,    // something stands at the path: a file, a folder or a link
  kEntryOpLinked = 3,   // a link or reparse point on the way: refused, nothing done
  kEntryOpFailed = 4,   // any other failure
  kEntryOpReadOnly = 5, // a read-only file stands at the path and stays (PlatformReplaceEntry)
  kEntryOpNotAFile = 6, // what stands at the path is no regular file: a folder, a pipe, a device
};

// Whether the file system finds a name in any letter case by itself, as Windows does; where it
// does not (POSIX), the engine looks the other cases of a name up in a listing of the folder.
#ifdef _WIN32
constexpr bool kPlatformFindsAnyCase = true;
#else
constexpr bool kPlatformFindsAnyCase = false;
#endif

// Whether something stands at the entry's path: kEntryOpMissing, kEntryOpTaken (a file),
// kEntryOpNotAFile or kEntryOpLinked. The name is looked for as the file system looks for it:
// on Windows without regard to letter case, on POSIX as it is spelt (the engine looks for other
// cases itself, from PlatformListEntryFolder). Nothing at the path is opened. `found` (kMaxPath
// bytes) receives the name. On POSIX a link at the path itself counts as taken; it is never
// followed.
int PlatformProbeEntry(const char* folder, const char* name, char* found);

// Calls take(user, leaf) for every name in the folder that holds the entry `name` (the target
// folder itself for a name without a backslash), in code page 1252; a name that code page cannot
// spell is passed over, as no entry can name it. The folder is entered as for every entry, never
// through a link. kEntryOpDone, or kEntryOpMissing, kEntryOpLinked, kEntryOpFailed.
int PlatformListEntryFolder(const char* folder, const char* name,
                            void (*take)(void* user, const char* leaf), void* user);

// Removes the file at the entry's path, a temporary file of another run, only when that run is
// proven gone: kEntryOpDone when removed. A run holds its temporary file from its creation until
// it is put in place or deleted: on POSIX under an exclusive lock (flock), which the system drops
// when the process ends however it ends; on Windows open without delete sharing, so that the
// deletion fails while it lives. Anything but a regular file stays, and is never opened.
int PlatformRemoveLeftover(const char* folder, const char* name);

// Something that differs from one process to another and from one moment to the next (the
// process id and the clock), to name this run's temporary files apart from those of runs at the
// same time, on this machine or on another that shares the folder.
uint64_t PlatformRunSeed();

// The name that what stands at the entry's path goes by, into `standing` (kMaxPath bytes), for
// the rules that go by names: on Windows the long name of an existing file or folder reached
// through another name of it, a short 8.3 alias (TESSZI~1.SET for TESSZIP.SET), so that no alias
// gets past a rule; the entry's own name when nothing stands there. POSIX gives a file no second
// name: there it is always the entry's own.
void PlatformStandingName(const char* folder, const char* name, char* standing);

// Deletes the file at the entry's path; a link there is deleted itself, never what it points to.
// Folders and read-only files stay (kEntryOpFailed).
int PlatformDeleteEntry(const char* folder, const char* name);

// Creates the folders of the entry's name that are missing (on POSIX the target folder too; on
// Windows the target folder must stand: the setup makes it, with the protection of a folder it
// creates, before it extracts), then the entry's file as a new file
// (never one that exists: kEntryOpTaken), open for reading and writing ("w+b"); the extraction
// makes only its temporary files so. The file is held as PlatformRemoveLeftover expects until it
// is put in place (PlatformReplaceEntry) or deleted (PlatformDeleteEntry); on Windows only while
// its stream is open (nothing holds it between the stream's close and the rename, which is why the
// rename checks its file index). On POSIX it is
// created, locked and noted for the interrupt handler (PlatformRemoveFilesOnInterrupt) with
// SIGINT, SIGTERM and SIGHUP held, so that an interrupt finds it either not yet made or noted; a file that another run took
// for a leftover before the lock was on it is given up (kEntryOpTaken).
int PlatformCreateEntryFile(const char* folder, const char* name, FILE** file);

// Puts the file `temporary` in the place of the entry's path in one step: the old file there is
// replaced, or stays as it was. Both names share their folder. A folder at the path stays and the
// call fails; so does a read-only file (kEntryOpReadOnly), unless `replaceReadOnly` is set: then
// its read-only attribute goes first (Windows replaces no read-only file), and comes back should
// the replacement still fail. On POSIX a link at the path is replaced, not written through. On
// both, `temporary` must be the file PlatformCreateEntryFile made last, still the one at its name
// (on Windows, the same file index, checked on the very handle the rename goes through), and is
// put in place at most once: a file planted under its name fails the call and stays where it is.
int PlatformReplaceEntry(const char* folder, const char* temporary, const char* name,
                         bool replaceReadOnly);

// Stamps the regular file at the entry's path as the setup stamps a written file: the entry's
// MS-DOS time as its last-write time when it can be opened for writing (not when read-only), then
// its attributes. Never through a link: a link at the path (POSIX) is left alone; nor is anything
// but a regular file, which is never opened (a pipe would wait for a writer). Others may read,
// write or delete the file meanwhile (a virus scanner or an indexer looking at it).
int PlatformStampEntry(const char* folder, const char* name, uint32_t dosDateTime,
                       uint32_t attributes);

// A message box owned by `owner` with the error icon and an OK button.
void PlatformShowError(WindowHandle owner, const char* text, const char* caption);

// Sets the text of a control of the dialog. The text is code page 1252: the setup's own texts and
// the payload's entry names.
void PlatformSetControlText(WindowHandle dialog, int controlId, const char* text);

// What a POSIX caller passes as WindowHandle to receive message and control texts. Either
// callback may be null.
struct PosixDialog {
  void (*showError)(void* user, const char* text, const char* caption);
  void (*setControlText)(void* user, int controlId, const char* text);
  void* user;
};

#ifndef _WIN32
// The interrupts on which a POSIX host removes the unfinished file: the entry functions hold them
// while the file is made and noted, and while it is put in place or deleted and forgotten.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the interrupts back until PlatformResumeInterrupts; one that comes meanwhile is handled
// then. The entry functions hold them around the unfinished file's making and forgetting; a host
// holds them the same way around its output file's, from its creation until it is named below,
// and from its rename until it is forgotten, so that no interrupt falls in between.
struct HeldInterrupts {
  sigset_t saved;
};
void PlatformHoldInterrupts(HeldInterrupts& held);
void PlatformResumeInterrupts(const HeldInterrupts& held);

// What an interrupted run leaves behind: nothing of its own. Installs, for the rest of the
// process, the handler of SIGINT, SIGTERM and SIGHUP: it removes the host's temporary output
// (named below) and the file that PlatformCreateEntryFile made last and that has been neither put
// in place nor deleted since (through the folder descriptor kept for it, so never through a link,
// and only while its name still holds that very file); then the process ends by the signal as it
// would have without the handler (a shell sees 128 + N). A signal that the process was started
// with ignored (SIGHUP under nohup, say) stays ignored.
void PlatformRemoveFilesOnInterrupt();
// Names the host's temporary output that an interrupt removes (a copy is kept); null: none any
// more. Called while the interrupts are held.
void PlatformNameInterruptedOutput(const char* path);
#endif
