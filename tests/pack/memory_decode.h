// Test harness: the real decoder driven from memory, entry after entry, like the extraction does
// for a solid archive (one decoder state and one window for the whole run). Encrypted entries are
// decrypted block by block as the packed bytes are handed over, with the cipher set up afresh for
// each entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "unpack/cipher20.h"
#include "unpack/unpack20.h"

struct MemoryDecoder {
  std::unique_ptr<LzDecoder> decoder;
  std::vector<uint8_t> window;
  uint32_t crcTable[256];
  Cipher20 cipher;
  bool decrypting;
  const std::vector<uint8_t>* packed;
  size_t readOffset;
  std::vector<uint8_t> output;
  int lastResult;  // what UnpackEntry returned for the last entry
};

void InitMemoryDecoder(MemoryDecoder& m);
// Decodes one entry of `size` bytes; password non-empty: the packed data are encrypted.
std::vector<uint8_t> DecodeEntry(MemoryDecoder& m, const std::vector<uint8_t>& packed, uint32_t size,
                                 bool solid, const std::string& password = "");
