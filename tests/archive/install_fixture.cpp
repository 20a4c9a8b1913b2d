// The extraction fixture (see install_fixture.h).
#include "install_fixture.h"

#include <cstring>
#include <filesystem>

#include "pack/archive_writer.h"
#include "settings/product_settings.h"

// Prepares an empty target folder beside the path of the setup file; each run then writes archive
// bytes there and extracts them into that folder.
Install::Install() {
  target = temp.path + "/target";
  std::filesystem::create_directory(target);
  archivePath = temp.path + "/setup.exe";
}

// The policy is built from TestChoices on each call, so choices a test changes after construction
// still count.
int Install::Run(const std::vector<uint8_t>& bytes, const ExtractOptions* options, const InstallPolicy* policy) {
  WriteFileBytes(archivePath, bytes);
  dialog.messages.clear();
  dialog.labels.clear();
  strcpy(folder, CallerFolder(target).c_str());
  const InstallPolicy product = ProductInstallPolicy(TestChoices);
  return ExtractPayload(archivePath.c_str(), folder, policy ? *policy : dialog.Policy(product), options);
}

// Entries keep the order of the list, repeated names included; the bytes are taken only after
// EndArchive.
std::vector<uint8_t> StoredArchive(const std::vector<StoredFile>& files) {
  ArchiveWriter w;
  BeginArchive(w);
  for (const StoredFile& f : files) AddStoredFile(w, f.name, Bytes(f.content), kTime1980, 0x20);
  EndArchive(w);
  return w.bytes;
}
