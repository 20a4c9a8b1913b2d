// What an interrupted run leaves behind: nothing of its own. On SIGINT, SIGTERM or SIGHUP the
// build's temporary output and the extraction's unfinished entry file are removed, and the
// process then ends by the signal as it would have without the handler (a shell sees 128 + N).
//
// A signal that the run was started with ignored (SIGHUP under nohup, say) stays ignored.
#pragma once

// Installs the handler for the rest of the process.
void RemoveTemporaryFilesOnInterrupt();

// The build holds the interrupts (PlatformHoldInterrupts, platform/platform.h) from the creation
// of its temporary output until the handler knows its name, and from the rename until it forgets
// it, so that no interrupt falls in between.

// Names the build's temporary output that an interrupt removes (a copy is kept); null: none any
// more. Called while the interrupts are held.
void SetInterruptedOutput(const char* path);
