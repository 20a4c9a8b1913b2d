// Runs one fuzz target without a fuzzing engine: over the files (or folders of files) named on
// the command line, a corpus kept as regression inputs, or over generated inputs.
//
//   fuzz_TARGET FILE|DIR...          every file through the target; a file ending in .hex is
//                                    hex text (whitespace and '#' comments ignored), so that a
//                                    regression input stays readable in review
//   fuzz_TARGET --generate N [SEED]  N generated inputs (FuzzGenerate)
//
// Built with -DSETUPKIT_LIBFUZZER and -fsanitize=fuzzer, the same target serves a fuzzing engine
// through LLVMFuzzerTestOneInput instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

void FuzzFail(const char* what) {
  std::fprintf(stderr, "fuzz target fault: %s\n", what);
  std::abort();
}

#ifdef SETUPKIT_LIBFUZZER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzOne(data, size);
  return 0;
}

#else

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex text: pairs of hex digits; whitespace between them and comments from '#' to the line end
// are ignored. False on anything else.
bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  int high = -1;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') i++;
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(uint8_t(high * 16 + digit));
      high = -1;
    }
  }
  return high < 0;
}

bool ReadInput(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (path.extension() == ".hex") return ParseHex(text, bytes);
  bytes.assign(text.begin(), text.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* const name = argc > 0 ? argv[0] : "fuzz";
  if (argc >= 3 && std::strcmp(argv[1], "--generate") == 0) {
    const int count = std::atoi(argv[2]);
    std::mt19937 random(argc >= 4 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 1);
    for (int i = 0; i < count; i++) {
      const std::vector<uint8_t> input = FuzzGenerate(random, i);
      FuzzOne(input.data(), input.size());
    }
    std::printf("%s: %d generated inputs, no fault\n", name, count);
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE|DIR... | --generate N [SEED]\n", name);
    return 2;
  }
  int files = 0;
  for (int i = 1; i < argc; i++) {
    std::vector<std::filesystem::path> paths;
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& item : std::filesystem::recursive_directory_iterator(argv[i])) {
        if (item.is_regular_file()) paths.push_back(item.path());
      }
    } else {
      paths.push_back(argv[i]);
    }
    for (const auto& path : paths) {
      std::vector<uint8_t> input;
      if (!ReadInput(path, input)) {
        std::fprintf(stderr, "%s: cannot read %s\n", name, path.c_str());
        return 1;
      }
      FuzzOne(input.data(), input.size());
      files++;
    }
  }
  std::printf("%s: %d files, no fault\n", name, files);
  return 0;
}

#endif
