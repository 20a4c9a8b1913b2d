// A setup signed after its build: the certificate table named by the PE header's security
// directory bounds the archive, so that a payload without an end block still ends cleanly. The
// PE headers are made by hand here, field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/extract.h"
#include "archive/pe_signature.h"
#include "archive_test_support.h"
#include "pack/archive_writer.h"
#include "settings/product_settings.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPeAt = 0x80;  // e_lfanew, as the cross-compiler lays it out

void PutLe(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; i++) bytes[at + i] = uint8_t(value >> (8 * i));
}

// The headers of a PE image of `size` bytes whose security directory holds the given entry.
struct PeFields {
  bool pe64 = false;
  uint32_t tableOffset = 0;
  uint32_t tableSize = 0;
  uint32_t directories = 16;  // NumberOfRvaAndSizes
  int optionalSizeCut = 0;    // bytes taken off SizeOfOptionalHeader
};
std::vector<uint8_t> PeImage(const PeFields& f, size_t size = 1024) {
  std::vector<uint8_t> image(size, 0);
  image[0] = 'M';
  image[1] = 'Z';
  PutLe(image, 0x3C, kPeAt, 4);                                 // e_lfanew
  memcpy(&image[kPeAt], "PE\0\0", 4);                           // signature
  const size_t fileHeader = kPeAt + 4;
  PutLe(image, fileHeader + 0, f.pe64 ? 0x8664 : 0x14C, 2);     // Machine
  const uint32_t optionalSize = (f.pe64 ? 240 : 224) - f.optionalSizeCut;
  PutLe(image, fileHeader + 16, optionalSize, 2);               // SizeOfOptionalHeader
  const size_t optional = fileHeader + 20;
  PutLe(image, optional, f.pe64 ? 0x20B : 0x10B, 2);            // Magic
  const size_t count = optional + (f.pe64 ? 108 : 92);
  PutLe(image, count, f.directories, 4);                        // NumberOfRvaAndSizes
  const size_t security = count + 4 + 4 * 8;                    // the fifth directory
  PutLe(image, security, f.tableOffset, 4);                     // file offset of the table
  PutLe(image, security + 4, f.tableSize, 4);                   // its size
  return image;
}

TEST(PeSignature, FindsTheCertificateTableOfAnImage) {
  const int64_t fileSize = 9000;
  struct Case {
    const char* what;
    PeFields fields;
    int64_t expected;
  };
  const Case cases[] = {
      {"32-bit image", {false, 8000, 1000}, 8000},
      {"64-bit image", {true, 8000, 1000}, 8000},
      {"table in front of data that follow it", {false, 4000, 1000}, 4000},
      {"no table", {false, 0, 0}, -1},
      {"table the file does not hold", {false, 8000, 1001}, -1},
      {"too few directories", {false, 8000, 1000, 4}, -1},
      {"optional header without the directory", {true, 8000, 1000, 16, 96}, -1},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> image = PeImage(c.fields);
    EXPECT_EQ(CertificateTableStart(image.data(), int32_t(image.size()), fileSize), c.expected)
        << c.what;
  }

  // Damaged or cut headers are no image: every field is read only where it lies in the bytes.
  const std::vector<uint8_t> good = PeImage({false, 8000, 1000});
  std::vector<uint8_t> noMz = good, noPe = good, far = good, badMagic = good;
  noMz[0] = 'N';
  noPe[kPeAt + 1] = 'F';
  PutLe(far, 0x3C, 0xFFFFFFF0u, 4);
  PutLe(badMagic, kPeAt + 24, 0x107, 2);
  for (const auto& image : {noMz, noPe, far, badMagic}) {
    EXPECT_EQ(CertificateTableStart(image.data(), int32_t(image.size()), fileSize), -1);
  }
  for (const int32_t cut : {0, 63, int32_t(kPeAt) + 24, int32_t(kPeAt) + 24 + 100}) {
    EXPECT_EQ(CertificateTableStart(good.data(), cut, fileSize), -1) << cut;
  }
}

// stub + archive + padding + certificate table, the table named in the stub's header.
std::vector<uint8_t> SignedSetup(bool endBlock, size_t paddingTo, uint8_t paddingByte = 0) {
  const size_t stubSize = 1024;
  ArchiveWriter w;
  // The second entry's length is chosen so that the archive does not end on the alignment: there
  // is padding to pad.
  for (std::string second = "second entry";; second += '.') {
    w = ArchiveWriter();
    BeginArchive(w);
    AddStoredFile(w, "FIRST.TXT", Bytes("first"), 0x00210000, 0x20);
    AddStoredFile(w, "SECOND.TXT", Bytes(second), 0x00210000, 0x20);
    if (endBlock) EndArchive(w);
    if ((stubSize + w.bytes.size()) % 8 == 5) break;
  }
  size_t tableOffset = stubSize + w.bytes.size();
  const size_t padding = (paddingTo - tableOffset % paddingTo) % paddingTo;
  tableOffset += padding;
  const std::vector<uint8_t> table = Bytes("\x40\x05\x00\x00\x00\x02\x02\x00 certificates");
  std::vector<uint8_t> setup = PeImage({false, uint32_t(tableOffset), uint32_t(table.size())});
  setup.insert(setup.end(), w.bytes.begin(), w.bytes.end());
  setup.insert(setup.end(), padding, paddingByte);
  setup.insert(setup.end(), table.begin(), table.end());
  return setup;
}

TEST(PeSignature, CertificateTableEndsTheArchive) {
  struct Case {
    const char* what;
    bool endBlock;
    size_t paddingTo;  // the table's alignment; 1: no padding
    uint8_t paddingByte;
    int status;
  };
  const Case cases[] = {
      {"no end block, the table right behind", false, 1, 0, kExtractOk},
      {"no end block, padded to the table's alignment", false, 8, 0, kExtractOk},
      {"with the end block", true, 8, 0, kExtractOk},
      {"padding that is not the signer's", false, 8, 0x55, kExtractNoArchive},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> setup = SignedSetup(c.endBlock, c.paddingTo, c.paddingByte);
    ChoicesGuard choices;
    TempFolder temp;
    RecordingDialog dialog;
    const std::string archive = temp.path + "/setup.exe";
    ASSERT_TRUE(WriteFileBytes(archive, setup));
    char folder[kMaxPath];
    fs::create_directory(temp.path + "/target");  // Windows extracts only into a folder that stands
    strcpy(folder, CallerFolder(temp.path + "/target").c_str());
    EXPECT_EQ(ExtractPayload(archive.c_str(), folder, dialog.Policy(ProductInstallPolicy(TestChoices))), c.status) << c.what;
    // Damage shows after the last entry: the entries before it stay, as always.
    EXPECT_TRUE(FileExists(temp.path + "/target/SECOND.TXT")) << c.what;
  }
  // Without the header's directory entry the same bytes behind the archive are damage.
  std::vector<uint8_t> unsigned_ = SignedSetup(false, 8);
  PutLe(unsigned_, kPeAt + 24 + 96 + 32, 0, 4);  // the table's offset
  PutLe(unsigned_, kPeAt + 24 + 96 + 36, 0, 4);  // and size
  ChoicesGuard choices;
  TempFolder temp;
  RecordingDialog dialog;
  const std::string archive = temp.path + "/setup.exe";
  ASSERT_TRUE(WriteFileBytes(archive, unsigned_));
  char folder[kMaxPath];
  fs::create_directory(temp.path + "/target");  // Windows extracts only into a folder that stands
    strcpy(folder, CallerFolder(temp.path + "/target").c_str());
  EXPECT_EQ(ExtractPayload(archive.c_str(), folder, dialog.Policy(ProductInstallPolicy(TestChoices))), kExtractNoArchive);
}

// A stub whose security directory names bytes inside the payload: the walk must not end there
// as if the archive were whole. Three entries and the end block behind a 1024-byte stub; the
// table is said to begin at one of the blocks, or inside one.
TEST(PeSignature, TableInsideThePayloadIsDamage) {
  const size_t stubSize = 1024;
  ArchiveWriter w;
  BeginArchive(w);
  AddStoredFile(w, "FIRST.TXT", Bytes("first"), 0x00210000, 0x20);
  const size_t second = stubSize + w.bytes.size();
  AddStoredFile(w, "SECOND.TXT", Bytes("second"), 0x00210000, 0x20);
  AddStoredFile(w, "THIRD.TXT", Bytes("third"), 0x00210000, 0x20);
  const size_t endBlock = stubSize + w.bytes.size();
  struct Case {
    const char* what;
    bool withEndBlock;
    size_t tableAt;
    int damage;
    bool allInstalled;  // the entries before the table install, as before any damage
  };
  const Case cases[] = {
      {"at the second entry, the end block behind", true, second, kDamageTableInPayload, false},
      {"at the second entry, no end block", false, second, kDamageTableInPayload, false},
      {"at the end block", true, endBlock, kDamageTableInPayload, true},
      {"inside the second entry", true, second + 20, kDamagePastEnd, false},
  };
  for (const Case& c : cases) {
    ArchiveWriter archive = w;
    if (c.withEndBlock) EndArchive(archive);
    const size_t fileSize = stubSize + archive.bytes.size();
    std::vector<uint8_t> setup =
        PeImage({false, uint32_t(c.tableAt), uint32_t(fileSize - c.tableAt)}, stubSize);
    setup.insert(setup.end(), archive.bytes.begin(), archive.bytes.end());
    ChoicesGuard choices;
    TempFolder temp;
    RecordingDialog dialog;
    const std::string path = temp.path + "/setup.exe";
    ASSERT_TRUE(WriteFileBytes(path, setup));
    char folder[kMaxPath];
    fs::create_directory(temp.path + "/target");  // Windows extracts only into a folder that stands
    strcpy(folder, CallerFolder(temp.path + "/target").c_str());
    ExtractFailure failure = {};
    const ExtractOptions options = {nullptr, false, &failure, nullptr, nullptr};
    EXPECT_EQ(ExtractPayload(path.c_str(), folder, dialog.Policy(ProductInstallPolicy(TestChoices)), &options),
              kExtractNoArchive)
        << c.what;
    EXPECT_EQ(failure.walkState, kWalkDamaged) << c.what;
    EXPECT_EQ(failure.walkDamage, c.damage) << c.what;
    EXPECT_TRUE(FileExists(temp.path + "/target/FIRST.TXT")) << c.what;
    EXPECT_EQ(FileExists(temp.path + "/target/SECOND.TXT"), c.allInstalled) << c.what;
    EXPECT_EQ(FileExists(temp.path + "/target/THIRD.TXT"), c.allInstalled) << c.what;
  }
}

}  // namespace
