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

// Known answers, worked out apart from this code: from the cipher's initial key words and
// substitution table and its steps (key set-up, 32 rounds, the key update
// from the ciphertext), written out afresh in a few lines of another language, and agreeing with
// tests/tool/golden_cipher.py. For each password: the key after the set-up, the first bytes of
// the substitution table and a sum over all of it (entry times index), then two blocks of a
// known text encrypted one after the other, and the key after them. Passwords of an even length,
// an odd one (paired with the terminator) and one of two set-up blocks.
TEST(Cipher20, KnownAnswersFromTheFormatsDefinition) {
  struct Case {
    const char* password;
    uint32_t keyAfterSetUp[4];
    uint8_t firstSubstitutions[8];
    uint32_t substitutionSum;  // sum of index x entry over the table
    const char* cipherText;    // hex, of the 32 bytes of kPlain
    uint32_t keyAfter[4];
  };
  const Case cases[] = {
      {"", {0xD3A3B879, 0x3F6D12F7, 0x7515A235, 0xA4E7F123}, {215, 19, 149, 35, 73, 197, 192, 205}, 4049731,
       "e747a7f4902e5e037138083c1384a7bf6b9ec4d9cdbcb7bbddd47f09ad7c0c9c",
       {0xD1CE2B73, 0xC4B95E92, 0xF71D56F4, 0xD05623B9}},
      {"Tessel42", {0x521DAEB4, 0x44DC3959, 0x0CC91A91, 0xE0E3DC50}, {136, 168, 48, 72, 92, 43, 172, 94}, 4077777,
       "0e2c1b11db3019db1f13c99d47cf99a796f9d6c60e46416a7ad2f98f2c1bb1ce",
       {0xBDC8BE9E, 0x66DE2FE0, 0x9FC0E50C, 0x83E5B089}},
      {"abc", {0xF4A1F9D3, 0x25B7C68A, 0x851A3171, 0xABE70817}, {89, 135, 143, 198, 249, 14, 219, 244}, 4093452,
       "39e6bb96e37ae43714bf3ae4046b69af9b2d9197e1643e2cfd315f990bdd5a19",
       {0x6B1E1D76, 0xFB0C584F, 0xBAAF37AC, 0x5A33EA55}},
      {"seventeen chars!!", {0xF4A1F9D3, 0x2AB73FBE, 0x0F7FF89D, 0x68EB86B6}, {176, 230, 121, 168, 242, 98, 184, 208},
       4149371, "c2f45a263c4f2eb37a5486f9aec12b3aeaae50535ddd9ea58a919f1ab7d881de",
       {0x22775A3B, 0x306DEBC3, 0x76A34039, 0x223423F7}},
  };
  const uint8_t kPlain[32] = {'M', 'o', 'r', 'v', 'a', 'n', 'e', ' ', 's', 'e', 't', 'u', 'p', ' ', '0', '1',
                              0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0xFF};
  const Crc crc;
  for (const Case& c : cases) {
    const Cipher20 setUp = KeyFor(crc, c.password);
    EXPECT_EQ(0, memcmp(setUp.key, c.keyAfterSetUp, sizeof setUp.key)) << c.password;
    EXPECT_EQ(0, memcmp(setUp.substitution, c.firstSubstitutions, 8)) << c.password;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 256; i++) sum += i * setUp.substitution[i];
    EXPECT_EQ(sum, c.substitutionSum) << c.password;

    std::vector<uint8_t> expected(32);
    for (size_t i = 0; i < 32; i++) expected[i] = uint8_t(std::stoul(std::string(c.cipherText + 2 * i, 2), nullptr, 16));
    Cipher20 encrypting = setUp;
    std::vector<uint8_t> data(kPlain, kPlain + 32);
    EncryptAll(encrypting, crc, data);
    EXPECT_EQ(data, expected) << c.password;
    EXPECT_EQ(0, memcmp(encrypting.key, c.keyAfter, sizeof encrypting.key)) << c.password;

    Cipher20 decrypting = setUp;
    DecryptAll(decrypting, crc, data);
    EXPECT_EQ(data, std::vector<uint8_t>(kPlain, kPlain + 32)) << c.password;
    EXPECT_EQ(0, memcmp(decrypting.key, c.keyAfter, sizeof decrypting.key)) << c.password;
  }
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
