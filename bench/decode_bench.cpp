// Decode benchmark: our decoder against zlib's inflate and libdeflate on the same bytes, with a
// plain memcpy of those bytes as the ceiling, all in one run.
//
// The corpus (a file, or a folder walked in sorted order) is packed the way the setup's payload
// is: one solid chain of entries, one per file, by the build side's compressor. zlib and
// libdeflate decode one raw deflate stream of the whole corpus (zlib level 6), with no checksum,
// as our decoder computes none either; both get the same stream. Every decoder's output is
// compared with the corpus before its time counts. Throughput is MB/s of output (10^6 bytes),
// the best of several runs.
//
// The stages of our decoder are also timed on their own: building the decode tables of a block,
// the bit input alone (look-ahead, advance and refills over the packed bytes), and the whole LZ
// loop into a sink that drops the bytes, which shows what the copy out of the window costs.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pack/entry_compressor.h"
#include "unpack/unpack20.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ===== corpus ===================================================================================

struct Corpus {
  std::vector<std::vector<uint8_t>> files;
  std::vector<uint8_t> whole;  // all files one after another
};

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool LoadCorpus(const char* root, Corpus& corpus) {
  std::vector<fs::path> paths;
  std::error_code error;
  if (fs::is_directory(root, error)) {
    for (const auto& item : fs::recursive_directory_iterator(root, error)) {
      if (item.is_regular_file()) paths.push_back(item.path());
    }
    std::sort(paths.begin(), paths.end());
  } else {
    paths.push_back(root);
  }
  for (const fs::path& path : paths) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
      std::fprintf(stderr, "decode_bench: cannot read %s\n", path.c_str());
      return false;
    }
    corpus.whole.insert(corpus.whole.end(), bytes.begin(), bytes.end());
    corpus.files.push_back(std::move(bytes));
  }
  return !corpus.whole.empty();
}

// ===== timing ===================================================================================

// Runs `once` `runs` times and returns the best time in seconds; `once` returns false when its
// output is wrong, which ends the benchmark.
template <typename Once>
double BestSeconds(int runs, const char* what, Once once) {
  double best = 1e30;
  for (int run = 0; run < runs; run++) {
    const Clock::time_point start = Clock::now();
    const bool ok = once();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
      std::fprintf(stderr, "decode_bench: %s produced wrong output\n", what);
      std::exit(1);
    }
    best = std::min(best, seconds);
  }
  return best;
}

double MegabytesPerSecond(size_t bytes, double seconds) { return double(bytes) / 1e6 / seconds; }

// ===== our decoder ==============================================================================

struct PackedEntry {
  std::vector<uint8_t> packed;
  size_t size;  // unpacked
};

bool PackOurs(const Corpus& corpus, std::vector<PackedEntry>& entries) {
  auto encoder = std::make_unique<StreamEncoder>();
  InitStreamEncoder(*encoder);
  for (size_t i = 0; i < corpus.files.size(); i++) {
    PackedEntry entry;
    entry.size = corpus.files[i].size();
    if (CompressEntry(*encoder, corpus.files[i].data(), entry.size, i > 0, entry.packed) != kPackOk) {
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

struct MemoryPaths {
  const uint8_t* packed;
  size_t packedSize;
  size_t readOffset;
  uint8_t* out;        // null: drop the bytes
  size_t outCapacity;
  size_t outOffset;
};

int32_t ReadPacked(void* owner, uint8_t* buffer, int32_t count) {
  MemoryPaths& m = *static_cast<MemoryPaths*>(owner);
  const size_t n = std::min(size_t(count), m.packedSize - m.readOffset);
  std::memcpy(buffer, m.packed + m.readOffset, n);
  m.readOffset += n;
  return int32_t(n);
}

int32_t WriteOutput(void* owner, const uint8_t* data, int32_t count) {
  MemoryPaths& m = *static_cast<MemoryPaths*>(owner);
  if (m.out != nullptr) {
    if (size_t(count) > m.outCapacity - m.outOffset) return 0;  // shows as a wrong size
    std::memcpy(m.out + m.outOffset, data, size_t(count));
  }
  m.outOffset += size_t(count);
  return count;
}

// The decoder's record and window, allocated once as the extraction driver does.
struct OurDecoder {
  std::unique_ptr<LzDecoder> d{new LzDecoder()};
  std::vector<uint8_t> window = std::vector<uint8_t>(kWindowSize);
};

// Decodes the whole solid chain; returns the bytes produced.
size_t DecodeOurs(OurDecoder& decoder, const std::vector<PackedEntry>& entries, uint8_t* out,
                  size_t capacity) {
  std::memset(static_cast<void*>(decoder.d.get()), 0, sizeof(LzDecoder));
  InitLzDecoder(*decoder.d);
  MemoryPaths paths = {nullptr, 0, 0, out, capacity, 0};
  for (size_t i = 0; i < entries.size(); i++) {
    paths.packed = entries[i].packed.data();
    paths.packedSize = entries[i].packed.size();
    paths.readOffset = 0;
    decoder.d->io = EntryIo{ReadPacked, WriteOutput, &paths, int32_t(entries[i].size)};
    UnpackEntry(*decoder.d, decoder.window.data(), i > 0 ? 1 : 0);
  }
  return paths.outOffset;
}

// ===== stages ===================================================================================

// Builds the main, distance and repeat-length tables of one block, as a table block does.
double NanosecondsPerTableBlock(const uint8_t* lengths, int runs) {
  auto tables = std::make_unique<DecodeTable[]>(3);
  constexpr int kBlocks = 20000;
  const double seconds = BestSeconds(runs, "table building", [&] {
    for (int i = 0; i < kBlocks; i++) {
      BuildDecodeTable(lengths, tables[0], kMainSymbols);
      BuildDecodeTable(lengths + kMainSymbols, tables[1], kDistanceSymbols);
      BuildDecodeTable(lengths + kMainSymbols + kDistanceSymbols, tables[2], kRepeatSymbols);
    }
    return tables[0].symbolCount == kMainSymbols;
  });
  return seconds * 1e9 / kBlocks;
}

// Reads every entry's packed bytes as 9-bit fields, the usual length of a literal's code, with
// the decoder's refill threshold: the cost of the bit input without the tables and the window.
double BitInputMegabytesPerSecond(const std::vector<PackedEntry>& entries, size_t packedTotal,
                                  int runs) {
  auto in = std::make_unique<BitInput>();
  uint32_t sink = 0;
  const double seconds = BestSeconds(runs, "bit input", [&] {
    for (const PackedEntry& entry : entries) {
      MemoryPaths paths = {entry.packed.data(), entry.packed.size(), 0, nullptr, 0, 0};
      EntryIo io{ReadPacked, WriteOutput, &paths, 0};
      in->bytePosition = 0;
      in->bitOffset = 0;
      FillInput(*in, io, true);
      const uint64_t bits = uint64_t(entry.packed.size()) * 8;
      for (uint64_t done = 0; done < bits; done += 9) {
        if (in->bytePosition > 8162) FillInput(*in, io, false);
        sink += PeekBits(*in) >> 7;
        SkipBits(*in, 9);
      }
    }
    return true;
  });
  if (sink == 1) std::puts("");  // keeps the reads from being optimised away
  return MegabytesPerSecond(packedTotal, seconds);
}

// ===== deflate peers ============================================================================

bool DeflateRaw(const std::vector<uint8_t>& data, int level, std::vector<uint8_t>& packed) {
  z_stream z = {};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  packed.resize(deflateBound(&z, uLong(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = packed.data();
  z.avail_out = uInt(packed.size());
  const int result = deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END;
}

size_t InflateRaw(const std::vector<uint8_t>& packed, uint8_t* out, size_t capacity) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = uInt(packed.size());
  z.next_out = out;
  z.avail_out = uInt(capacity);
  const int result = inflate(&z, Z_FINISH);
  const size_t produced = z.total_out;
  inflateEnd(&z);
  return result == Z_STREAM_END ? produced : 0;
}

struct Options {
  const char* corpus = nullptr;
  int runs = 5;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (argv[i][0] != '-' && options.corpus == nullptr) {
      options.corpus = argv[i];
    } else {
      return false;
    }
  }
  return options.corpus != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs("usage: decode_bench CORPUS [--runs N]\n"
               "  CORPUS  a file, or a folder whose files become one solid chain of entries\n"
               "  --runs  timed runs per measurement, the best counts (default 5)\n",
               stderr);
    return 2;
  }
#ifndef NDEBUG
  std::puts("warning: built with assertions on; configure with -DCMAKE_BUILD_TYPE=Release");
#endif

  Corpus corpus;
  if (!LoadCorpus(options.corpus, corpus)) {
    std::fprintf(stderr, "decode_bench: no bytes in %s\n", options.corpus);
    return 1;
  }
  const size_t total = corpus.whole.size();

  std::vector<PackedEntry> entries;
  if (!PackOurs(corpus, entries)) {
    std::fputs("decode_bench: the compressor refused the corpus\n", stderr);
    return 1;
  }
  size_t oursPacked = 0;
  for (const PackedEntry& entry : entries) oursPacked += entry.packed.size();
  std::vector<uint8_t> deflated;
  if (!DeflateRaw(corpus.whole, 6, deflated)) {
    std::fputs("decode_bench: zlib could not compress the corpus\n", stderr);
    return 1;
  }

  std::printf("corpus      %s: %zu files, %.1f MB\n", options.corpus, corpus.files.size(), total / 1e6);
  std::printf("packed      ours %.1f MB (%.1f%%), deflate level 6 %.1f MB (%.1f%%)\n",
              oursPacked / 1e6, 100.0 * oursPacked / total, deflated.size() / 1e6,
              100.0 * deflated.size() / total);

  std::vector<uint8_t> out(total);
  OurDecoder decoder;
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (inflater == nullptr) return 1;

  auto matches = [&](size_t produced) {
    const bool ok = produced == total && std::memcmp(out.data(), corpus.whole.data(), total) == 0;
    std::memset(out.data(), 0, total);  // the next run must write every byte again
    return ok;
  };
  const double ours = BestSeconds(options.runs, "our decoder", [&] {
    return matches(DecodeOurs(decoder, entries, out.data(), total));
  });
  const double zlib = BestSeconds(options.runs, "zlib inflate", [&] {
    return matches(InflateRaw(deflated, out.data(), total));
  });
  const double libdeflate = BestSeconds(options.runs, "libdeflate", [&] {
    size_t produced = 0;
    const libdeflate_result result = libdeflate_deflate_decompress(
        inflater, deflated.data(), deflated.size(), out.data(), total, &produced);
    return matches(result == LIBDEFLATE_SUCCESS ? produced : 0);
  });
  const double copy = BestSeconds(options.runs, "memcpy", [&] {
    std::memcpy(out.data(), corpus.whole.data(), total);
    return matches(total);
  });
  libdeflate_free_decompressor(inflater);

  // Stages of our decoder.
  const double loopOnly = BestSeconds(options.runs, "our decoder (no output)", [&] {
    return DecodeOurs(decoder, entries, nullptr, 0) == total;
  });
  const double tableNs = NanosecondsPerTableBlock(decoder.d->previousLengths, options.runs);
  const double bitInput = BitInputMegabytesPerSecond(entries, oursPacked, options.runs);

  const double oursRate = MegabytesPerSecond(total, ours);
  const double zlibRate = MegabytesPerSecond(total, zlib);
  const double libdeflateRate = MegabytesPerSecond(total, libdeflate);
  const double copyRate = MegabytesPerSecond(total, copy);
  std::printf("\ndecode throughput, MB/s of output, best of %d runs (output checked every run)\n",
              options.runs);
  std::printf("  ours        %8.0f   %.2fx zlib   %.2fx libdeflate   %.3fx memcpy\n", oursRate,
              oursRate / zlibRate, oursRate / libdeflateRate, oursRate / copyRate);
  std::printf("  zlib        %8.0f\n", zlibRate);
  std::printf("  libdeflate  %8.0f\n", libdeflateRate);
  std::printf("  memcpy      %8.0f   (ceiling)\n", copyRate);
  std::printf("\nstages of ours\n");
  std::printf("  LZ loop, output dropped  %8.0f MB/s of output\n", MegabytesPerSecond(total, loopOnly));
  std::printf("  bit input, 9-bit reads   %8.0f MB/s of packed input\n", bitInput);
  std::printf("  table block build        %8.0f ns (main, distance and repeat-length tables)\n",
              tableNs);
  return 0;
}
