// Where the certificate table of a signed Windows executable begins.
//
// Signing an executable appends a certificate table to it and names the table in the PE header's
// security directory, whose entry holds a file offset and a size. A setup signed after its payload
// was appended carries the table right behind the archive, so the archive ends where the table
// begins; the signer first pads the file with fewer than 8 zero bytes, to the table's alignment.
#pragma once

#include <cstdint>

// The PE headers are looked for in this many bytes at the file's start (the setup's own lie in
// its first few hundred).
constexpr int32_t kPeHeadBytes = 4096;
// The certificate table starts on a multiple of 8; the signer pads the file up to it with zeros.
constexpr int32_t kCertificateAlignment = 8;

// The security directory of `head` (the file's first headSize bytes) when it is a PE image that
// has one: the table's file offset and size, both 0 in an image that was never signed. False for
// no PE image, or one whose headers hold no security directory.
bool ReadSecurityDirectory(const uint8_t* head, int32_t headSize, uint32_t* tableOffset,
                           uint32_t* tableSize);

// The file offset of the certificate table, when `head` (the file's first headSize bytes) is a
// PE image whose security directory names a table that lies within the file's fileSize bytes;
// -1 otherwise (no PE image, no table, or a table the file does not hold).
int64_t CertificateTableStart(const uint8_t* head, int32_t headSize, int64_t fileSize);
