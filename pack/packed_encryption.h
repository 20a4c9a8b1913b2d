// Encryption of an entry's packed data with the archive's block cipher. Each encrypted entry is
// encrypted from a fresh key set-up, as the extraction sets the password up again for each entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/pack_status.h"
#include "unpack/cipher20.h"

// Pads packed to a multiple of 16 bytes with zeros and encrypts it in place. The padding is needed
// because the reader decrypts whole blocks only; the stream writer's entry endings make the padding
// harmless to the decoder. Returns kPackOk, kPackEmptyPassword or kPackPasswordTooLong.
int EncryptPackedData(std::vector<uint8_t>& packed, const char* password);

// The same, streamed: packed data in pieces of any size, encrypted a whole block at a time, and
// the last block padded with zeros at the end.
struct PackedEncryptor {
  Cipher20 cipher;
  uint32_t crcTable[256];
  uint8_t pending[kCipherBlockSize];  // bytes not yet a whole block
  uint32_t pendingCount;
};
// Returns kPackOk, kPackEmptyPassword or kPackPasswordTooLong.
int BeginPackedEncryption(PackedEncryptor& e, const char* password);
// Appends the encrypted whole blocks of what came so far to out.
void EncryptPackedPart(PackedEncryptor& e, const uint8_t* data, size_t size, std::vector<uint8_t>& out);
// Pads and appends the last block, if any bytes wait.
void FinishPackedEncryption(PackedEncryptor& e, std::vector<uint8_t>& out);
