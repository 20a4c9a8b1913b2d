// Extraction benchmark: our decoder with the CRC-32 of every entry against libdeflate's and
// zlib's gzip decompression (each of which verifies its own CRC-32) on the same data, in one run;
// then the stages on their own: the decoders alone, the checksums alone, and parts of ours.
//
// The corpus (a file, or a folder walked in sorted order) is packed the way the setup's payload
// is: one solid chain of entries, one per file, by the build side's compressor. The peers get
// the whole corpus as one gzip member at zlib's level 6; the decoders-alone stage hands its
// deflate data (without the gzip header and trailer) to the raw decoders. Every run writes its
// output into one buffer of the corpus's size, as an extraction into memory; outputs and
// checksums are checked after each timed run, outside the timing. Throughput is MB/s of output
// (10^6 bytes) per second of the thread's processor time. The measurements go round-robin, one run
// of each per round, and the best run of each counts, so that a busy machine slows all of them
// alike.
//
// Ours "with checksums" is the extraction's path: the decoder hands every flushed piece of the
// window to an output that copies it and continues the entry's CRC-32 with the checksum the
// driver uses; each entry's CRC is compared with the one its header would carry. The same decode
// is also timed through the driver itself (ExtractPayload verifying a payload file, as
// `setupkit test` does), which adds the archive walk and the file reads, and without the copy
// (the checksum reads the window's pieces where they lie, as an extraction to files does: the
// window is our output buffer, where libdeflate's is the one buffer it writes once).
//
// The last line, `ratio ours/libdeflate (with checksums): R`, is for scripts.
#include <libdeflate.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/checksum.h"
#include "archive/extract.h"
#include "pack/archive_writer.h"
#include "pack/entry_compressor.h"
#include "unpack/unpack20.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The time this thread has run, in seconds: on a busy machine it leaves out the time other
// processes hold the processor, which wall-clock time would charge to whatever ran then.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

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

double MegabytesPerSecond(size_t bytes, double seconds) { return double(bytes) / 1e6 / seconds; }

// ===== measurements ===========================================================================

// One thing to time: `run` does the work once; `check` (untimed, after each run) says whether
// its result was right.
struct Measurement {
  std::string name;
  size_t bytes;  // per run, for the throughput
  std::function<void()> run;
  std::function<bool()> check;
  double best = 1e30;
};

void MeasureRoundRobin(std::vector<Measurement>& measurements, int rounds) {
  for (int round = 0; round < rounds; round++) {
    for (Measurement& m : measurements) {
      const double start = ThreadSeconds();
      m.run();
      const double seconds = ThreadSeconds() - start;
      if (!m.check()) {
        std::fprintf(stderr, "decode_bench: %s produced wrong output\n", m.name.c_str());
        std::exit(1);
      }
      m.best = std::min(m.best, seconds);
    }
  }
}

double Rate(const Measurement& m) { return MegabytesPerSecond(m.bytes, m.best); }

// ===== our decoder ==============================================================================

struct PackedEntry {
  std::vector<uint8_t> packed;
  size_t size;     // unpacked
  uint32_t crc;    // standard CRC-32 of the file, as a header carries it
};

bool PackOurs(const Corpus& corpus, const uint32_t crcTable[256], std::vector<PackedEntry>& entries) {
  auto encoder = std::make_unique<StreamEncoder>();
  InitStreamEncoder(*encoder);
  for (size_t i = 0; i < corpus.files.size(); i++) {
    PackedEntry entry;
    entry.size = corpus.files[i].size();
    entry.crc = Crc32Of(crcTable, corpus.files[i].data(), entry.size);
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
  const Crc32Tables* crc;  // null: no checksum
  uint32_t running;        // the entry's running CRC-32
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
  if (m.crc != nullptr) m.running = UpdateCrc32(*m.crc, m.running, data, size_t(count));
  m.outOffset += size_t(count);
  return count;
}

// The decoder's record and window, allocated once as the extraction driver does.
struct OurDecoder {
  std::unique_ptr<LzDecoder> d{new LzDecoder()};
  std::vector<uint8_t> window = std::vector<uint8_t>(kWindowSize);
};

// Decodes the whole solid chain; returns the bytes produced, or 0 when an entry fails (its
// decoder result, or with crc, its checksum).
size_t DecodeOurs(OurDecoder& decoder, const std::vector<PackedEntry>& entries, uint8_t* out,
                  size_t capacity, const Crc32Tables* crc) {
  std::memset(static_cast<void*>(decoder.d.get()), 0, sizeof(LzDecoder));
  InitLzDecoder(*decoder.d);
  MemoryPaths paths = {nullptr, 0, 0, out, capacity, 0, crc, 0};
  bool ok = true;
  for (size_t i = 0; i < entries.size(); i++) {
    paths.packed = entries[i].packed.data();
    paths.packedSize = entries[i].packed.size();
    paths.readOffset = 0;
    paths.running = 0xFFFFFFFFu;
    decoder.d->io = EntryIo{ReadPacked, WriteOutput, &paths, int32_t(entries[i].size)};
    if (UnpackEntry(*decoder.d, decoder.window.data(), i > 0 ? 1 : 0) != kUnpackOk) ok = false;
    if (crc != nullptr && paths.running != ~entries[i].crc) ok = false;
  }
  return ok ? paths.outOffset : 0;
}

// A payload file of our entries, for the driver.
bool WritePayload(const Corpus& corpus, const std::vector<PackedEntry>& entries, const std::string& path) {
  ArchiveWriter w;
  BeginArchive(w);
  for (size_t i = 0; i < entries.size(); i++) {
    EntryFields fields;
    fields.name = "F" + std::to_string(i);
    fields.unpackSize = uint32_t(corpus.files[i].size());
    fields.fileCrc = entries[i].crc;
    fields.method = kMethodBest;
    fields.flags = i > 0 ? kFileSolid : 0;
    AddEntry(w, fields, entries[i].packed);
  }
  EndArchive(w);
  return WriteFileBytes(path, w.bytes);
}

// ===== stages of ours ==========================================================================

// Builds the main, distance and repeat-length tables of one block as a table block does: the
// decode tables and the lookup tables in front of them. The lookup tables are the decoder's,
// taken from a decoder record so that their sizes are the decoder's too.
double NanosecondsPerTableBlock(LzDecoder& d, const uint8_t* lengths, int runs) {
  constexpr int kBlocks = 20000;
  auto lookups = std::make_unique<LzDecoder>();
  double best = 1e30;
  for (int run = 0; run < runs; run++) {
    const double start = ThreadSeconds();
    for (int i = 0; i < kBlocks; i++) {
      BuildDecodeTable(lengths, d.mainTable, kMainSymbols);
      BuildDecodeTable(lengths + kDistanceTableStart, d.distanceTable, kDistanceSymbols);
      BuildDecodeTable(lengths + kRepeatTableStart, d.repeatLengthTable, kRepeatSymbols);
      BuildLookupTable(d.mainTable, [](uint32_t s) { return s; }, kMainLookupBits, lookups->mainLookup);
      BuildLookupTable(d.distanceTable, [](uint32_t s) { return s; }, kDistanceLookupBits,
                       lookups->distanceLookup);
      BuildLookupTable(d.repeatLengthTable, [](uint32_t s) { return s; }, kRepeatLengthLookupBits,
                       lookups->repeatLengthLookup);
    }
    best = std::min(best, ThreadSeconds() - start);
  }
  return best * 1e9 / kBlocks;
}

// Reads every entry's packed bytes as 9-bit fields, the usual length of a literal's code, with
// the fast reader and the step's refill threshold: the cost of the bit input without tables and
// window.
double BitInputMegabytesPerSecond(const std::vector<PackedEntry>& entries, size_t packedTotal, int runs) {
  auto in = std::make_unique<BitInput>();
  uint64_t sink = 0;
  double best = 1e30;
  for (int run = 0; run < runs; run++) {
    const double start = ThreadSeconds();
    for (const PackedEntry& entry : entries) {
      MemoryPaths paths = {entry.packed.data(), entry.packed.size(), 0, nullptr, 0, 0, nullptr, 0};
      EntryIo io{ReadPacked, WriteOutput, &paths, 0};
      in->bytePosition = 0;
      in->bitOffset = 0;
      FillInput(*in, io, true);
      BitReader r;
      StartReader(r, *in);
      // As the step loop reads: one refill, then as many fields as the register then holds.
      constexpr uint32_t kFieldsPerRefill = kReaderMinBits / 9;
      const uint64_t bits = uint64_t(entry.packed.size()) * 8;
      for (uint64_t done = 0; done < bits; done += 9 * kFieldsPerRefill) {
        if (ReaderBitPosition(r) >> 3 > kRefillBeforeStep) {
          StoreReader(r, *in);
          FillInput(*in, io, false);
          StartReader(r, *in);
        }
        RefillReader(r);
        for (uint32_t field = 0; field < kFieldsPerRefill; field++) {
          sink += r.bits >> 55;
          SkipReader(r, 9);
        }
      }
    }
    best = std::min(best, ThreadSeconds() - start);
  }
  if (sink == 1) std::puts("");  // keeps the reads from being optimised away
  return MegabytesPerSecond(packedTotal, best);
}

// ===== deflate peers ============================================================================

// One gzip member of the whole corpus; `raw` gets its deflate data alone.
bool Gzip(const std::vector<uint8_t>& data, int level, std::vector<uint8_t>& gzip,
          std::vector<uint8_t>& raw) {
  z_stream z = {};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  gzip.resize(deflateBound(&z, uLong(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = gzip.data();
  z.avail_out = uInt(gzip.size());
  const int result = deflate(&z, Z_FINISH);
  gzip.resize(z.total_out);
  deflateEnd(&z);
  // zlib writes the plain 10-byte header (no name, no extra) and the 8-byte trailer.
  if (result != Z_STREAM_END || gzip.size() < 18) return false;
  raw.assign(gzip.begin() + 10, gzip.end() - 8);
  return true;
}

// windowBits: -15 raw deflate, 31 gzip (which verifies the CRC-32 and size).
size_t Inflate(const std::vector<uint8_t>& packed, int windowBits, uint8_t* out, size_t capacity) {
  z_stream z = {};
  if (inflateInit2(&z, windowBits) != Z_OK) return 0;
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
  int runs = 9;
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

void PrintRow(const Measurement& m, const Measurement& reference, const char* note = "") {
  std::printf("  %-34s %8.0f MB/s   %5.2fx   %s\n", m.name.c_str(), Rate(m), Rate(m) / Rate(reference), note);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs("usage: decode_bench CORPUS [--runs N]\n"
               "  CORPUS  a file, or a folder whose files become one solid chain of entries\n"
               "  --runs  timed runs of each measurement, the best counts (default 9)\n",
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
  auto crc = std::make_unique<Crc32Tables>();
  BuildCrc32Tables(*crc);

  std::vector<PackedEntry> entries;
  if (!PackOurs(corpus, crc->slices[0], entries)) {
    std::fputs("decode_bench: the compressor refused the corpus\n", stderr);
    return 1;
  }
  size_t oursPacked = 0;
  for (const PackedEntry& entry : entries) oursPacked += entry.packed.size();
  std::vector<uint8_t> gzip, deflated;
  if (!Gzip(corpus.whole, 6, gzip, deflated)) {
    std::fputs("decode_bench: zlib could not compress the corpus\n", stderr);
    return 1;
  }
  const uint32_t corpusCrc = Crc32Of(crc->slices[0], corpus.whole.data(), total);

  const fs::path scratch =
      fs::temp_directory_path() / ("decode_bench." + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(scratch);
  const std::string payloadPath = (scratch / "payload.bin").string();
  if (!WritePayload(corpus, entries, payloadPath)) {
    std::fputs("decode_bench: cannot write the payload file\n", stderr);
    return 1;
  }

  std::printf("corpus      %s: %zu files, %.1f MB\n", options.corpus, corpus.files.size(), total / 1e6);
  std::printf("packed      ours %.2f MB (%.1f%%), deflate level 6 %.2f MB (%.1f%%)\n", oursPacked / 1e6,
              100.0 * oursPacked / total, deflated.size() / 1e6, 100.0 * deflated.size() / total);
  std::printf("crc-32      %s\n", crc->carryless ? "carry-less multiplication" : "eight tables (no carry-less multiplication here)");

  std::vector<uint8_t> out(total);
  OurDecoder decoder;
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (inflater == nullptr) return 1;
  size_t produced = 0;
  uint32_t checksum = 0;
  auto outputMatches = [&] {
    const bool ok = produced == total && std::memcmp(out.data(), corpus.whole.data(), total) == 0;
    std::memset(out.data(), 0, total);  // the next run must write every byte again
    produced = 0;
    return ok;
  };
  auto libdeflateRaw = [&] {
    size_t n = 0;
    const libdeflate_result r =
        libdeflate_deflate_decompress(inflater, deflated.data(), deflated.size(), out.data(), total, &n);
    produced = r == LIBDEFLATE_SUCCESS ? n : 0;
  };

  // --- the extraction path, with checksums
  std::vector<Measurement> extraction = {
      {"ours: decode + CRC-32 of every entry", total,
       [&] { produced = DecodeOurs(decoder, entries, out.data(), total, crc.get()); }, outputMatches},
      {"libdeflate: gzip (checks CRC-32)", total,
       [&] {
         size_t n = 0;
         const libdeflate_result r =
             libdeflate_gzip_decompress(inflater, gzip.data(), gzip.size(), out.data(), total, &n);
         produced = r == LIBDEFLATE_SUCCESS ? n : 0;
       },
       outputMatches},
      {"zlib: gzip (checks CRC-32)", total, [&] { produced = Inflate(gzip, 31, out.data(), total); },
       outputMatches},
  };
  // --- stages: the decoders alone, the checksums alone, the driver, the ceiling
  char folder[kMaxPath] = {};
  std::snprintf(folder, sizeof folder, "%s", scratch.c_str());
  int driverStatus = 0;
  std::vector<Measurement> stages = {
      {"ours: decode", total, [&] { produced = DecodeOurs(decoder, entries, out.data(), total, nullptr); },
       outputMatches},
      {"libdeflate: raw deflate", total, libdeflateRaw, outputMatches},
      {"zlib: raw deflate", total, [&] { produced = Inflate(deflated, -15, out.data(), total); }, outputMatches},
      {"ours: LZ loop, output dropped", total,
       [&] { produced = DecodeOurs(decoder, entries, nullptr, 0, nullptr) == total ? total : 0; },
       [&] { const bool ok = produced == total; produced = 0; return ok; }},
      // As an extraction to files runs: the checksum and the file writes read the window's
      // pieces where they lie, with no copy into one buffer.
      {"ours: decode + CRC-32, no copy", total,
       [&] { produced = DecodeOurs(decoder, entries, nullptr, 0, crc.get()) == total ? total : 0; },
       [&] { const bool ok = produced == total; produced = 0; return ok; }},
      {"ours: CRC-32", total, [&] { checksum = UpdateCrc32(*crc, 0xFFFFFFFFu, corpus.whole.data(), total); },
       [&] { return checksum == ~corpusCrc; }},
      {"ours: CRC-32, eight tables only", total,
       [&] { checksum = UpdateCrc32Sliced(*crc, 0xFFFFFFFFu, corpus.whole.data(), total); },
       [&] { return checksum == ~corpusCrc; }},
      {"ours: CRC-32, a byte at a time", total,
       [&] { checksum = UpdateCrc32(crc->slices[0], 0xFFFFFFFFu, corpus.whole.data(), total); },
       [&] { return checksum == ~corpusCrc; }},
      {"libdeflate: CRC-32", total, [&] { checksum = libdeflate_crc32(0, corpus.whole.data(), total); },
       [&] { return checksum == corpusCrc; }},
      {"zlib: CRC-32", total, [&] { checksum = uint32_t(crc32(0, corpus.whole.data(), uInt(total))); },
       [&] { return checksum == corpusCrc; }},
      {"ours: setupkit test path (driver)", total,
       [&] {
         ExtractOptions verify = {"", true, nullptr};
         driverStatus = ExtractPayload(nullptr, payloadPath.c_str(), folder, &verify);
       },
       [&] { return driverStatus == kExtractOk; }},
      {"memcpy", total, [&] { std::memcpy(out.data(), corpus.whole.data(), total); produced = total; },
       outputMatches},
  };

  // All of them round-robin, so that the ratios come from one stretch of time.
  std::vector<Measurement> all = extraction;
  all.insert(all.end(), stages.begin(), stages.end());
  MeasureRoundRobin(all, options.runs);
  std::copy(all.begin(), all.begin() + extraction.size(), extraction.begin());
  std::copy(all.begin() + extraction.size(), all.end(), stages.begin());
  libdeflate_free_decompressor(inflater);
  fs::remove_all(scratch);

  const double tableNs = NanosecondsPerTableBlock(*decoder.d, decoder.d->previousLengths, options.runs);
  const double bitInput = BitInputMegabytesPerSecond(entries, oursPacked, options.runs);

  std::printf("\nextraction, MB/s of output per processor second, best of %d round-robin runs\n"
              "(output and CRCs checked)\n",
              options.runs);
  std::printf("  %-34s %13s   %s\n", "", "", "vs libdeflate");
  for (const Measurement& m : extraction) PrintRow(m, extraction[1]);
  std::printf("\nstages\n");
  PrintRow(stages[0], stages[1], "vs libdeflate raw");
  PrintRow(stages[1], stages[1]);
  PrintRow(stages[2], stages[1]);
  PrintRow(stages[3], stages[1]);
  PrintRow(stages[4], extraction[1], "vs libdeflate gzip, which writes its output once");
  PrintRow(stages[5], stages[8], "vs libdeflate CRC-32");
  PrintRow(stages[6], stages[8]);
  PrintRow(stages[7], stages[8]);
  PrintRow(stages[8], stages[8]);
  PrintRow(stages[9], stages[8]);
  PrintRow(stages[10], extraction[1], "vs libdeflate gzip; adds the archive walk and file reads");
  PrintRow(stages[11], stages[1], "ceiling");
  std::printf("  %-34s %8.0f MB/s of packed input\n", "ours: bit input, 9-bit reads", bitInput);
  std::printf("  %-34s %8.0f ns (main, distance and repeat-length tables)\n", "ours: table block build",
              tableNs);
  std::printf("\nratio ours/libdeflate (with checksums): %.2f\n", Rate(extraction[0]) / Rate(extraction[1]));
  return 0;
}
