// The estimate of a file's packed size; see store_estimate.h.
#include "pack/store_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "archive/archive_format.h"
#include "pack/packed_encryption.h"
#include "unpack/format20.h"

namespace {

constexpr uint32_t kStreamTableBits = 16;
constexpr uint32_t kOwnTableBits = 14;
// The counts halve beyond this, so the latest stretch of the stream weighs most.
constexpr uint32_t kCountLimit = 1u << 16;
constexpr uint32_t kRefreshBytes = 4096;
// Bits per byte as literals from which a part looks incompressible and repeats are looked for.
constexpr double kIncompressibleBits = 7.5;
// A match's price, a length and a distance code with their extra bits, and an entry's end.
constexpr double kMatchBits = 30;
constexpr double kEntryEndBits = 16;
// What a fresh entry's table block costs about, beyond learning its statistics.
constexpr double kFreshTableBits = 48 * 8;

inline uint64_t Hash8(const uint8_t* p) {
  uint64_t x;
  memcpy(&x, p, 8);
  return x * 0x9E3779B97F4A7C15ull;
}

inline Fingerprint& Slot(std::vector<Fingerprint>& table, uint32_t bits, uint64_t hash) {
  return table[size_t(hash >> (64 - bits))];
}

// Bits of the bytes counted coded with an adaptive code that starts knowing nothing: what a code
// fitted to them costs, with the cost of learning them (the Krichevsky-Trofimov estimate).
double LearnedBits(const uint32_t counts[256], uint64_t total) {
  const double ln2 = std::log(2.0);
  double bits = (std::lgamma(double(total) + 128.0) - std::lgamma(128.0)) / ln2;
  for (uint32_t b = 0; b < 256; b++) {
    if (counts[b] != 0) bits -= (std::lgamma(double(counts[b]) + 0.5) - std::lgamma(0.5)) / ln2;
  }
  return bits;
}

void RefreshLiteralBits(StoreJudge& j) {
  for (uint32_t b = 0; b < 256; b++) j.literalBits[b] = float(std::log2((j.total + 128.0) / (j.counts[b] + 0.5)));
  j.sinceRefresh = 0;
}

// Bytes of the part covered by runs seen before, and the number of runs: a run is a stretch of
// 8-byte fingerprints found again, in the stream's last window or earlier in the part.
void FindRepeats(StoreJudge& j, const uint8_t* part, size_t size, uint64_t& covered, uint64_t& runs) {
  const uint64_t partStart = j.judgedBytes;
  covered = runs = 0;
  bool inRun = false;
  for (size_t i = 0; i + 8 <= size;) {
    const uint64_t hash = Hash8(part + i);
    const uint32_t check = uint32_t(hash);
    const Fingerprint& s = Slot(j.stream, kStreamTableBits, hash);
    Fingerprint& o = Slot(j.own, kOwnTableBits, hash);
    const bool seen = (s.check == check && s.at > j.streamFloor && s.at + kWindowSize > j.streamBytes) ||
                      (o.check == check && o.at > partStart);
    if (i % 8 == 0 && !(o.check == check && o.at > partStart)) o = {check, partStart + i + 1};
    if (seen) {
      covered += 8;
      runs += inRun ? 0 : 1;
      inRun = true;
      i += 8;
    } else {
      inRun = false;
      i++;
    }
  }
  j.judgedBytes += size;
}

}  // namespace

void InitStoreJudge(StoreJudge& j) {
  memset(j.counts, 0, sizeof j.counts);
  j.total = 0;
  RefreshLiteralBits(j);
  j.stream.assign(size_t(1) << kStreamTableBits, Fingerprint{0, 0});
  j.streamBytes = 0;
  j.streamFloor = 0;
  j.own.assign(size_t(1) << kOwnTableBits, Fingerprint{0, 0});
  j.judgedBytes = 0;
}

bool WorthCompressing(StoreJudge& j, const uint8_t* part, size_t size, bool fresh, bool encrypted) {
  if (size == 0) return false;
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[part[i]]++;
  double literals = LearnedBits(counts, size) + (fresh ? kFreshTableBits : 0);
  if (!fresh && j.total > 0) {
    double inStream = 0;
    for (uint32_t b = 0; b < 256; b++) inStream += double(counts[b]) * j.literalBits[b];
    literals = std::min(literals, inStream);
  }
  double estimate = literals;
  if (literals >= kIncompressibleBits * double(size)) {
    uint64_t covered, runs;
    FindRepeats(j, part, size, covered, runs);
    estimate = literals * double(size - covered) / double(size) + double(runs) * kMatchBits;
  }
  const uint64_t packed = uint64_t(std::ceil((estimate + kEntryEndBits) / 8));
  auto padded = [encrypted](uint64_t n) { return encrypted ? (n + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize : n; };
  return padded(packed) < padded(size);
}

void NoteStreamBytes(StoreJudge& j, const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; i++) j.counts[bytes[i]]++;
  j.total += uint32_t(size);
  while (j.total > kCountLimit) {
    j.total = 0;
    for (uint32_t& c : j.counts) j.total += (c >>= 1);
  }
  j.sinceRefresh += uint32_t(std::min<size_t>(size, kRefreshBytes));
  if (j.sinceRefresh >= kRefreshBytes) RefreshLiteralBits(j);
  // Fingerprints at every 8th position of the stream, those whose bytes lie within this call.
  for (size_t i = size_t((8 - j.streamBytes % 8) % 8); i + 8 <= size; i += 8) {
    const uint64_t hash = Hash8(bytes + i);
    Slot(j.stream, kStreamTableBits, hash) = {uint32_t(hash), j.streamBytes + i + 1};
  }
  j.streamBytes += size;
}

void ForgetStream(StoreJudge& j) { j.streamFloor = j.streamBytes; }
