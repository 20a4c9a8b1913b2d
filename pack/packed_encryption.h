// Encryption of an entry's packed data with the archive's block cipher. Each encrypted entry is
// encrypted from a fresh key set-up, as the extraction sets the password up again for each entry.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/pack_status.h"

constexpr uint32_t kCipherBlockSize = 16;
constexpr uint32_t kMaxPasswordLength = 127;

// Pads packed to a multiple of 16 bytes with zeros and encrypts it in place. The padding is needed
// because the reader decrypts whole blocks only; the stream writer's entry endings make the padding
// harmless to the decoder. Returns kPackOk, kPackEmptyPassword or kPackPasswordTooLong.
int EncryptPackedData(std::vector<uint8_t>& packed, const char* password);
