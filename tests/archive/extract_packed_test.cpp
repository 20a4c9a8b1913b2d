// The extraction driver over compressed and encrypted entries: the decoder's data paths, skip mode
// keeping a solid stream in step, and decryption in the packed-data path.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/checksum.h"
#include "archive/extract.h"
#include "archive_test_support.h"
#include "pack/archive_writer.h"
#include "pack/entry_compressor.h"
#include "pack/packed_encryption.h"
#include "settings/product_settings.h"
#include "tests/unpack/lz_test_stream.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTime1980 = 0x00210000;

// Text-like content with repeats inside it and across entries, so later entries match into
// earlier ones.
std::vector<uint8_t> Prose(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"window ", "archive ", "entry ", "Morvane ", "folder ",
                                       "setup ",  "packed ",  "solid ", "\r\n",      "table "};
  std::vector<uint8_t> text;
  uint32_t state = seed;
  while (text.size() < size) {
    state = state * 1664525u + 1013904223u;
    const char* word = kWords[(state >> 24) % 10];
    text.insert(text.end(), word, word + strlen(word));
  }
  text.resize(size);
  return text;
}

struct PackedRun {
  ChoicesGuard choices;
  PackedRun() {
    target = temp.path + "/target";
    archivePath = temp.path + "/setup.exe";
  }
  int Run(const std::vector<uint8_t>& bytes, const ExtractOptions* options) {
    WriteFileBytes(archivePath, bytes);
    dialog.messages.clear();
    // Windows extracts only into a folder that stands; a run that only verifies needs none, and
    // makes none.
    if (!options || !options->verifyOnly) fs::create_directory(target);
    strcpy(folder, CallerFolder(target).c_str());
    return ExtractPayload(archivePath.c_str(), folder, dialog.Policy(ProductInstallPolicy(TestChoices)), options);
  }
  TempFolder temp;
  std::string target;
  std::string archivePath;
  char folder[kMaxPath];
  RecordingDialog dialog;
};

// A solid chain in which a language file the user did not choose sits between entries that refer
// back into it: it must still be decoded, into no file, for the entries after it to come out right.
TEST(ExtractPacked, SkippedEntryKeepsTheSolidStreamInStep) {
  const std::vector<uint8_t> first = Prose(60000, 1);
  const std::vector<uint8_t> german = Prose(30000, 2);
  std::vector<uint8_t> last(german.begin(), german.begin() + 20000);  // repeats the skipped entry
  const std::vector<uint8_t> tail = Prose(20000, 3);
  last.insert(last.end(), tail.begin(), tail.end());

  ArchiveWriter w;
  BeginArchive(w);
  StreamEncoder encoder;
  InitStreamEncoder(encoder);
  const struct {
    const char* name;
    const std::vector<uint8_t>* data;
  } entries[] = {{"first.txt", &first}, {"MRVN_DE.HLP", &german}, {"last.txt", &last}};
  bool solid = false;
  for (const auto& e : entries) {
    EntryFields fields;
    fields.name = e.name;
    fields.fileTime = kTime1980;
    ASSERT_EQ(AddCompressedEntry(w, encoder, fields, e.data->data(), e.data->size(), solid, ""),
              kPackOk);
    solid = true;
  }
  EndArchive(w);

  struct Case {
    const char* name;
    bool verifyOnly;
    bool germanChosen;
  };
  const Case cases[] = {{"German skipped", false, false},
                        {"German written", false, true},
                        {"verified only", true, false}};
  for (const Case& c : cases) {
    PackedRun run;
    TestChoices.languagePacks[0].selected = c.germanChosen ? 1 : 0;
    const ExtractOptions options = {"", c.verifyOnly, nullptr, nullptr, nullptr};
    EXPECT_EQ(run.Run(w.bytes, &options), kExtractOk) << c.name;
    EXPECT_TRUE(run.dialog.messages.empty()) << c.name;
    if (c.verifyOnly) {
      EXPECT_FALSE(FileExists(run.target)) << c.name << ": nothing may be created";
      continue;
    }
    EXPECT_EQ(ReadFileBytes(run.target + "/first.txt"), first) << c.name;
    EXPECT_EQ(ReadFileBytes(run.target + "/last.txt"), last) << c.name;
    EXPECT_EQ(FileExists(run.target + "/MRVN_DE.HLP"), c.germanChosen) << c.name;
  }
}

// Encrypted entries are decrypted in the packed-data path, in 16-byte blocks whose key runs on
// across reads; without the right password an entry fails its checksum.
TEST(ExtractPacked, EncryptedEntriesNeedThePassword) {
  const char* const password = "Kv7!pass";
  const std::vector<uint8_t> packedText = Prose(50000, 4);
  const std::vector<uint8_t> storedData = PatternBytes(40001, 9);  // more than one 32 KB read

  ArchiveWriter w;
  BeginArchive(w);
  StreamEncoder encoder;
  InitStreamEncoder(encoder);
  EntryFields packedFields;
  packedFields.name = "packed.txt";
  ASSERT_EQ(AddCompressedEntry(w, encoder, packedFields, packedText.data(), packedText.size(),
                               false, password),
            kPackOk);
  // A stored entry padded to whole cipher blocks: the copy keeps the unpack size.
  std::vector<uint8_t> encrypted = storedData;
  ASSERT_EQ(EncryptPackedData(encrypted, password), kPackOk);
  ASSERT_EQ(encrypted.size() % 16, 0u);
  uint32_t table[256];
  BuildCrcTable(table);
  EntryFields storedFields;
  storedFields.name = "stored.bin";
  storedFields.flags = kFileEncrypted;
  storedFields.unpackSize = uint32_t(storedData.size());
  storedFields.fileCrc = Crc32Of(table, storedData.data(), storedData.size());
  AddEntry(w, storedFields, encrypted);
  EndArchive(w);

  struct Case {
    const char* name;
    const char* password;
    int status;
  };
  const Case cases[] = {{"right password", password, kExtractOk},
                        {"no password", "", kExtractBadChecksum},
                        {"wrong password", "Kv7!pasS", kExtractBadChecksum}};
  for (const Case& c : cases) {
    PackedRun run;
    const ExtractOptions options = {c.password, false, nullptr, nullptr, nullptr};
    EXPECT_EQ(run.Run(w.bytes, &options), c.status) << c.name;
    if (c.status == kExtractOk) {
      EXPECT_EQ(ReadFileBytes(run.target + "/packed.txt"), packedText);
      EXPECT_EQ(ReadFileBytes(run.target + "/stored.bin"), storedData);
    } else {
      ASSERT_EQ(run.dialog.messages.size(), 1u) << c.name;
      EXPECT_EQ(run.dialog.messages[0].caption, "packed.txt") << c.name;
      EXPECT_FALSE(FileExists(run.target + "/packed.txt")) << c.name;
    }
  }
}

// Entries that claim 2 GiB less one but hold a few hundred bytes: once their packed data are used
// up the decoder stops (instead of decoding on over stale input into a 2 GB file), and the entry
// fails like one whose checksum does not match: message, status 3, no file, the run ends there.
// One is a compressor's entry; the other ends on the last bit of its last literal, so that what
// it does produce matches the CRC in its header: only the decoder's failure fails it.
TEST(ExtractPacked, EntryClaimingFarMoreThanItsDataFailsWithoutDecodingStaleInput) {
  const std::vector<uint8_t> first = Prose(40000, 5);
  uint32_t table[256];
  BuildCrcTable(table);

  const std::vector<uint8_t> compressorData = Prose(1000, 6);
  std::vector<uint8_t> literalData;
  TestBitWriter literals;
  PutSparseTableBlock(literals, {{'h', 1}, {'i', 1}});  // "0" and "1"
  while (literalData.size() < 600 || literals.bitCount % 8 != 0) {
    const bool i = (literalData.size() * 7) % 5 < 2;
    PutBits(literals, i ? 1 : 0, 1);
    literalData.push_back(i ? 'i' : 'h');
  }

  for (const bool compressor : {true, false}) {
    ArchiveWriter w;
    BeginArchive(w);
    StreamEncoder encoder;
    InitStreamEncoder(encoder);
    EntryFields firstFields;
    firstFields.name = "first.txt";
    ASSERT_EQ(AddCompressedEntry(w, encoder, firstFields, first.data(), first.size(), false, ""), kPackOk);
    std::vector<uint8_t> packed = literals.bytes;
    const std::vector<uint8_t>& data = compressor ? compressorData : literalData;
    if (compressor) {
      ASSERT_EQ(CompressEntry(encoder, data.data(), data.size(), true, packed), kPackOk);
    }
    EntryFields tinyFields;
    tinyFields.name = "tiny.bin";
    tinyFields.method = kMethodBest;
    tinyFields.flags = compressor ? kFileSolid : 0;
    tinyFields.unpackSize = 0x7FFFFFFF;
    tinyFields.fileCrc = Crc32Of(table, data.data(), data.size());
    AddEntry(w, tinyFields, packed);
    AddStoredFile(w, "after.txt", Bytes("never reached\r\n"), kTime1980, 0x20);
    EndArchive(w);

    for (const bool verifyOnly : {false, true}) {
      PackedRun run;
      const ExtractOptions options = {"", verifyOnly, nullptr, nullptr, nullptr};
      const std::string what = std::string(compressor ? "compressor" : "literals") +
                               (verifyOnly ? ", verified" : ", extracted");
      EXPECT_EQ(run.Run(w.bytes, &options), kExtractBadChecksum) << what;
      ASSERT_EQ(run.dialog.messages.size(), 1u) << what;
      EXPECT_EQ(run.dialog.messages[0].caption, "tiny.bin") << what;
      EXPECT_FALSE(FileExists(run.target + "/tiny.bin")) << what;
      EXPECT_FALSE(FileExists(run.target + "/after.txt")) << what;
      EXPECT_EQ(FileExists(run.target + "/first.txt"), !verifyOnly) << what;
    }
  }
}

// An entry is written only at the size it claims. A checksum alone passes an empty file whose
// header claims bytes with the empty file's CRC (0), and bytes a match carries past the claimed
// end with a CRC taken over them; both are damage, like a checksum mismatch: message, status 3,
// no file, the run ends there. Claims the data could never meet fail before anything is made.
TEST(ExtractPacked, EntryOfAnotherSizeThanItClaimsFails) {
  uint32_t table[256];
  BuildCrcTable(table);
  // 300 bytes that the compressor makes a literal and long matches of; decoded with a claim of 2,
  // the first match carries the output past it. The CRC is taken over what the decoder makes.
  const std::vector<uint8_t> run(300, 'a');
  StreamEncoder encoder;
  InitStreamEncoder(encoder);
  std::vector<uint8_t> overshooting;
  ASSERT_EQ(CompressEntry(encoder, run.data(), run.size(), false, overshooting), kPackOk);
  DecoderRig rig;
  const MemoryEntry made = rig.Run(overshooting, 2, false);
  ASSERT_GT(made.output.size(), 2u);

  struct Case {
    const char* what;
    uint8_t method;
    uint8_t version;
    uint32_t unpackSize;
    uint32_t crc;
    std::vector<uint8_t> packed;
    int status;
  };
  const Case cases[] = {
      {"claims 1,000 bytes, version 15, no data", kMethodBest, 15, 1000, 0, {}, kExtractBadChecksum},
      {"claims 2 GiB, no data", kMethodBest, 20, 0x80000000u, 0, {}, kExtractBadChecksum},
      {"claims 4 GiB less one, no data", kMethodBest, 20, 0xFFFFFFFFu, 0, {}, kExtractBadChecksum},
      {"stored, claims 2 GiB, no data", kMethodStored, 20, 0x80000000u, 0, {}, kExtractBadChecksum},
      {"claims 2, makes more", kMethodBest, 20, 2, Crc32Of(table, made.output.data(), made.output.size()),
       overshooting, kExtractBadChecksum},
      {"claims what it makes", kMethodBest, 20, 300, Crc32Of(table, run.data(), run.size()), overshooting,
       kExtractOk},
      {"empty, version 15", kMethodBest, 15, 0, 0, {}, kExtractOk},
  };
  for (const Case& c : cases) {
    ArchiveWriter w;
    BeginArchive(w);
    EntryFields fields;
    fields.name = "claim.bin";
    fields.method = c.method;
    fields.unpackVersion = c.version;
    fields.unpackSize = c.unpackSize;
    fields.fileCrc = c.crc;
    AddEntry(w, fields, c.packed);
    AddStoredFile(w, "after.txt", Bytes("after\r\n"), kTime1980, 0x20);
    EndArchive(w);
    for (const bool verifyOnly : {false, true}) {
      PackedRun r;
      const ExtractOptions options = {"", verifyOnly, nullptr, nullptr, nullptr};
      const std::string what = std::string(c.what) + (verifyOnly ? ", verified" : ", extracted");
      EXPECT_EQ(r.Run(w.bytes, &options), c.status) << what;
      if (c.status == kExtractOk) {
        EXPECT_TRUE(r.dialog.messages.empty()) << what;
        if (!verifyOnly) {
          EXPECT_EQ(ReadFileBytes(r.target + "/claim.bin").size(), c.unpackSize) << what;
          EXPECT_TRUE(FileExists(r.target + "/after.txt")) << what;
        }
      } else {
        EXPECT_EQ(r.dialog.messages.size(), 1u) << what;
        if (!r.dialog.messages.empty()) {
          EXPECT_EQ(r.dialog.messages[0].caption, "claim.bin") << what;
        }
        EXPECT_FALSE(FileExists(r.target + "/claim.bin")) << what;
        EXPECT_FALSE(FileExists(r.target + "/after.txt")) << what;
      }
    }
  }
}

}  // namespace
