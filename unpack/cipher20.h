// The archive's block cipher of the format's version 2.0 (entries of crypt version 20): 16-byte
// blocks, 32 rounds, a password-dependent substitution table and a key that changes after every
// block.
#pragma once

#include <cstdint>

#include "unpack/format20.h"

struct Cipher20 {
  uint32_t key[4];           // running key K0..K3
  uint8_t substitution[256]; // password-dependent byte substitution
};

// Builds key and substitution table from the password's first kMaxPasswordLength characters.
// crcTable is the byte-wise CRC-32 table (unpack/crc_table.h).
void SetPassword(Cipher20& cipher, const uint32_t crcTable[256], const char* password);
// Decrypts one block in place and advances the key from the ciphertext.
void DecryptBlock(Cipher20& cipher, const uint32_t crcTable[256], uint8_t block[kCipherBlockSize]);
// Encrypts one block in place and advances the key from the ciphertext (the build side uses it too).
void EncryptBlock(Cipher20& cipher, const uint32_t crcTable[256], uint8_t block[kCipherBlockSize]);
