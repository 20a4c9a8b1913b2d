// setupkit: the build machine's tool for the setup payload. It builds a payload archive from a
// product folder (behind the setup program, or bare), lists it, tests it and extracts it, the last
// two with the very extraction driver the Windows setup runs, over the POSIX platform layer.
//
// This file holds the tool's own help and options and dispatches to the commands; each lives in
// its own setupkit_*.cpp.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "platform/host_console.h"
#include "tools/setupkit_command_line.h"
#include "tools/setupkit_common.h"
#include "tools/setupkit_help.h"
#include "tools/setupkit_stubs.h"
#include "unpack/format20.h"

CommandTable ToolTable() {
  CommandTable table;
  table.name = nullptr;
  table.summary = "build, list, test and extract the payload of the Morvane setup";
  table.description = {
      "setupkit packs a product folder into the compressed payload that the Morvane setup carries "
      "and puts the setup program in front of it, so that one call makes Setup.exe. It lists, tests "
      "and extracts setups and bare payloads with the very extraction the setup runs.",
      "The setup program comes with setupkit for 32-bit Windows (i686, the one to ship) and for "
      "64-bit Windows (x86-64); see FILES for where setupkit finds it.",
  };
  table.options = {
      SwitchOption("--help", nullptr, "show this help; 'setupkit COMMAND --help' shows a command's"),
      SwitchOption("--version", nullptr, "show the version of setupkit and the payload format it writes"),
      SwitchOption("--manual-page", nullptr, "write the manual page setupkit(1) to stdout, in roff"),
      SwitchOption("--bash-completion", nullptr, "write the bash completion of setupkit to stdout"),
  };
  table.sections = {
      {"exit status",
       {},
       {{"0", "success"},
        {"1", "the command failed"},
        {"2", "usage error: the command line was wrong, and nothing was done"}}},
      {"extraction status",
       {"When the extraction run by test or extract fails, the last line on stderr ends with "
        "'(status N)', the extraction status:"},
       {{"1", "failed: unsupported version, output not created or not put in place, a name the setup "
              "refuses, or a link in the target folder in the way"},
        {"2", "cannot open the file, no archive in it, a damaged archive, or a volume of a multi-volume set"},
        {"3", "checksum mismatch, or an entry of another size than it claims"},
        {"9", "no memory for the decoding window"},
        {"-1", "no memory for the copy buffer"}}},
      {"environment",
       {},
       {{"TZ", "the time zone: build stores each file's modification time as local time, as the "
               "setup stamps it back, so the same files give other bytes in another zone; list shows "
               "the stored time as it is"},
        {"LC_ALL, LC_CTYPE, LANG", "the terminal's encoding: names are shown in UTF-8 on a UTF-8 "
                                   "terminal, otherwise their bytes above 0x7F as \\xNN; the payload "
                                   "that build writes is the same under any locale"},
        {"SOURCE_DATE_EPOCH", "not read: every entry, a folder too, carries its own modification time "
                              "from the file system. To build the same setup from fresh checkouts, give "
                              "the files fixed times first (find DIR -exec touch -d "
                              "@\"$SOURCE_DATE_EPOCH\" {} +) and fix TZ"}}},
      {"files",
       {"An installed setupkit takes the setup programs from the folder lib/setupkit beside its own "
        "folder (for /usr/bin/setupkit: /usr/lib/setupkit). A setupkit in a build tree (a folder with "
        "a CMakeCache.txt) takes those of its own tree: the package build's stubs/ folder, or else "
        "the win32 and win64 folders beside its own (build/win32 for build/dev/setupkit). setupkit.exe "
        "on Windows takes them from its own folder, under the same names. When none is there, build "
        "says where it looked and writes nothing."},
       {{std::string("../lib/setupkit/") + kStubs[0].installedName, "the 32-bit setup program (--arch i686)"},
        {std::string("../lib/setupkit/") + kStubs[1].installedName, "the 64-bit setup program (--arch x86-64)"}}},
      {"safety",
       {"Whatever the input, and whatever happens to the files meanwhile: build opens every folder and "
        "file under DIR from its parent's descriptor and reads only the very files its walk saw, "
        "following no link unless --dereference asks it to follow those inside DIR; extract never goes "
        "through a link below DIR. DIR, OUT, FILE and the stub are the user's own paths and are "
        "followed as typed; a link at OUT is replaced, never written through.",
        "build writes nothing outside OUT and its own temporary file, and OUT only once the payload has "
        "verified; extract writes nothing outside DIR and never replaces FILE. An interrupted build or "
        "extract removes its own temporary file; what a killed extract left, the next extract into DIR "
        "removes from every folder that holds one of its entries, and never a temporary file that a "
        "running extract holds: two extracts into one DIR at once each put in place only the files "
        "they made. Memory never grows with the size of a file or "
        "of the payload: build streams files a megabyte at a time and holds at most 40 MB plus 40 MB for "
        "each thread (55 MB for each at levels 8 and 9), and a few hundred bytes for each file or folder "
        "it walked; list keeps no row, test and extract hold one window buffer of 2 MB. Control "
        "characters in a name or a path are shown as \\xNN in every message."},
       {}},
      {"examples",
       {},
       {{"setupkit build product -o Setup.exe", "make the 32-bit Setup.exe of the folder product"},
        {"setupkit build product -o Setup64.exe --arch x86-64", "the same for 64-bit Windows"},
        {"setupkit build product -o payload.bin --level 9", "the bare payload, as small as it gets"},
        {"setupkit list --json Setup.exe", "the entries of a setup, for a release script"},
        {"setupkit test Setup.exe", "decode and verify every entry of a setup"},
        {"setupkit extract Setup.exe out --skip-pack '_?\?'",
         "install a setup's files into out as the setup would, with German and English only"}}},
  };
  return table;
}

namespace {

void PrintVersion() {
  Print(stdout, "setupkit %s\n", SETUPKIT_VERSION);
  Print(stdout, "writes payload archives of layout 2.0: entries of unpack version %d over a %u MiB window,\n"
              "names in code page 1252, behind setup programs of at most %d bytes\n",
              int(kUnpackVersion20), unsigned(kWindowSize >> 20), kLargestStub);
}

}  // namespace

namespace {

int RunTool(int argc, char** argv) {
  if (argc < 2) {
    PrintText(stderr, ShortUsage());
    return kExitUsage;
  }
  const char* command = argv[1];
  if (argc == 2) {
    if (IsHelpOption(command)) {
      PrintText(stdout, HelpText(ToolTable()));
      return kExitOk;
    }
    if (std::strcmp(command, "--version") == 0) {
      PrintVersion();
      return kExitOk;
    }
    if (std::strcmp(command, "--manual-page") == 0) {
      PrintText(stdout, ManualPage());
      return kExitOk;
    }
    if (std::strcmp(command, "--bash-completion") == 0) {
      PrintText(stdout, BashCompletion());
      return kExitOk;
    }
  }
  // The commands see their own arguments from index 1 on.
  if (std::strcmp(command, "build") == 0) return RunBuild(argc - 1, argv + 1);
  if (std::strcmp(command, "list") == 0) return RunList(argc - 1, argv + 1);
  if (std::strcmp(command, "test") == 0) return RunTest(argc - 1, argv + 1);
  if (std::strcmp(command, "extract") == 0) return RunExtract(argc - 1, argv + 1);
  if (command[0] == '-') {
    Print(stderr, "setupkit: unknown option '%s'\nTry 'setupkit --help'.\n", TerminalText(command).c_str());
  } else {
    Print(stderr, "setupkit: unknown command '%s'\nTry 'setupkit --help'.\n", TerminalText(command).c_str());
  }
  return kExitUsage;
}

}  // namespace

#ifdef _WIN32
// Windows gives the command line in UTF-16: every argument becomes UTF-8, as on POSIX.
int wmain(int argc, wchar_t** wideArgv) {
  std::vector<std::string> arguments = HostUtf8Arguments(argc, wideArgv);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  return RunTool(argc, argv.data());
}
#else
int main(int argc, char** argv) { return RunTool(argc, argv); }
#endif
