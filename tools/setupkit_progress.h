// What `setupkit build` shows while it works: a progress bar on stderr when stderr is a terminal,
// and with --verbose one line per file on stdout as its entry is complete.
#pragma once

#include <chrono>
#include <cstdint>

#include "pack/folder_payload.h"

using BuildClock = std::chrono::steady_clock;

struct BuildView {
  bool verbose;
  bool bar;  // stderr is a terminal
  uint64_t filesTotal;
  uint64_t bytesTotal;
  uint64_t frontBytes;  // the setup program in front, which the ratio leaves out
  BuildClock::time_point start;
  BuildClock::time_point lastDrawn;
  bool drawn;
};

// A view for the files of the listing behind `frontBytes` of setup program, its clock started.
BuildView StartBuildView(const FolderListing& listing, uint64_t frontBytes, bool verbose);
double SecondsSince(BuildClock::time_point start);

// The callbacks of PayloadOptions; `user` is the BuildView.
void OnProgress(void* user, const PayloadProgress& p);
void OnEntry(void* user, const FolderItem& item, uint64_t packedSize, bool stored);

// Prints the heading of the --verbose listing.
void PrintListingHeading(const BuildView& v);
// Takes the bar off the terminal's line, before a message or at the end.
void ClearBar(BuildView& v);
