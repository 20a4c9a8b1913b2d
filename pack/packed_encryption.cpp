// Packed-data encryption with the archive's block cipher; see packed_encryption.h.
#include "pack/packed_encryption.h"

#include <cstring>

#include "archive/checksum.h"
#include "unpack/cipher20.h"

// Produces the same encrypted bytes by two routes: one call over a whole buffer, or Begin, any
// number of Parts, then Finish, with the unfinished block carried between calls in the encryptor.
// Either route rejects a bad password before changing its buffer or state.
int EncryptPackedData(std::vector<uint8_t>& packed, const char* password) {
  if (password == nullptr || password[0] == 0) return kPackEmptyPassword;
  if (strlen(password) > kMaxPasswordLength) return kPackPasswordTooLong;
  uint32_t crcTable[256];
  BuildCrcTable(crcTable);
  Cipher20 cipher;
  SetPassword(cipher, crcTable, password);
  // The reader decrypts whole blocks only; a partial last block would be decrypted together with
  // stale bytes of its buffer.
  packed.resize((packed.size() + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize, 0);
  // 20 packed bytes have become 32 here, so two blocks; empty data stays empty.
  for (size_t i = 0; i < packed.size(); i += kCipherBlockSize) EncryptBlock(cipher, crcTable, packed.data() + i);
  return kPackOk;
}

int BeginPackedEncryption(PackedEncryptor& e, const char* password) {
  if (password == nullptr || password[0] == 0) return kPackEmptyPassword;
  if (strlen(password) > kMaxPasswordLength) return kPackPasswordTooLong;
  BuildCrcTable(e.crcTable);
  // The table must be built first, as the key set-up takes it.
  SetPassword(e.cipher, e.crcTable, password);
  e.pendingCount = 0;
  return kPackOk;
}

void EncryptPackedPart(PackedEncryptor& e, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < size; i++) {
    e.pending[e.pendingCount++] = data[i];
    // Emptying a full block at once keeps pendingCount below the block size between calls, so the
    // next store stays in bounds.
    if (e.pendingCount == kCipherBlockSize) {
      EncryptBlock(e.cipher, e.crcTable, e.pending);
      out.insert(out.end(), e.pending, e.pending + kCipherBlockSize);
      e.pendingCount = 0;
    }
  }
}

void FinishPackedEncryption(PackedEncryptor& e, std::vector<uint8_t>& out) {
  if (e.pendingCount == 0) return;
  // The tail still holds bytes of the previous encrypted block; with 4 waiting, 12 are cleared.
  memset(e.pending + e.pendingCount, 0, kCipherBlockSize - e.pendingCount);
  EncryptBlock(e.cipher, e.crcTable, e.pending);
  out.insert(out.end(), e.pending, e.pending + kCipherBlockSize);
  e.pendingCount = 0;
}
