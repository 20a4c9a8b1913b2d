// The block cipher: key set-up, and encryption and decryption with a key that chains from block
// to block. The CRC table is built here, so that these tests need nothing but the decoding engine.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "unpack/cipher20.h"

namespace {

struct Crc {
  uint32_t table[256];
  Crc() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      table[i] = c;
    }
  }
};

bool SameState(const Cipher20& a, const Cipher20& b) {
  return memcmp(a.key, b.key, sizeof a.key) == 0 && memcmp(a.substitution, b.substitution, sizeof a.substitution) == 0;
}

Cipher20 KeyFor(const Crc& crc, const char* password) {
  Cipher20 c;
  memset(&c, 0xA5, sizeof c);  // nothing of an earlier state may survive the set-up
  SetPassword(c, crc.table, password);
  return c;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(n);
  for (uint8_t& x : b) x = uint8_t(rng());
  return b;
}

void EncryptAll(Cipher20& c, const Crc& crc, std::vector<uint8_t>& data) {
  for (size_t i = 0; i < data.size(); i += 16) EncryptBlock(c, crc.table, data.data() + i);
}

void DecryptAll(Cipher20& c, const Crc& crc, std::vector<uint8_t>& data) {
  for (size_t i = 0; i < data.size(); i += 16) DecryptBlock(c, crc.table, data.data() + i);
}

TEST(Cipher20, EmptyPasswordKeepsTheFormatsInitialState) {
  const Crc crc;
  const Cipher20 c = KeyFor(crc, "");
  EXPECT_EQ(c.key[0], 0xD3A3B879u);
  EXPECT_EQ(c.key[1], 0x3F6D12F7u);
  EXPECT_EQ(c.key[2], 0x7515A235u);
  EXPECT_EQ(c.key[3], 0xA4E7F123u);
  // First and last row of the format's initial substitution table.
  const uint8_t firstRow[16] = {215, 19, 149, 35, 73, 197, 192, 205, 249, 28, 16, 119, 48, 221, 2, 42};
  const uint8_t lastRow[16] = {116, 184, 160, 96, 109, 37, 30, 106, 140, 104, 150, 5, 204, 117, 112, 84};
  EXPECT_EQ(0, memcmp(c.substitution, firstRow, 16));
  EXPECT_EQ(0, memcmp(c.substitution + 240, lastRow, 16));
}

TEST(Cipher20, SetUpGivesAPermutationThatDependsOnEveryCharacter) {
  const Crc crc;
  const std::vector<std::string> passwords = {
      "a", "ab", "abc", "Kx9!pass", "fifteen-chars!!", "sixteen-chars!!!", "seventeen-chars!!",
      std::string(31, 'q'), std::string(127, 'z')};
  std::vector<Cipher20> states;
  for (const std::string& p : passwords) {
    const Cipher20 c = KeyFor(crc, p.c_str());
    bool seen[256] = {};
    for (const uint8_t v : c.substitution) seen[v] = true;
    EXPECT_EQ(std::count(seen, seen + 256, true), 256) << p;
    EXPECT_TRUE(SameState(c, KeyFor(crc, p.c_str()))) << p << ": the set-up starts from scratch";
    for (const Cipher20& other : states) EXPECT_FALSE(SameState(c, other)) << p;
    states.push_back(c);

    // Changing one character changes the key: the first, a middle one and the last, which for
    // the longer passwords lies in a later block of the set-up's encryption, and for odd lengths
    // pairs with the terminator.
    for (const size_t i : {size_t(0), p.size() / 2, p.size() - 1}) {
      std::string changed = p;
      changed[i] = char(changed[i] ^ 0x01);
      const Cipher20 d = KeyFor(crc, changed.c_str());
      EXPECT_NE(memcmp(c.key, d.key, sizeof c.key), 0) << p << " position " << i;
    }
  }
}

TEST(Cipher20, SetUpPairsOddLengthsWithTheTerminatorAndCutsLongTexts) {
  const Crc crc;
  // Odd length: the last character pairs with the terminator, and the block encrypted at the end
  // of the set-up is zero-padded, never filled from what lies behind the password.
  const char oddA[] = {'a', 'b', 'c', 0, 'X', 'Y', 0};
  const char oddB[] = {'a', 'b', 'c', 0, 'Q', 'R', 0};
  EXPECT_TRUE(SameState(KeyFor(crc, oddA), KeyFor(crc, oddB)));
  // ... and that pair does shuffle the substitution table.
  EXPECT_NE(memcmp(KeyFor(crc, "abc").substitution, KeyFor(crc, "ab").substitution, 256), 0);
  EXPECT_NE(memcmp(KeyFor(crc, "a").substitution, KeyFor(crc, "").substitution, 256), 0);
  // The setup keeps 127 characters; a longer text is cut there.
  const std::string longest(127, 'k');
  EXPECT_TRUE(SameState(KeyFor(crc, longest.c_str()), KeyFor(crc, (longest + "extra").c_str())));
  EXPECT_FALSE(SameState(KeyFor(crc, longest.c_str()), KeyFor(crc, longest.substr(1).c_str())));
}

TEST(Cipher20, DecryptionUndoesEncryptionWithTheSameKeyChain) {
  const Crc crc;
  for (const char* password : {"", "p", "Kx9!pass", "a much longer password of 40 characters"}) {
    const Cipher20 start = KeyFor(crc, password);
    const std::vector<uint8_t> plain = RandomBytes(16 * 500, 17);
    std::vector<uint8_t> data = plain;
    Cipher20 encryptor = start;
    EncryptAll(encryptor, crc, data);
    EXPECT_NE(data, plain) << password;
    Cipher20 decryptor = start;
    DecryptAll(decryptor, crc, data);
    EXPECT_EQ(data, plain) << password;
    // Both sides advanced the key from the ciphertext, so they end in the same state.
    EXPECT_TRUE(SameState(encryptor, decryptor)) << password;
  }
}

TEST(Cipher20, KeyAdvancesFromTheCiphertext) {
  const Crc crc;
  const Cipher20 start = KeyFor(crc, "Kx9!pass");
  // Equal plaintext blocks encrypt differently, because the key moved in between.
  std::vector<uint8_t> data(48, 0x5A);
  Cipher20 c = start;
  EncryptAll(c, crc, data);
  EXPECT_NE(memcmp(data.data(), data.data() + 16, 16), 0);
  EXPECT_NE(memcmp(data.data() + 16, data.data() + 32, 16), 0);

  // The key after a block is the key before it XORed with table entries of the ciphertext bytes:
  // byte j of each group of four goes into key word j.
  Cipher20 d = start;
  uint8_t block[16];
  memcpy(block, data.data(), 16);
  DecryptBlock(d, crc.table, block);
  for (int j = 0; j < 4; j++) {
    uint32_t expected = start.key[j];
    for (int group = 0; group < 4; group++) expected ^= crc.table[data[size_t(group * 4 + j)]];
    EXPECT_EQ(d.key[j], expected) << j;
  }
  EXPECT_EQ(memcmp(d.substitution, start.substitution, 256), 0) << "blocks do not touch the substitution";

  // A damaged block decrypts wrongly, and so does the block after it, through the key.
  std::vector<uint8_t> damaged = data;
  damaged[3] ^= 0x10;
  Cipher20 e = start;
  DecryptAll(e, crc, damaged);
  EXPECT_NE(memcmp(damaged.data(), std::vector<uint8_t>(16, 0x5A).data(), 16), 0);
  EXPECT_NE(memcmp(damaged.data() + 16, std::vector<uint8_t>(16, 0x5A).data(), 16), 0);
}

TEST(Cipher20, EachEntryNeedsItsOwnSetUp) {
  const Crc crc;
  const std::vector<uint8_t> first = RandomBytes(16 * 3, 1);
  const std::vector<uint8_t> second = RandomBytes(16 * 2, 2);
  std::vector<uint8_t> firstData = first, secondData = second;
  Cipher20 c = KeyFor(crc, "Kx9!pass");
  EncryptAll(c, crc, firstData);
  c = KeyFor(crc, "Kx9!pass");
  EncryptAll(c, crc, secondData);

  Cipher20 reader = KeyFor(crc, "Kx9!pass");
  DecryptAll(reader, crc, firstData);
  EXPECT_EQ(firstData, first);
  std::vector<uint8_t> leftOver = secondData;
  DecryptAll(reader, crc, leftOver);  // the key left by the first entry
  EXPECT_NE(leftOver, second);
  reader = KeyFor(crc, "Kx9!pass");
  DecryptAll(reader, crc, secondData);
  EXPECT_EQ(secondData, second);

  std::vector<uint8_t> wrong = RandomBytes(16, 3), plain = wrong;
  Cipher20 right = KeyFor(crc, "Kx9!pass"), other = KeyFor(crc, "Kx9!pasS");
  EncryptBlock(right, crc.table, wrong.data());
  DecryptBlock(other, crc.table, wrong.data());
  EXPECT_NE(wrong, plain) << "a wrong password gives wrong plaintext";
}

}  // namespace
