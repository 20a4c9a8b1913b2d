// Deciding what one entry becomes, before anything is made for it: whether its name may be used at
// all, and what the caller's install policy says of it (the kept settings file, a language pack).
//
// Nothing from the file is trusted. An entry name that Windows would treat specially (and with it
// any name that would leave the target folder), or that does not fit the path buffer with the
// folder, is refused before its path is used for anything. A refused entry, like one of a version
// that cannot be decoded, is decided kActionSkip with a failed status: it still passes through
// production into no file, as every entry does, and its failure then ends the run.
#include <cstdint>
#include <cstring>

#include "archive/entry_names.h"
#include "archive/entry_plan.h"
#include "archive/entry_steps.h"
#include "archive/extract.h"
#include "platform/name_case.h"
#include "settings/paths.h"

namespace {

constexpr uint8_t kLowestUnpackVersion = 13;
constexpr int kRefused = -1;    // a link or reparse point on the way to the entry's path
constexpr int kInTheWay = -2;   // what stands at the kept settings file's path is no file

bool VersionSupported(const FileHeader& f) {
  return f.unpackVersion >= kLowestUnpackVersion && f.unpackVersion <= kUnpackVersion20;
}

// A name is used only when Windows would create it as the plain file or folder it reads as. The
// rule also keeps every name inside the target folder: an empty part (a leading separator), a ':'
// (a drive) and a part ending in a dot ("..") are all refused by it. The entry's path, and the
// temporary file written beside it, must fit one path buffer: the rule the build checks too.
bool NameUsable(const ExtractionContext& ctx, char targetPath[kMaxPath]) {
  return CheckWindowsName(ctx.entryName) == kNamePlain &&
         EntryPathFits(strlen(ctx.targetFolder), ctx.entryName) &&
         JoinTexts(targetPath, ctx.targetFolder, ctx.entryName);
}

// The kept settings file, named as Windows matches names: without regard to letter case, so that
// "tesszip.set" is the user's TESSZIP.SET too.
bool IsKeptSettingsFile(const InstallPolicy& policy, const char* name) {
  return policy.keptSettingsFile != nullptr && SameNameIgnoringCase(name, policy.keptSettingsFile);
}

// The language row that claims a language file (the prefix, a pack suffix and a '.' right after
// it): the first row that matches; null for any other name.
const LanguagePack* LanguagePackOf(const InstallPolicy& policy, const char* name) {
  const LanguagePack* const rows = policy.languagePacks;
  if (rows == nullptr || policy.filePrefix == nullptr) return nullptr;
  const size_t prefixLength = strlen(policy.filePrefix);
  const size_t suffixLength = rows[0].suffix ? strlen(rows[0].suffix) : 0;
  const size_t dotIndex = prefixLength + suffixLength;
  if (strlen(name) <= dotIndex || name[dotIndex] != '.') return nullptr;
  if (!SameLettersIgnoringCase(name, policy.filePrefix, prefixLength)) return nullptr;

  for (const LanguagePack* row = rows; row->suffix != nullptr; row++) {
    const bool matches =
        IsOtherLanguagesPack(*row) ? name[prefixLength] == '_'
                                   : SameLettersIgnoringCase(name + prefixLength, row->suffix, suffixLength);
    if (matches) return row;
  }
  return nullptr;
}

// Whether a letter-case rule claims the name: the kept settings file, or a language file.
bool CaseRuleClaims(const InstallPolicy& policy, const char* name) {
  return IsKeptSettingsFile(policy, name) || LanguagePackOf(policy, name) != nullptr;
}

struct TargetListing {
  ExtractionContext* ctx;
};

void TakeTargetName(void* user, const char* leaf) {
  ExtractionContext& ctx = *static_cast<TargetListing*>(user)->ctx;
  if (CaseRuleClaims(*ctx.policy, leaf)) AddName(ctx.targetNames, leaf, kMatchAnyCase);
}

// The names in the target folder that a letter-case rule claims, read once per run: each entry
// then looks its cases up in the set, never in the whole folder again. Windows finds a name in
// any case by itself; the set makes a file system that tells cases apart find them as well.
NameSet& TargetNames(ExtractionContext& ctx) {
  if (!ctx.targetListed) {
    ctx.targetListed = 1;
    TargetListing listing = {&ctx};
    PlatformListEntryFolder(ctx.targetFolder, ctx.entryName, TakeTargetName, &listing);
  }
  return ctx.targetNames;
}

// The kept settings file as it stands in the target folder, in any case: the first in byte order
// of the names found there (so that the answer does not depend on the listing's order), else the
// entry's own name.
void FindKeptFile(ExtractionContext& ctx, char kept[kMaxPath]) {
  strcpy(kept, ctx.entryName);
  const NameSet& names = TargetNames(ctx);
  const char* best = nullptr;
  uint32_t cursor = 0;
  while (const char* found = NextMatch(names, ctx.entryName, kMatchAnyCase, &cursor)) {
    if (best == nullptr || strcmp(found, best) < 0) best = found;
  }
  if (best != nullptr) strcpy(kept, best);  // same length: only the case differs
}

// Deletes the entry's file in every case it stands in; kRefused for a link on the way.
int DeleteInAnyCase(ExtractionContext& ctx) {
  if (PlatformDeleteEntry(ctx.targetFolder, ctx.entryName) == kEntryOpLinked) return kRefused;
  if (kPlatformFindsAnyCase) return kActionSkip;
  NameSet& names = TargetNames(ctx);
  uint32_t cursor = 0;
  while (const char* found = NextMatch(names, ctx.entryName, kMatchAnyCase, &cursor)) {
    if (PlatformDeleteEntry(ctx.targetFolder, found) == kEntryOpLinked) return kRefused;
    RemoveFound(names, found);
  }
  return kActionSkip;
}

// What the policy makes of a usable entry. The kept settings file is written only where nothing
// stands yet, in any letter case (`kept` receives the name of the file found there, for its
// stamp); what stands there must be a file, anything else is in the way. A language file follows
// its row: a pack the user did not choose is not written, and a copy left by an earlier install is
// deleted, in any case. Every other name is written. The rules also go by the name that what
// stands at the path has (Windows may reach a file through its short alias), so that
// TESSZI~1.SET is the user's TESSZIP.SET too.
int SelectEntry(ExtractionContext& ctx, char kept[kMaxPath]) {
  const char* const name = ctx.entryName;
  char standing[kMaxPath];
  PlatformStandingName(ctx.targetFolder, name, standing);
  if (IsKeptSettingsFile(*ctx.policy, name) || IsKeptSettingsFile(*ctx.policy, standing)) {
    if (kPlatformFindsAnyCase) {
      strcpy(kept, name);
    } else {
      FindKeptFile(ctx, kept);
    }
    char found[kMaxPath];
    int probe = PlatformProbeEntry(ctx.targetFolder, kept, found);
    // Gone since the listing: then what counts is whether the entry's own name stands.
    if (probe == kEntryOpMissing && strcmp(kept, name) != 0) {
      strcpy(kept, name);
      probe = PlatformProbeEntry(ctx.targetFolder, kept, found);
    }
    if (probe == kEntryOpLinked) return kRefused;
    if (probe == kEntryOpNotAFile) return kInTheWay;
    return probe == kEntryOpMissing ? kActionWrite : kActionKeep;
  }
  const LanguagePack* row = LanguagePackOf(*ctx.policy, name);
  if (row == nullptr) row = LanguagePackOf(*ctx.policy, standing);
  if (row == nullptr || row->selected != 0) return kActionWrite;
  // A failure to delete is ignored; a link on the way refuses the entry.
  return DeleteInAnyCase(ctx);
}

}  // namespace

bool ClaimedSizesPossible(const FileHeader& f, bool decrypted) {
  if (f.unpackSize > uint32_t(INT32_MAX)) return false;
  if (f.method != kMethodStored) return f.unpackVersion > kHighestDecodedOnlyVersion || f.unpackSize == 0;
  const uint64_t needed =
      decrypted ? (uint64_t(f.unpackSize) + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize
                : uint64_t(f.unpackSize);
  return f.packSize >= needed;
}

void NoteWrittenName(ExtractionContext& ctx, const char* name) {
  if (!kPlatformFindsAnyCase && ctx.targetListed && CaseRuleClaims(*ctx.policy, name)) {
    uint32_t cursor = 0;
    const NameSet& names = ctx.targetNames;
    while (const char* found = NextMatch(names, name, kMatchAnyCase, &cursor)) {
      if (strcmp(found, name) == 0) return;
    }
    AddName(ctx.targetNames, name, kMatchAnyCase);
  }
}

void DecideEntry(ExtractionContext& ctx, EntryDecision& decision) {
  decision.status = kExtractOk;
  // A verifying run checks every entry it could extract, with no file behind it, and selects none.
  decision.action = ctx.verifyOnly ? kActionCheck : kActionSkip;
  if (!NameUsable(ctx, decision.targetPath)) {
    // Refused before the path is probed, deleted, created or opened.
    NoteCause(ctx, kCauseRefusedName);
    ReportEntryError(ctx, ctx.entryName);
    decision.status = kExtractFailed;
  } else if (!ctx.verifyOnly) {
    // Every folder the run comes to is rid of dead runs' leftovers, whatever it does there.
    if ((ctx.fileHeader.attributes & (kAttributeVolumeLabel | kAttributeDirectory)) == 0) {
      RemoveLeftoversOnce(ctx);
    }
    const int selected = SelectEntry(ctx, decision.kept);
    if (selected == kRefused || selected == kInTheWay) {
      NoteCause(ctx, selected == kRefused ? kCauseLinkOnTheWay : kCauseNotAFileInTheWay);
      ReportEntryError(ctx, decision.targetPath);
      decision.status = kExtractFailed;
    } else {
      decision.action = selected;
    }
  }
  if (!VersionSupported(ctx.fileHeader)) {
    NoteCause(ctx, kCauseUnsupported);
    decision.status = kExtractFailed;
  }
  if (decision.status != kExtractOk) decision.action = kActionSkip;
}

int32_t PlanEntry(const InstallPolicy& policy, const ExtractionContext& ctx,
                  const LanguagePack** pack) {
  const FileHeader& f = ctx.fileHeader;
  *pack = nullptr;
  if (f.attributes & kAttributeVolumeLabel) return kPlanRefused;
  if (CheckWindowsName(ctx.entryName) != kNamePlain) return kPlanRefused;
  if (!VersionSupported(f)) return kPlanRefused;
  if (f.attributes & kAttributeDirectory) return kPlanFolder;
  // The setup decrypts every encrypted entry of version 20: a build gives its password to both.
  const bool decrypted = (f.flags & kFileEncrypted) && f.unpackVersion >= kUnpackVersion20;
  if (!ClaimedSizesPossible(f, decrypted)) return kPlanRefused;
  if (IsKeptSettingsFile(policy, ctx.entryName)) return kPlanUnlessPresent;
  *pack = LanguagePackOf(policy, ctx.entryName);
  return *pack != nullptr ? kPlanWithPack : kPlanWrite;
}
