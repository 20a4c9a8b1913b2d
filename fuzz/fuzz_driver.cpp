// Runs the decoder's fuzz targets without a fuzzing engine: over the files (or folders of files)
// named on the command line, a corpus kept as regression inputs, or over generated inputs.
//
//   unpack_fuzz FILE|DIR...          every file through every target
//   unpack_fuzz --generate N [SEED]  N generated inputs: random bytes, runs of one byte, and
//                                    random bytes with long zero stretches
//
// Built with -DSETUPKIT_LIBFUZZER and -fsanitize=fuzzer, the same targets serve a fuzzing engine
// through LLVMFuzzerTestOneInput instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "fuzz/unpack_fuzz.h"

#ifdef SETUPKIT_LIBFUZZER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDecodeEntry(data, size);
  FuzzDecodeSolidChain(data, size);
  return 0;
}

#else

namespace {

void RunTargets(const std::vector<uint8_t>& input) {
  FuzzDecodeEntry(input.data(), input.size());
  FuzzDecodeSolidChain(input.data(), input.size());
}

std::vector<uint8_t> Generate(std::mt19937& random, int kind) {
  std::vector<uint8_t> input(4 + random() % 20000);
  for (uint8_t& b : input) b = uint8_t(random());
  // Sizes up to 256 KB keep a run short; the format's own limits are tested elsewhere.
  input[2] &= 0x03;
  for (size_t k = 0; k < 4 && 3 + 3 * k < input.size(); k++) input[3 + 3 * k] &= 0x83;
  if (kind == 1) std::fill(input.begin() + 16, input.end(), uint8_t(random()));
  if (kind == 2) {
    for (size_t i = 16; i < input.size(); i += 1 + random() % 4000) {
      const size_t end = std::min(input.size(), i + random() % 3000);
      std::fill(input.begin() + i, input.begin() + end, 0);
      i = end;
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--generate") == 0) {
    const int count = std::atoi(argv[2]);
    std::mt19937 random(argc >= 4 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 1);
    for (int i = 0; i < count; i++) RunTargets(Generate(random, i % 3));
    std::printf("unpack_fuzz: %d generated inputs, no fault\n", count);
    return 0;
  }
  if (argc < 2) {
    std::fputs("usage: unpack_fuzz FILE|DIR... | --generate N [SEED]\n", stderr);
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
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "unpack_fuzz: cannot read %s\n", path.c_str());
        return 1;
      }
      RunTargets(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
      files++;
    }
  }
  std::printf("unpack_fuzz: %d files, no fault\n", files);
  return 0;
}

#endif
