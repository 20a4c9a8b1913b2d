// The build's progress bar and file listing (see setupkit_progress.h).
#include "tools/setupkit_progress.h"

#include <cstdio>

#include "platform/host_console.h"
#include "tools/setupkit_common.h"

namespace {

void DrawBar(BuildView& v, const PayloadProgress& p, bool force) {
  const BuildClock::time_point now = BuildClock::now();
  if (!force && v.drawn && now - v.lastDrawn < std::chrono::milliseconds(200)) return;
  v.lastDrawn = now;
  v.drawn = true;
  const double seconds = SecondsSince(v.start);
  const double fraction = v.bytesTotal > 0 ? double(p.bytesDone) / double(v.bytesTotal) : 1.0;
  const double speed = seconds > 0 ? double(p.bytesDone) / 1e6 / seconds : 0;
  const uint64_t payload = p.outputBytes > v.frontBytes ? p.outputBytes - v.frontBytes : 0;
  const double ratio = p.bytesDone > 0 ? 100.0 * double(payload) / double(p.bytesDone) : 0;
  const double left = speed > 0 ? double(v.bytesTotal - p.bytesDone) / 1e6 / speed : 0;
  constexpr int kWidth = 24;
  char bar[kWidth + 1];
  const int filled = int(fraction * kWidth);
  for (int i = 0; i < kWidth; i++) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  Print(stderr, "\r[%s] %3.0f%% done  %llu/%llu files  %.1f/%.1f MB  %.1f MB/s  ratio %.1f%% so far  %02d:%02d left ",
               bar, fraction * 100, (unsigned long long)p.filesDone, (unsigned long long)v.filesTotal,
               double(p.bytesDone) / 1e6, double(v.bytesTotal) / 1e6, speed, ratio, int(left) / 60,
               int(left) % 60);
  std::fflush(stderr);
}

}  // namespace

BuildView StartBuildView(const FolderListing& listing, uint64_t frontBytes, bool verbose) {
  BuildView view = {};
  view.frontBytes = frontBytes;
  view.verbose = verbose;
  view.bar = HostIsTerminal(stderr);
  view.start = BuildClock::now();
  for (const FolderItem& item : listing.items) {
    if (item.isFolder) continue;
    view.filesTotal++;
    view.bytesTotal += item.size;
  }
  return view;
}

double SecondsSince(BuildClock::time_point start) {
  // The steady clock keeps the speed and time left unaffected by changes to the system time.
  return std::chrono::duration<double>(BuildClock::now() - start).count();
}

void OnProgress(void* user, const PayloadProgress& p) {
  BuildView& v = *static_cast<BuildView*>(user);
  if (v.bar) DrawBar(v, p, false);
}

void OnEntry(void* user, const FolderItem& item, uint64_t packedSize, bool stored) {
  BuildView& v = *static_cast<BuildView*>(user);
  if (!v.verbose) return;
  ClearBar(v);  // the bar is drawn again by the next progress report
  const double ratio = item.size > 0 ? 100.0 * double(packedSize) / double(item.size) : 100.0;
  Print(stdout, "%12llu %12llu %6.1f%% %s  %s\n", (unsigned long long)item.size, (unsigned long long)packedSize,
              ratio, stored ? "stored" : "packed", TerminalName(item.name, false).c_str());
  std::fflush(stdout);
}

void PrintListingHeading(const BuildView& v) {
  if (v.verbose) Print(stdout, "%12s %12s %7s %s  %s\n", "size", "packed", "ratio", "method", "name");
}

void ClearBar(BuildView& v) {
  if (!v.drawn) return;
  Print(stderr, "\r%*s\r", 120, "");
  v.drawn = false;
}
