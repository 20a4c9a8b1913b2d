// Generated archives for the archive-level fuzz targets; see the header.
#include "fuzz/archive_inputs.h"

#include <string>

#include "pack/archive_writer.h"
#include "pack/entry_compressor.h"

namespace {

// Names that reach each rule of the extraction: plain ones, language files, the kept settings
// file and its aliases, and names Windows treats specially.
const char* const kNames[] = {
    "MRVN.EXE", "docs\\readme.txt", "docs/deep/leaf.bin", "TESSZIP.SET", ".\\TESSZIP.SET",
    "MRVN_DE.HLP", "mrvn_fr.hlp", "..\\escape.txt", "\\abs.txt", "C:\\drive.txt", "CON",
    "nul\\x", "a?b", "x.", "x ", "file.txt:stream", "bell\x07.txt", "link\\through.txt",
    "a\\\\b", "dir\\.\\f.txt",
};

std::vector<uint8_t> Text(std::mt19937& random, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = uint8_t("abcd efgh\r\n"[random() % 11]);
  return bytes;
}

}  // namespace

std::vector<uint8_t> GenerateArchive(std::mt19937& random, int index) {
  ArchiveWriter w;
  BeginArchive(w);
  StreamEncoder* encoder = new StreamEncoder();
  InitStreamEncoder(*encoder);
  bool streamStarted = false;
  const int entries = 1 + int(random() % 5);
  for (int i = 0; i < entries; i++) {
    EntryFields fields;
    fields.name = kNames[random() % (sizeof kNames / sizeof kNames[0])];
    fields.attributes = random() % 4 == 0 ? 0x21 : 0x20;
    const std::vector<uint8_t> data = Text(random, random() % 3000);
    switch (random() % 5) {
      case 0:
        AddDirectory(w, fields.name, fields.fileTime);
        break;
      case 1:
        AddStoredFile(w, fields.name, data, fields.fileTime, fields.attributes);
        break;
      case 2:
        AddBlock(w, kBlockSub, 0, {}, Text(random, random() % 40));
        break;
      default: {
        const bool solid = streamStarted && random() % 2 == 0;
        const char* const password = random() % 3 == 0 ? kFuzzPassword : "";
        AddCompressedEntry(w, *encoder, fields, data.data(), data.size(), solid, password);
        streamStarted = true;
        break;
      }
    }
  }
  delete encoder;
  EndArchive(w);
  // Damage: a few flipped bits (every other input), a cut (every third).
  if (index % 2 == 1) {
    const int flips = 1 + int(random() % 4);
    for (int i = 0; i < flips; i++) w.bytes[random() % w.bytes.size()] ^= uint8_t(1u << (random() % 8));
  }
  if (index % 3 == 2) w.bytes.resize(random() % (w.bytes.size() + 1));
  return w.bytes;
}
