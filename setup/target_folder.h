// The folder the product is installed into: its default when the dialog opens, the folder-browse
// dialog behind the "..." button, and the length rule that keeps every path the install forms
// within one path buffer.
#pragma once

#include "platform/platform.h"

// The default target folder into `folder` (kMaxPath bytes): the previous install folder from the
// product's registry value, verbatim (its language packs are then detected), or else the
// program-files folder, or else "Programme" or "Program Files" on the Windows drive, followed by
// the product folder.
void DefaultTargetFolder(char* folder);

// The machine's program-files folder from the registry into `folder` (kMaxPath bytes), or empty.
void ReadProgramFilesDir(char* folder);

// Whether the install can form every path it needs under `target`: the target, a backslash and
// the longest file name the install appends to it (main program, uninstaller, INI file) must fit
// one path buffer.
bool TargetLeavesRoomForNames(const char* target);

// Makes the typed target (kMaxPath bytes) a full path before anything uses it, so that the
// install folder recorded in the registry, the uninstall entry and the shortcuts do not depend on
// the folder the setup was started from; then applies the length rule. False when the full path
// cannot be formed or leaves no room for the product's file names: the install refuses the target
// as one that cannot be created.
bool MakeTargetFull(char* target);

// The shell's folder-browse dialog, opened on the folder in edit control `editId` (or its parent)
// when it exists; a chosen folder replaces the edit's text. Windows only.
void BrowseForTargetFolder(WindowHandle dialog, int editId);
