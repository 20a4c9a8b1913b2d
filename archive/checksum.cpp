// The two data checksums of the archive and the standard CRC-32 the headers use.
//
// The running CRC-32 carries no final complement: the driver compares the finished running value
// with the complement of the stored file CRC. The rotating 16-bit sum belongs to archives found by
// the old marker and is compared as it is.
//
// The CRC runs over every extracted byte, so its fast form matters as much as the decoder's loop.
// Portable code takes eight bytes per step with eight tables (slicing): the CRC is linear, so the
// register after eight bytes is the XOR of each byte's contribution moved on by the bytes after
// it, which slices[k] holds. On x86-64 processors with carry-less multiplication, long runs are
// folded instead: four 16-byte lanes are carried 64 bytes forward at a time by multiplying with
// x^n mod P, and the last lane is finished with the tables. Where the processor multiplies four
// lanes in one 64-byte register (and the system saves those registers), four such registers are
// carried 256 bytes forward at a time, four times the bytes per multiplication, and then folded
// down to one lane. The form is chosen once, when the tables are built, from the processor's
// feature flags; the 32-bit build has only the portable code, so it runs on any x86 processor.
#include "archive/checksum.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SETUPKIT_CRC_CARRYLESS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// ===== eight bytes per step ======================================================================

uint32_t UpdateSliced(const Crc32Tables& t, uint32_t value, const uint8_t* p, size_t count) {
  const uint32_t(*s)[256] = t.slices;
  for (; count >= 8; p += 8, count -= 8) {
    const uint32_t low =
        value ^ (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
    value = s[7][low & 0xFF] ^ s[6][(low >> 8) & 0xFF] ^ s[5][(low >> 16) & 0xFF] ^ s[4][low >> 24] ^
            s[3][p[4]] ^ s[2][p[5]] ^ s[1][p[6]] ^ s[0][p[7]];
  }
  for (; count > 0; p++, count--) value = CrcStep(s[0], value, *p);
  return value;
}

// ===== carry-less folding (x86-64) ===============================================================

#ifdef SETUPKIT_CRC_CARRYLESS

// The fold constants. In the reflected form a 16-byte lane holds two 64-bit halves, the first
// (lower address) of higher degree. Carrying a lane n bits forward multiplies it by x^n modulo
// the polynomial; multiplying its first half by (x^(n + 32) mod P) and its second half by
// (x^(n - 32) mod P), each bit-reflected and shifted up by one (the reflected product comes out
// one bit short), gives a value with the same remainder, placed to be XORed into the lane n bits
// later. They are computed here from the polynomial, not written down.
constexpr uint32_t XPowerModP(uint32_t n) {
  uint32_t r = 1;  // x^0, in the normal bit order of P = 0x104C11DB7
  for (uint32_t i = 0; i < n; i++) r = (r << 1) ^ ((r & 0x80000000u) ? 0x04C11DB7u : 0u);
  return r;
}
constexpr uint64_t FoldConstant(uint32_t n) {
  const uint32_t v = XPowerModP(n);
  uint32_t reflected = 0;
  for (int bit = 0; bit < 32; bit++) reflected |= ((v >> bit) & 1u) << (31 - bit);
  return uint64_t(reflected) << 1;
}
static_assert(FoldConstant(0) == 0x100000000ull, "x^0 reflects to bit 31, shifted to bit 32");

constexpr uint64_t kFold2048High = FoldConstant(2048 + 32);
constexpr uint64_t kFold2048Low = FoldConstant(2048 - 32);
constexpr uint64_t kFold512High = FoldConstant(512 + 32);
constexpr uint64_t kFold512Low = FoldConstant(512 - 32);
constexpr uint64_t kFold128High = FoldConstant(128 + 32);
constexpr uint64_t kFold128Low = FoldConstant(128 - 32);

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i lane, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                       _mm_clmulepi64_si128(lane, constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x stands for the 16 bytes before p, with the same CRC from register 0; the count < 16 bytes
// from p follow it.
__attribute__((target("pclmul,sse2"))) uint32_t FinishFolded(const Crc32Tables& t, __m128i x, const uint8_t* p,
                                                              size_t count) {
  uint8_t lane[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x);
  return UpdateSliced(t, UpdateSliced(t, 0, lane, 16), p, count);
}

// count >= 64. The running value enters as an XOR into the first four bytes (the CRC is linear
// in the register and the message together).
__attribute__((target("pclmul,sse2"))) uint32_t UpdateFolded(const Crc32Tables& t, uint32_t value,
                                                              const uint8_t* p, size_t count) {
  __m128i x0 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(int(value)));
  __m128i x1 = Load16(p + 16);
  __m128i x2 = Load16(p + 32);
  __m128i x3 = Load16(p + 48);
  p += 64;
  count -= 64;
  const __m128i by64 = _mm_set_epi64x(int64_t(kFold512Low), int64_t(kFold512High));
  for (; count >= 64; p += 64, count -= 64) {
    x0 = _mm_xor_si128(Fold(x0, by64), Load16(p));
    x1 = _mm_xor_si128(Fold(x1, by64), Load16(p + 16));
    x2 = _mm_xor_si128(Fold(x2, by64), Load16(p + 32));
    x3 = _mm_xor_si128(Fold(x3, by64), Load16(p + 48));
  }
  const __m128i by16 = _mm_set_epi64x(int64_t(kFold128Low), int64_t(kFold128High));
  __m128i x = _mm_xor_si128(Fold(x0, by16), x1);
  x = _mm_xor_si128(Fold(x, by16), x2);
  x = _mm_xor_si128(Fold(x, by16), x3);
  for (; count >= 16; p += 16, count -= 16) x = _mm_xor_si128(Fold(x, by16), Load16(p));

  return FinishFolded(t, x, p, count);
}

// ----- 64-byte registers of four lanes

#define SETUPKIT_WIDE_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse2")))

SETUPKIT_WIDE_TARGET inline __m512i FoldWide(__m512i lanes, __m512i constants) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(lanes, constants, 0x00),
                          _mm512_clmulepi64_epi128(lanes, constants, 0x11));
}

SETUPKIT_WIDE_TARGET inline __m512i Load64(const uint8_t* p) { return _mm512_loadu_si512(p); }

// The same constants in each of a register's four lanes, the high one in each lane's first half.
SETUPKIT_WIDE_TARGET inline __m512i WideConstants(uint64_t low, uint64_t high) {
  return _mm512_set_epi64(int64_t(low), int64_t(high), int64_t(low), int64_t(high), int64_t(low), int64_t(high),
                          int64_t(low), int64_t(high));
}

// count >= 256. The four registers hold 256 consecutive bytes; each is carried past the other
// three, then one register is folded lane by lane into its last lane.
SETUPKIT_WIDE_TARGET uint32_t UpdateFoldedWide(const Crc32Tables& t, uint32_t value, const uint8_t* p,
                                               size_t count) {
  __m512i x0 = _mm512_xor_si512(Load64(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(value))));
  __m512i x1 = Load64(p + 64);
  __m512i x2 = Load64(p + 128);
  __m512i x3 = Load64(p + 192);
  p += 256;
  count -= 256;
  const __m512i by256 = WideConstants(kFold2048Low, kFold2048High);
  for (; count >= 256; p += 256, count -= 256) {
    x0 = _mm512_xor_si512(FoldWide(x0, by256), Load64(p));
    x1 = _mm512_xor_si512(FoldWide(x1, by256), Load64(p + 64));
    x2 = _mm512_xor_si512(FoldWide(x2, by256), Load64(p + 128));
    x3 = _mm512_xor_si512(FoldWide(x3, by256), Load64(p + 192));
  }
  const __m512i by64 = WideConstants(kFold512Low, kFold512High);
  __m512i y = _mm512_xor_si512(FoldWide(x0, by64), x1);
  y = _mm512_xor_si512(FoldWide(y, by64), x2);
  y = _mm512_xor_si512(FoldWide(y, by64), x3);
  for (; count >= 64; p += 64, count -= 64) y = _mm512_xor_si512(FoldWide(y, by64), Load64(p));

  uint8_t lanes[64];
  _mm512_storeu_si512(lanes, y);
  // The upper halves of the vector registers are cleared before 16-byte code runs again (the rest
  // of this function, and whatever the caller does next): left set, they make every such
  // instruction wait on them.
  _mm256_zeroupper();
  const __m128i by16 = _mm_set_epi64x(int64_t(kFold128Low), int64_t(kFold128High));
  __m128i x = Load16(lanes);
  for (int lane = 1; lane < 4; lane++) x = _mm_xor_si128(Fold(x, by16), Load16(lanes + 16 * lane));
  for (; count >= 16; p += 16, count -= 16) x = _mm_xor_si128(Fold(x, by16), Load16(p));
  return FinishFolded(t, x, p, count);
}

// ----- which form this processor has

// The wide form needs the instructions (the 512-bit foundation and the wide
// carry-less multiply) and a system that saves the 512-bit registers and the mask registers on a
// task switch (XCR0's SSE, AVX, opmask and both upper-ZMM bits); without the second, the first
// such instruction faults.
CrcForm FastestCrcForm() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return kCrcSliced;
  if ((ecx & bit_PCLMUL) == 0 || (edx & bit_SSE2) == 0) return kCrcSliced;
  const bool osSavesState = (ecx & bit_OSXSAVE) != 0;
  unsigned ebx7, ecx7, edx7;
  if (!osSavesState || !__get_cpuid_count(7, 0, &eax, &ebx7, &ecx7, &edx7)) return kCrcFolded;
  if ((ebx7 & bit_AVX512F) == 0 || (ecx7 & bit_VPCLMULQDQ) == 0) return kCrcFolded;
  uint32_t xcr0Low, xcr0High;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  constexpr uint32_t kWideState = 0x02 | 0x04 | 0x20 | 0x40 | 0x80;
  return (xcr0Low & kWideState) == kWideState ? kCrcFoldedWide : kCrcFolded;
}

#endif

}  // namespace

// ===== the definition ============================================================================

uint32_t UpdateCrc32(const uint32_t table[256], uint32_t value, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; i++) value = CrcStep(table, value, data[i]);
  return value;
}

uint32_t Crc32Of(const uint32_t table[256], const uint8_t* data, size_t count) {
  return ~UpdateCrc32(table, 0xFFFFFFFFu, data, count);
}

// ===== the fast form =============================================================================

void BuildCrc32Tables(Crc32Tables& t) {
  BuildCrcTable(t.slices[0]);
  for (int k = 1; k < kCrcSlices; k++) {
    for (uint32_t b = 0; b < 256; b++) t.slices[k][b] = CrcStep(t.slices[0], t.slices[k - 1][b], 0);
  }
#ifdef SETUPKIT_CRC_CARRYLESS
  t.form = FastestCrcForm();
#else
  t.form = kCrcSliced;
#endif
}

uint32_t UpdateCrc32(const Crc32Tables& t, uint32_t value, const uint8_t* data, size_t count) {
#ifdef SETUPKIT_CRC_CARRYLESS
  if (t.form == kCrcFoldedWide && count >= 256) return UpdateFoldedWide(t, value, data, count);
  if (t.form != kCrcSliced && count >= 64) return UpdateFolded(t, value, data, count);
#endif
  return UpdateSliced(t, value, data, count);
}

// ===== the old layout's sum ======================================================================

uint32_t UpdateRotateSum16(uint32_t value, const uint8_t* data, size_t count) {
  uint32_t sum = value & 0xFFFF;
  for (size_t i = 0; i < count; i++) {
    sum = (sum + data[i]) & 0xFFFF;
    sum = ((sum << 1) | (sum >> 15)) & 0xFFFF;
  }
  return sum;
}
