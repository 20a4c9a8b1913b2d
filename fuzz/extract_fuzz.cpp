// Fuzz target: the whole extraction of an arbitrary file through ExtractPayload, into a scratch
// target folder that holds what a previous install and an attacker would leave there: a kept
// settings file, a stale language file, a read-only file, a symbolic link to a folder outside the
// target and one to a file outside it, and a file whose name begins like a temporary file's
// (~stp0001, as a product file of an older payload might be named).
//
// Beyond memory safety it checks what the extraction promises: it returns one of its statuses,
// nothing outside the target folder is written, deleted or stamped (the file outside keeps its
// bytes, time and mode, the folder outside holds only it), no temporary file is left behind, and
// the file named like one is not taken for a leftover: it stays as it was.
//
// The scratch folder lives for the process (under /dev/shm when there is one) and the target is
// made anew for every input.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/entry_names.h"
#include "archive/extract.h"
#include "fuzz/archive_inputs.h"
#include "fuzz/fuzz_target.h"
#include "settings/product_settings.h"

namespace {

constexpr char kOutsideText[] = "outside the target folder";
constexpr char kLookalike[] = "~stp0001";
constexpr char kLookalikeText[] = "named like a temporary file";
constexpr time_t kOutsideTime = 1000000000;

struct Scratch {
  std::string root;
  std::string archive;
  std::string target;
  std::string outside;
};

void WriteFile(const std::string& path, const char* text, mode_t mode) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) FuzzFail("cannot write the scratch folder");
  std::fputs(text, f);
  std::fclose(f);
  chmod(path.c_str(), mode);
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    DIR* dir = opendir(path.c_str());
    if (dir != nullptr) {
      while (const dirent* item = readdir(dir)) {
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
          RemoveTree(path + "/" + item->d_name);
        }
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* item = readdir(dir)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
      names.push_back(item->d_name);
    }
  }
  closedir(dir);
  return names;
}

const Scratch& TheScratch() {
  static Scratch scratch = [] {
    Scratch s;
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz-extract-XXXXXX"
                                                         : "/tmp/fuzz-extract-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) FuzzFail("cannot make the scratch folder");
    s.root = pattern;
    s.archive = s.root + "/setup.exe";
    s.target = s.root + "/target";
    s.outside = s.root + "/outside";
    mkdir(s.outside.c_str(), 0777);
    WriteFile(s.outside + "/victim.txt", kOutsideText, 0644);
    const struct timespec times[2] = {{kOutsideTime, 0}, {kOutsideTime, 0}};
    utimensat(AT_FDCWD, (s.outside + "/victim.txt").c_str(), times, 0);
    std::atexit([] { RemoveTree(TheScratch().root); });
    return s;
  }();
  return scratch;
}

void PrepareTarget(const Scratch& s) {
  RemoveTree(s.target);
  mkdir(s.target.c_str(), 0777);
  mkdir((s.target + "/docs").c_str(), 0777);
  WriteFile(s.target + "/TESSZIP.SET", "the user's settings", 0644);
  WriteFile(s.target + "/MRVN_DE.HLP", "stale help", 0644);
  WriteFile(s.target + "/docs/readme.txt", "read-only", 0444);
  WriteFile(s.target + "/" + kLookalike, kLookalikeText, 0644);
  if (symlink("../outside", (s.target + "/link").c_str()) != 0 ||
      symlink("../outside/victim.txt", (s.target + "/MRVN.EXE").c_str()) != 0) {
    FuzzFail("cannot make the links");
  }
}

void CheckOutside(const Scratch& s) {
  if (Names(s.outside) != std::vector<std::string>{"victim.txt"}) FuzzFail("a file appeared outside");
  struct stat st;
  if (lstat((s.outside + "/victim.txt").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    FuzzFail("the file outside is gone");
  }
  if (st.st_mtim.tv_sec != kOutsideTime || (st.st_mode & 07777) != 0644 ||
      st.st_size != off_t(sizeof kOutsideText - 1)) {
    FuzzFail("the file outside was written or stamped");
  }
  std::vector<std::string> root = Names(s.root);
  if (root.size() != 3) FuzzFail("something was written beside the target folder");
}

// No entry below the target is a temporary file once the run is over, and the file that is only
// named like one is still there, as it was: no entry may take its name, so nothing replaces it.
void CheckNoTemporary(const std::string& folder, bool top) {
  if (top) {
    FILE* f = std::fopen((folder + "/" + kLookalike).c_str(), "rb");
    char text[sizeof kLookalikeText] = {};
    const size_t got = f ? std::fread(text, 1, sizeof text, f) : 0;
    if (f) std::fclose(f);
    if (got != sizeof kLookalikeText - 1 || std::memcmp(text, kLookalikeText, got) != 0) {
      FuzzFail("a file named like a temporary file was taken for one, or replaced");
    }
  }
  for (const std::string& name : Names(folder)) {
    if (top && name == kLookalike) continue;
    constexpr size_t kPrefixLength = sizeof kTemporaryPrefix - 1;
    if (name.size() >= kPrefixLength && strncasecmp(name.c_str(), kTemporaryPrefix, kPrefixLength) == 0) {
      FuzzFail("a temporary file was left behind");
    }
    struct stat st;
    const std::string path = folder + "/" + name;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) CheckNoTemporary(path, false);
  }
}

}  // namespace

int FuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Scratch& s = TheScratch();
  FILE* archive = std::fopen(s.archive.c_str(), "wb");
  if (archive == nullptr || std::fwrite(data, 1, size, archive) != size) FuzzFail("cannot write the input");
  std::fclose(archive);
  PrepareTarget(s);

  InstallChoices choices = kDefaultInstallChoices;
  choices.languagePacks[0].selected = int16_t(size & 1);  // German chosen for every other input

  char folder[kMaxPath];
  std::snprintf(folder, sizeof folder, "%s", s.target.c_str());
  const ExtractOptions options = {kFuzzPassword, false, nullptr, nullptr, nullptr};
  InstallPolicy policy = ProductInstallPolicy(choices);
  policy.reportError = [](void*, const char*) {};  // the messages are not looked at
  const int status = ExtractPayload(s.archive.c_str(), folder, policy, &options);
  if (status != kExtractOk && status != kExtractFailed && status != kExtractNoArchive &&
      status != kExtractBadChecksum) {
    FuzzFail("an unknown status");
  }
  CheckOutside(s);
  CheckNoTemporary(s.target, true);
  return 0;
}

std::vector<uint8_t> FuzzGenerate(std::mt19937& random, int index) {
  return GenerateArchive(random, index);
}
