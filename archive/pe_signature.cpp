// Reads the security directory of a PE image: the file offset and size of its certificate table.
//
//   offset 0        DOS header: "MZ" ... offset 0x3C: the offset of the PE signature (4 bytes)
//   e_lfanew        "PE\0\0"
//   e_lfanew + 4    file header, 20 bytes: ... offset 16: size of the optional header (2 bytes)
//   e_lfanew + 24   optional header: magic 0x10B (32-bit image) or 0x20B (64-bit image), ...,
//                   the number of data directories (4 bytes) at 92 (32-bit) or 108 (64-bit),
//                   then the directories, 8 bytes each; the fifth (index 4) is the security one:
//                   the certificate table's file offset (4 bytes) and size (4 bytes)
//
// Every field is read only after the bytes it lies in are known to be there.
#include "archive/pe_signature.h"

#include "unpack/little_endian.h"

namespace {

constexpr int64_t kPeOffsetField = 0x3C;
constexpr int64_t kFileHeaderSize = 20;
constexpr uint16_t kMagic32 = 0x10B;
constexpr uint16_t kMagic64 = 0x20B;
constexpr int64_t kDirectoryCount32 = 92;  // in the optional header, then the directories
constexpr int64_t kDirectoryCount64 = 108;
constexpr uint32_t kSecurityDirectory = 4;
constexpr int64_t kDirectorySize = 8;

}  // namespace

bool ReadSecurityDirectory(const uint8_t* head, int32_t headSize, uint32_t* tableOffset,
                           uint32_t* tableSize) {
  const int64_t size = headSize;
  if (size < kPeOffsetField + 4 || head[0] != 'M' || head[1] != 'Z') return false;
  const int64_t pe = ReadLe32(head + kPeOffsetField);                       // e_lfanew
  const int64_t optional = pe + 4 + kFileHeaderSize;
  if (optional + 2 > size) return false;
  if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) return false;
  const int64_t optionalSize = ReadLe16(head + pe + 4 + 16);                // SizeOfOptionalHeader
  const uint32_t magic = ReadLe16(head + optional);                         // Magic
  int64_t countAt;
  if (magic == kMagic32) {
    countAt = kDirectoryCount32;
  } else if (magic == kMagic64) {
    countAt = kDirectoryCount64;
  } else {
    return false;
  }
  const int64_t entry = countAt + 4 + kSecurityDirectory * kDirectorySize;  // within the header
  if (entry + kDirectorySize > optionalSize || optional + entry + kDirectorySize > size) return false;
  if (ReadLe32(head + optional + countAt) <= kSecurityDirectory) return false;  // NumberOfRvaAndSizes
  *tableOffset = ReadLe32(head + optional + entry);  // a file offset, not an address
  *tableSize = ReadLe32(head + optional + entry + 4);
  return true;
}

int64_t CertificateTableStart(const uint8_t* head, int32_t headSize, int64_t fileSize) {
  uint32_t tableOffset = 0;
  uint32_t tableSize = 0;
  if (!ReadSecurityDirectory(head, headSize, &tableOffset, &tableSize)) return -1;
  if (tableOffset == 0 || tableSize == 0 || int64_t(tableOffset) + tableSize > fileSize) return -1;
  return tableOffset;
}
