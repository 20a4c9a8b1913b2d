// Extraction benchmark: our decoding with the CRC-32 of every entry against libdeflate's and
// zlib's gzip decompression (each of which verifies its own CRC-32) on the same data, in one run;
// then the stages on their own: the decoders alone, the checksums alone, and parts of ours.
//
// The corpus folder is packed by the build side exactly as `setupkit build` packs it at the
// default level: the same order, one solid stream, and a file that does not compress stored. The
// entries are then found by the engine's own walk over the payload. The peers get the same bytes,
// in the same order, as one gzip member at zlib's level 6 (which stores what does not compress
// too); the decoders-alone stage hands its deflate data (without the gzip header and trailer) to
// the raw decoders. Outputs and checksums are checked after each timed run, outside the timing.
//
// Timing is wall time. A round runs every measurement once, in turn, so that a busy machine slows
// all of them alike; the figures are medians over the rounds. A ratio against a peer is taken per
// round, from the two runs of that round, and shown as the median with its spread (the lowest and
// highest round).
//
// The headline row, "decode + CRC-32, as extraction runs", is the extraction's path: the decoder
// hands every flushed piece of its window to an output that continues the entry's CRC-32 with the
// checksum the driver uses, where the pieces lie (an extraction to files writes them from there);
// stored entries are checksummed where they lie. Each entry's CRC is compared with its header's.
// The same decode is also timed copying every piece into one buffer, as libdeflate writes its
// output, and through the driver itself (ExtractPayload verifying the payload file, as
// `setupkit test` does), which adds the archive walk and the file reads.
//
// The last line, `ratio ours/libdeflate (decode + CRC-32): R (LOW-HIGH)`, is for scripts.
#include <libdeflate.h>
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

#include "archive/archive_reader.h"
#include "archive/checksum.h"
#include "archive/extract.h"
#include "pack/archive_writer.h"
#include "pack/entry_compressor.h"
#include "pack/folder_payload.h"
#include "settings/product_settings.h"
#include "unpack/unpack20.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double WallSeconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

double MegabytesPerSecond(size_t bytes, double seconds) { return double(bytes) / 1e6 / seconds; }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ===== corpus and payload =======================================================================

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// One file entry as the walk found it.
struct Entry {
  size_t dataOffset;  // of its packed data in the payload
  uint32_t packSize;
  uint32_t size;      // unpacked
  uint32_t crc;       // standard CRC-32 of the file, as the header carries it
  bool stored;
  bool solid;
};

struct Payload {
  std::vector<uint8_t> bytes;   // the archive
  std::vector<Entry> entries;
  std::vector<uint8_t> whole;   // the files' bytes, one after another in archive order
};

// The folder's items in archive order, and their bytes one after another.
bool CollectCorpus(const std::string& folder, FolderListing& listing, std::vector<uint8_t>& whole) {
  PayloadFailure failure;
  const int result = CollectFolder(folder, listing, failure);
  if (result != kPayloadOk) {
    std::fprintf(stderr, "decode_bench: %s: %s\n", failure.path.c_str(), PayloadResultText(result));
    return false;
  }
  for (const FolderItem& item : listing.items) {
    std::vector<uint8_t> bytes;
    if (item.isFolder) continue;
    if (!ReadWholeFile(item.path, bytes)) {
      std::fprintf(stderr, "decode_bench: cannot read %s\n", item.path.c_str());
      return false;
    }
    whole.insert(whole.end(), bytes.begin(), bytes.end());
  }
  return true;
}

// Packs the items as `setupkit build` does, into memory.
bool PackCorpus(const FolderListing& listing, std::vector<uint8_t>& payload) {
  ArchiveWriter w;
  BeginArchive(w);
  const PayloadOptions options = {false, true, nullptr, kDefaultLevel, 0, nullptr, nullptr, nullptr};
  PayloadFailure failure;
  const int result = AddFolderItems(w, listing, options, failure);
  EndArchive(w);
  if (result != kPayloadOk) {
    std::fprintf(stderr, "decode_bench: %s: %s\n", failure.path.c_str(), PayloadResultText(result));
    return false;
  }
  payload = std::move(w.bytes);
  return true;
}

// Lists the file entries of the payload file with the engine's walk.
bool WalkPayload(const std::string& path, std::vector<Entry>& entries) {
  auto ctx = std::make_unique<ExtractionContext>();
  std::memset(static_cast<void*>(ctx.get()), 0, sizeof(ExtractionContext));
  ctx->archiveStream = OpenSharedStream(path.c_str(), "rb", 1);
  if (ctx->archiveStream == nullptr) return false;
  int32_t walk = kWalkEnd;
  if (LocateArchive(*ctx) != kArchiveNotFound) {
    BeginWalk(*ctx);
    while ((walk = NextEntry(*ctx)) == kWalkEntry) {
      const FileHeader& h = ctx->fileHeader;
      if (h.attributes & (kAttributeDirectory | kAttributeVolumeLabel)) continue;
      entries.push_back({size_t(ctx->nextBlockPosition) - h.packSize, h.packSize, h.unpackSize, h.fileCrc,
                         h.method == kMethodStored, (h.flags & kFileSolid) != 0});
    }
  }
  CloseStream(ctx->archiveStream);
  return walk == kWalkEnd && !entries.empty();
}

// ===== measurements ===========================================================================

// One thing to time: `run` does the work once; `check` (untimed, after each run) says whether
// its result was right.
struct Measurement {
  std::string name;
  size_t bytes;  // per run, for the throughput
  std::function<void()> run;
  std::function<bool()> check;
  std::vector<double> seconds = {};  // one per round
};

void MeasureRounds(std::vector<Measurement>& measurements, int rounds) {
  for (int round = 0; round < rounds; round++) {
    for (Measurement& m : measurements) {
      const double start = WallSeconds();
      m.run();
      const double seconds = WallSeconds() - start;
      if (!m.check()) {
        std::fprintf(stderr, "decode_bench: %s produced wrong output\n", m.name.c_str());
        std::exit(1);
      }
      m.seconds.push_back(seconds);
    }
  }
}

double Rate(const Measurement& m) { return MegabytesPerSecond(m.bytes, Median(m.seconds)); }

// The ratio of m's speed to the reference's, round by round: median, lowest, highest.
struct PairedRatio {
  double median, low, high;
};
PairedRatio Paired(const Measurement& m, const Measurement& reference) {
  std::vector<double> ratios;
  for (size_t i = 0; i < m.seconds.size(); i++) ratios.push_back(reference.seconds[i] / m.seconds[i]);
  return {Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
          *std::max_element(ratios.begin(), ratios.end())};
}

void PrintRow(const Measurement& m, const Measurement& reference, const char* note = "") {
  const PairedRatio r = Paired(m, reference);
  std::printf("  %-42s %7.0f MB/s  %5.2fx (%.2f-%.2f)  %s\n", m.name.c_str(), Rate(m), r.median, r.low, r.high,
              note);
}

// ===== our decoder ==============================================================================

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
  std::vector<uint8_t> window = std::vector<uint8_t>(kWindowBufferSize);
};

// Decodes every entry as the driver does (a stored one is handed on as it lies); returns the bytes
// produced, or 0 when an entry fails (its decoder result, or with crc, its checksum).
size_t DecodeOurs(OurDecoder& decoder, const Payload& payload, uint8_t* out, size_t capacity,
                  const Crc32Tables* crc) {
  std::memset(static_cast<void*>(decoder.d.get()), 0, sizeof(LzDecoder));
  MemoryPaths paths = {nullptr, 0, 0, out, capacity, 0, crc, 0};
  bool ok = true;
  for (const Entry& entry : payload.entries) {
    paths.packed = payload.bytes.data() + entry.dataOffset;
    paths.packedSize = entry.packSize;
    paths.readOffset = 0;
    paths.running = 0xFFFFFFFFu;
    if (entry.stored) {
      WriteOutput(&paths, paths.packed, int32_t(entry.size));
    } else {
      decoder.d->io = EntryIo{ReadPacked, WriteOutput, &paths, int32_t(entry.size)};
      if (UnpackEntry(*decoder.d, decoder.window.data(), entry.solid ? 1 : 0) != kUnpackOk) ok = false;
    }
    if (crc != nullptr && paths.running != ~entry.crc) ok = false;
  }
  return ok ? paths.outOffset : 0;
}

// ===== stages of ours ==========================================================================

// Builds the main, distance and repeat-length tables of one block as a table block does: the
// decode tables and the lookup tables in front of them. The lookup tables are the decoder's,
// taken from a decoder record so that their sizes are the decoder's too.
double NanosecondsPerTableBlock(LzDecoder& d, const uint8_t* lengths, int runs) {
  constexpr int kBlocks = 20000;
  auto lookups = std::make_unique<LzDecoder>();
  std::vector<double> seconds;
  for (int run = 0; run < runs; run++) {
    const double start = WallSeconds();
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
    seconds.push_back(WallSeconds() - start);
  }
  return Median(seconds) * 1e9 / kBlocks;
}

// Reads every compressed entry's packed bytes as 9-bit fields, the usual length of a literal's
// code, with the fast reader and the step's refill threshold: the cost of the bit input without
// tables and window.
double BitInputMegabytesPerSecond(const Payload& payload, int runs) {
  auto in = std::make_unique<BitInput>();
  uint64_t sink = 0;
  size_t packedTotal = 0;
  std::vector<double> seconds;
  for (int run = 0; run < runs; run++) {
    packedTotal = 0;
    const double start = WallSeconds();
    for (const Entry& entry : payload.entries) {
      if (entry.stored) continue;
      packedTotal += entry.packSize;
      MemoryPaths paths = {payload.bytes.data() + entry.dataOffset, entry.packSize, 0, nullptr, 0, 0, nullptr, 0};
      EntryIo io{ReadPacked, WriteOutput, &paths, 0};
      in->bytePosition = 0;
      in->bitOffset = 0;
      FillInput(*in, io, true);
      BitReader r;
      StartReader(r, *in);
      // As the step loop reads: one refill, then as many fields as the register then holds.
      constexpr uint32_t kFieldsPerRefill = kReaderMinBits / 9;
      const uint64_t bits = uint64_t(entry.packSize) * 8;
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
    seconds.push_back(WallSeconds() - start);
  }
  if (sink == 1) std::puts("");  // keeps the reads from being optimised away
  return MegabytesPerSecond(packedTotal, Median(seconds));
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

// ===== options ==================================================================================

struct Options {
  const char* corpus = nullptr;
  const char* payloadFile = nullptr;  // keep the built payload here and reuse it
  int rounds = 9;
  bool quick = false;                 // the extraction rows only
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--payload") == 0 && i + 1 < argc) {
      options.payloadFile = argv[++i];
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      options.quick = true;
    } else if (argv[i][0] != '-' && options.corpus == nullptr) {
      options.corpus = argv[i];
    } else {
      return false;
    }
  }
  return options.corpus != nullptr;
}

constexpr const char* kUsage =
    "usage: decode_bench CORPUS [--runs N] [--payload FILE] [--quick]\n"
    "  CORPUS     a folder, packed as `setupkit build` packs it (or one file, packed alone)\n"
    "  --runs     rounds; every measurement runs once per round, medians count (default 9)\n"
    "  --payload  keep the packed corpus in FILE, and reuse FILE when it exists: the packing\n"
    "             takes far longer than the measurements (delete FILE when the compressor or the\n"
    "             corpus changes)\n"
    "  --quick    the extraction rows only\n";

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
#ifndef NDEBUG
  std::puts("warning: built with assertions on; configure with -DCMAKE_BUILD_TYPE=Release");
#endif

  const fs::path scratch =
      fs::temp_directory_path() / ("decode_bench." + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(scratch);
  std::string folder = options.corpus;
  std::error_code error;
  if (!fs::is_directory(folder, error)) {  // one file: a folder of its own
    folder = (scratch / "corpus").string();
    fs::create_directories(folder);
    if (!fs::copy_file(options.corpus, fs::path(folder) / fs::path(options.corpus).filename(), error)) {
      std::fprintf(stderr, "decode_bench: cannot read %s\n", options.corpus);
      return 1;
    }
  }

  Payload payload;
  const std::string payloadPath = options.payloadFile ? options.payloadFile : (scratch / "payload.bin").string();
  FolderListing listing;
  if (!CollectCorpus(folder, listing, payload.whole)) return 1;
  if (options.payloadFile != nullptr && fs::exists(payloadPath, error)) {
    if (!ReadWholeFile(payloadPath, payload.bytes)) return 1;
  } else {
    if (!PackCorpus(listing, payload.bytes)) return 1;
    if (!WriteFileBytes(payloadPath, payload.bytes)) {
      std::fprintf(stderr, "decode_bench: cannot write %s\n", payloadPath.c_str());
      return 1;
    }
  }
  if (!WalkPayload(payloadPath, payload.entries)) {
    std::fprintf(stderr, "decode_bench: %s is no sound payload\n", payloadPath.c_str());
    return 1;
  }
  const size_t total = payload.whole.size();
  size_t stored = 0, packedTotal = 0;
  for (const Entry& entry : payload.entries) {
    stored += entry.stored ? entry.size : 0;
    packedTotal += entry.packSize;
  }

  auto crc = std::make_unique<Crc32Tables>();
  BuildCrc32Tables(*crc);
  std::vector<uint8_t> gzip, deflated;
  if (!Gzip(payload.whole, 6, gzip, deflated)) {
    std::fputs("decode_bench: zlib could not compress the corpus\n", stderr);
    return 1;
  }
  const uint32_t corpusCrc = Crc32Of(crc->slices[0], payload.whole.data(), total);

  std::printf("corpus      %s: %zu files, %.1f MB (%.1f MB of them stored: they do not compress)\n",
              options.corpus, payload.entries.size(), total / 1e6, stored / 1e6);
  std::printf("packed      ours %.2f MB (%.1f%%), deflate level 6 %.2f MB (%.1f%%)\n", packedTotal / 1e6,
              100.0 * packedTotal / total, deflated.size() / 1e6, 100.0 * deflated.size() / total);
  static const char* const kFormNames[] = {"eight tables (no carry-less multiplication here)",
                                           "carry-less multiplication of 16-byte lanes",
                                           "carry-less multiplication of 64-byte registers"};
  std::printf("crc-32      %s\n", kFormNames[crc->form]);
  // The forms below the fastest, each on a copy of the tables.
  auto crcFolded = std::make_unique<Crc32Tables>(*crc);
  crcFolded->form = crc->form < kCrcFolded ? crc->form : kCrcFolded;
  auto crcSliced = std::make_unique<Crc32Tables>(*crc);
  crcSliced->form = kCrcSliced;

  std::vector<uint8_t> out(total);
  OurDecoder decoder;
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (inflater == nullptr) return 1;
  size_t produced = 0;
  uint32_t checksum = 0;
  auto outputMatches = [&] {
    const bool ok = produced == total && std::memcmp(out.data(), payload.whole.data(), total) == 0;
    std::memset(out.data(), 0, total);  // the next run must write every byte again
    produced = 0;
    return ok;
  };
  auto sizeMatches = [&] {
    const bool ok = produced == total;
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
      {"ours: decode + CRC-32, as extraction runs", total,
       [&] { produced = DecodeOurs(decoder, payload, nullptr, 0, crc.get()); }, sizeMatches},
      {"libdeflate: gzip (checks CRC-32)", total,
       [&] {
         size_t n = 0;
         const libdeflate_result r =
             libdeflate_gzip_decompress(inflater, gzip.data(), gzip.size(), out.data(), total, &n);
         produced = r == LIBDEFLATE_SUCCESS ? n : 0;
       },
       outputMatches},
      {"ours: decode + CRC-32, into one buffer", total,
       [&] { produced = DecodeOurs(decoder, payload, out.data(), total, crc.get()); }, outputMatches},
      {"zlib: gzip (checks CRC-32)", total, [&] { produced = Inflate(gzip, 31, out.data(), total); },
       outputMatches},
  };
  // --- stages: the decoders alone, the checksums alone, the driver, the ceiling
  char driverFolder[kMaxPath] = {};
  std::snprintf(driverFolder, sizeof driverFolder, "%s", scratch.c_str());
  int driverStatus = 0;
  std::vector<Measurement> stages = {
      {"ours: decode", total, [&] { produced = DecodeOurs(decoder, payload, out.data(), total, nullptr); },
       outputMatches},
      {"libdeflate: raw deflate", total, libdeflateRaw, outputMatches},
      {"zlib: raw deflate", total, [&] { produced = Inflate(deflated, -15, out.data(), total); }, outputMatches},
      {"ours: decode, output dropped", total,
       [&] { produced = DecodeOurs(decoder, payload, nullptr, 0, nullptr); }, sizeMatches},
      {"ours: CRC-32", total, [&] { checksum = UpdateCrc32(*crc, 0xFFFFFFFFu, payload.whole.data(), total); },
       [&] { return checksum == ~corpusCrc; }},
      {"ours: CRC-32, 16-byte lanes at most", total,
       [&] { checksum = UpdateCrc32(*crcFolded, 0xFFFFFFFFu, payload.whole.data(), total); },
       [&] { return checksum == ~corpusCrc; }},
      {"ours: CRC-32, eight tables only", total,
       [&] { checksum = UpdateCrc32(*crcSliced, 0xFFFFFFFFu, payload.whole.data(), total); },
       [&] { return checksum == ~corpusCrc; }},
      {"libdeflate: CRC-32", total, [&] { checksum = libdeflate_crc32(0, payload.whole.data(), total); },
       [&] { return checksum == corpusCrc; }},
      {"zlib: CRC-32", total, [&] { checksum = uint32_t(crc32(0, payload.whole.data(), uInt(total))); },
       [&] { return checksum == corpusCrc; }},
      {"ours: setupkit test path (driver)", total,
       [&] {
         ExtractOptions verify = {"", true, nullptr, nullptr, nullptr};
         driverStatus = ExtractPayload(payloadPath.c_str(), driverFolder, ProductInstallPolicy(kDefaultInstallChoices), &verify);
       },
       [&] { return driverStatus == kExtractOk; }},
      {"memcpy", total, [&] { std::memcpy(out.data(), payload.whole.data(), total); produced = total; },
       outputMatches},
  };
  if (options.quick) stages.clear();

  // All of them in the same rounds, so that the ratios come from one stretch of time.
  std::vector<Measurement> all = extraction;
  all.insert(all.end(), stages.begin(), stages.end());
  MeasureRounds(all, options.rounds);
  std::copy(all.begin(), all.begin() + extraction.size(), extraction.begin());
  std::copy(all.begin() + extraction.size(), all.end(), stages.begin());
  libdeflate_free_decompressor(inflater);
  fs::remove_all(scratch);

  std::printf("\nextraction: MB/s of output, wall time, median of %d rounds (output and CRCs checked);\n"
              "the ratio to the peer's speed is taken round by round: median (lowest-highest)\n",
              options.rounds);
  std::printf("  %-42s %12s  %s\n", "", "", "vs libdeflate gzip");
  for (const Measurement& m : extraction) PrintRow(m, extraction[1]);
  if (!options.quick) {
    std::printf("\nstages\n");
    PrintRow(stages[0], stages[1], "vs libdeflate raw");
    PrintRow(stages[1], stages[1]);
    PrintRow(stages[2], stages[1]);
    PrintRow(stages[3], stages[1]);
    PrintRow(stages[4], stages[7], "vs libdeflate CRC-32");
    PrintRow(stages[5], stages[7]);
    PrintRow(stages[6], stages[7]);
    PrintRow(stages[7], stages[7]);
    PrintRow(stages[8], stages[7]);
    PrintRow(stages[9], extraction[1], "vs libdeflate gzip; adds the archive walk and file reads");
    PrintRow(stages[10], stages[1], "ceiling");
    const double tableNs = NanosecondsPerTableBlock(*decoder.d, decoder.d->previousLengths, options.rounds);
    const double bitInput = BitInputMegabytesPerSecond(payload, options.rounds);
    std::printf("  %-42s %7.0f MB/s of packed input\n", "ours: bit input, 9-bit reads", bitInput);
    std::printf("  %-42s %7.0f ns (main, distance and repeat-length tables)\n", "ours: table block build",
                tableNs);
  }
  const PairedRatio headline = Paired(extraction[0], extraction[1]);
  std::printf("\nratio ours/libdeflate (decode + CRC-32): %.2f (%.2f-%.2f)\n", headline.median, headline.low,
              headline.high);
  return 0;
}
