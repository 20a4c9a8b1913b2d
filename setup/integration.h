// The installation's traces in Windows outside the target folder: the install folder and the
// uninstall entry in the registry, the Start-menu entry and the desktop icon. Every operation
// fails silently: a missing right or shell service never stops the install. Windows only.
#pragma once

#include <cstdint>

// Stores the target folder, exactly as typed, under the product's per-user registry key.
void RecordInstallFolder(const char* folder);
// Registers the product in the machine's list of installed programs: its name, version, icon,
// folder and size, and the uninstaller that the payload put into `folder` (the install folder,
// ending in a backslash). installedBytes: the bytes of the files the extraction installed.
void RegisterUninstaller(const char* folder, uint64_t installedBytes);
// A shortcut to the main program in the product's folder of the Start menu; `folder` is the
// install folder ending in a backslash. Made only when the main program is there.
void CreateStartMenuEntry(const char* folder);
// A shortcut to the main program on the user's desktop.
void CreateDesktopIcon(const char* mainProgramPath);
