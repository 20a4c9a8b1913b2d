// The archive's block cipher: 16-byte blocks as four little-endian words, 32 rounds of a
// Feistel-like network over a password-dependent byte substitution, and a key that is XORed with
// CRC-table entries selected by each block's ciphertext, so every block chains to the one before.
//
// Decryption runs once per 16 packed bytes inside the input path, so the round is a handful of
// shifts, adds and four table reads, and nothing here allocates. Encryption is the same network run
// forward; the key set-up needs it, and so does the build side.
#include "unpack/cipher20.h"

#include <cstring>

#include "unpack/little_endian.h"

namespace {

// The format's initial key words.
constexpr uint32_t kInitialKey[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};

// The format's initial substitution table (a permutation of 0..255).
constexpr uint8_t kInitialSubstitution[256] = {
    215, 19,  149, 35,  73,  197, 192, 205, 249, 28,  16,  119, 48,  221, 2,   42,
    232, 1,   177, 233, 14,  88,  219, 25,  223, 195, 244, 90,  87,  239, 153, 137,
    255, 199, 147, 70,  92,  66,  246, 13,  216, 40,  62,  29,  217, 230, 86,  6,
    71,  24,  171, 196, 101, 113, 218, 123, 93,  91,  163, 178, 202, 67,  44,  235,
    107, 250, 75,  234, 49,  167, 125, 211, 83,  114, 157, 144, 32,  193, 143, 36,
    158, 124, 247, 187, 89,  214, 141, 47,  121, 228, 61,  130, 213, 194, 174, 251,
    97,  110, 54,  229, 115, 57,  152, 94,  105, 243, 212, 55,  209, 245, 63,  11,
    164, 200, 31,  156, 81,  176, 227, 21,  76,  99,  139, 188, 127, 17,  248, 51,
    207, 120, 189, 210, 8,   226, 41,  72,  183, 203, 135, 165, 166, 60,  98,  7,
    122, 38,  155, 170, 69,  172, 252, 238, 39,  134, 59,  128, 236, 27,  240, 80,
    131, 3,   85,  206, 145, 79,  154, 142, 159, 220, 201, 133, 74,  64,  20,  129,
    224, 185, 138, 103, 173, 182, 43,  34,  254, 82,  198, 151, 231, 180, 58,  10,
    118, 26,  102, 12,  50,  132, 22,  191, 136, 111, 162, 179, 45,  4,   148, 108,
    161, 56,  78,  126, 242, 222, 15,  175, 146, 23,  33,  241, 181, 190, 77,  225,
    0,   46,  169, 186, 68,  95,  237, 65,  53,  208, 253, 168, 9,   18,  100, 52,
    116, 184, 160, 96,  109, 37,  30,  106, 140, 104, 150, 5,   204, 117, 112, 84,
};

constexpr int kRounds = 32;
// A longer password is cut at kMaxPasswordLength, as the extraction keeps it, so both sides
// agree and the set-up's work buffer can never be overrun.
static_assert(kMaxPasswordLength + 1 < 256, "the set-up's work buffer");

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t SubstituteWord(const Cipher20& c, uint32_t x) {
  return uint32_t(c.substitution[x & 0xFF]) | (uint32_t(c.substitution[(x >> 8) & 0xFF]) << 8) |
         (uint32_t(c.substitution[(x >> 16) & 0xFF]) << 16) |
         (uint32_t(c.substitution[x >> 24]) << 24);
}

// Byte j of every four-byte group of the ciphertext selects a table entry XORed into key word j.
inline void UpdateKey(Cipher20& c, const uint32_t crcTable[256], const uint8_t cipherText[kCipherBlockSize]) {
  for (uint32_t group = 0; group < kCipherBlockSize; group += 4) {
    c.key[0] ^= crcTable[cipherText[group + 0]];
    c.key[1] ^= crcTable[cipherText[group + 1]];
    c.key[2] ^= crcTable[cipherText[group + 2]];
    c.key[3] ^= crcTable[cipherText[group + 3]];
  }
}

// One round on state (a, b, c, d) with round key k; the halves swap places.
inline void RunRound(const Cipher20& cipher, uint32_t k, uint32_t& a, uint32_t& b, uint32_t& c,
                     uint32_t& d) {
  const uint32_t t1 = (c + RotateLeft(d, 11)) ^ k;
  const uint32_t t2 = (d ^ RotateLeft(c, 17)) + k;
  const uint32_t newC = a ^ SubstituteWord(cipher, t1);
  const uint32_t newD = b ^ SubstituteWord(cipher, t2);
  a = c;
  b = d;
  c = newC;
  d = newD;
}

}  // namespace

void EncryptBlock(Cipher20& cipher, const uint32_t crcTable[256], uint8_t block[kCipherBlockSize]) {
  uint32_t a = ReadLe32(block + 0) ^ cipher.key[0];
  uint32_t b = ReadLe32(block + 4) ^ cipher.key[1];
  uint32_t c = ReadLe32(block + 8) ^ cipher.key[2];
  uint32_t d = ReadLe32(block + 12) ^ cipher.key[3];
  for (int r = 0; r < kRounds; r++) RunRound(cipher, cipher.key[r & 3], a, b, c, d);
  StoreLe32(block + 0, c ^ cipher.key[0]);
  StoreLe32(block + 4, d ^ cipher.key[1]);
  StoreLe32(block + 8, a ^ cipher.key[2]);
  StoreLe32(block + 12, b ^ cipher.key[3]);
  UpdateKey(cipher, crcTable, block);
}

void DecryptBlock(Cipher20& cipher, const uint32_t crcTable[256], uint8_t block[kCipherBlockSize]) {
  uint8_t cipherText[kCipherBlockSize];
  memcpy(cipherText, block, kCipherBlockSize);
  uint32_t a = ReadLe32(block + 0) ^ cipher.key[0];
  uint32_t b = ReadLe32(block + 4) ^ cipher.key[1];
  uint32_t c = ReadLe32(block + 8) ^ cipher.key[2];
  uint32_t d = ReadLe32(block + 12) ^ cipher.key[3];
  for (int r = kRounds - 1; r >= 0; r--) RunRound(cipher, cipher.key[r & 3], a, b, c, d);
  StoreLe32(block + 0, c ^ cipher.key[0]);
  StoreLe32(block + 4, d ^ cipher.key[1]);
  StoreLe32(block + 8, a ^ cipher.key[2]);
  StoreLe32(block + 12, b ^ cipher.key[3]);
  UpdateKey(cipher, crcTable, cipherText);
}

void SetPassword(Cipher20& cipher, const uint32_t crcTable[256], const char* password) {
  memcpy(cipher.key, kInitialKey, sizeof cipher.key);
  memcpy(cipher.substitution, kInitialSubstitution, sizeof cipher.substitution);

  // Zero-filled, so an odd length pairs its last character with the terminator and the last
  // block is padded with zeros.
  uint8_t work[256] = {};
  size_t length = 0;
  while (length < kMaxPasswordLength && password[length] != 0) {
    work[length] = uint8_t(password[length]);
    length++;
  }

  for (uint32_t j = 0; j < 256; j++) {
    for (size_t i = 0; i < length; i += 2) {
      uint32_t s = crcTable[(work[i] - j) & 0xFF] & 0xFF;
      const uint32_t t = crcTable[(work[i + 1] + j) & 0xFF] & 0xFF;
      for (uint32_t m = 1; s != t; m++) {
        const uint32_t other = (s + i + m) & 0xFF;
        const uint8_t swap = cipher.substitution[s];
        cipher.substitution[s] = cipher.substitution[other];
        cipher.substitution[other] = swap;
        s = (s + 1) & 0xFF;
      }
    }
  }

  for (size_t i = 0; i < length; i += kCipherBlockSize) EncryptBlock(cipher, crcTable, work + i);
}
