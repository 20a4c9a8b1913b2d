// Placeholder until the cipher lands: leaves data as it is, so encrypted entries fail their checksum.
#include "unpack/cipher20.h"

void SetPassword(Cipher20&, const uint32_t*, const char*) {}
void DecryptBlock(Cipher20&, const uint32_t*, uint8_t*) {}
void EncryptBlock(Cipher20&, const uint32_t*, uint8_t*) {}
