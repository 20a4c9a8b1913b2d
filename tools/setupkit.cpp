// setupkit: the build machine's tool for the setup payload. It builds a payload archive from a
// product folder, lists it, tests it and extracts it, the last two with the very extraction
// driver the Windows setup runs, over the POSIX platform layer.
//
// This file only dispatches to the commands; each lives in its own setupkit_*.cpp.
#include <cstdio>
#include <cstring>

#include "tools/setupkit_common.h"

namespace {

constexpr const char* kTopUsage =
    "usage: setupkit COMMAND [ARGS...]\n"
    "\n"
    "Builds and checks the payload archive that the Morvane setup carries.\n"
    "\n"
    "commands:\n"
    "  build DIR -o OUT [--level N] [--stub FILE] [--store] [--password P] [--no-solid]\n"
    "        [--no-verify] [--verbose]\n"
    "                       archive every file and folder under DIR into OUT\n"
    "  list FILE            show the entries of the payload in FILE\n"
    "  test FILE [--password P] [--verbose]\n"
    "                       decode and verify every entry, write nothing\n"
    "  extract FILE DIR [--password P] [--skip-pack SUFFIX]... [--verbose]\n"
    "                       install the payload into DIR as the setup would\n"
    "\n"
    "'setupkit COMMAND --help' describes a command.\n"
    "\n"
    "exit status: 0 success, 1 the command failed, 2 usage error (nothing done).\n"
    "When the extraction run by test or extract fails, the last line on stderr ends\n"
    "with '(status N)', the extraction status:\n"
    "   1  failed: unsupported version, output not created or not put in place, a name\n"
    "      the setup refuses, or a link in the target folder in the way\n"
    "   2  cannot open the file, no archive in it, a damaged archive, or a volume of a\n"
    "      multi-volume set\n"
    "   3  checksum mismatch\n"
    "   9  no memory for the decoding window\n"
    "  -1  no memory for the copy buffer\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kTopUsage, stderr);
    return kExitUsage;
  }
  const char* command = argv[1];
  if (IsHelpOption(command)) {
    std::fputs(kTopUsage, stdout);
    return kExitOk;
  }
  // The commands see their own arguments from index 1 on.
  if (std::strcmp(command, "build") == 0) return RunBuild(argc - 1, argv + 1);
  if (std::strcmp(command, "list") == 0) return RunList(argc - 1, argv + 1);
  if (std::strcmp(command, "test") == 0) return RunTest(argc - 1, argv + 1);
  if (std::strcmp(command, "extract") == 0) return RunExtract(argc - 1, argv + 1);
  std::fprintf(stderr, "setupkit: unknown command '%s'\n\n", command);
  std::fputs(kTopUsage, stderr);
  return kExitUsage;
}
