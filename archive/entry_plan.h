// What a run would do with the walk's current entry, as far as the entry alone decides it (the
// target folder decides the rest): for a host tool that walks the archive itself
// (archive/archive_reader.h) and shows the plan without running it. The extraction decides with
// the same rules (entry_decision.cpp).
#pragma once

#include <cstdint>

#include "archive/extraction_context.h"
#include "settings/install_policy.h"

enum EntryPlan : int32_t {
  kPlanWrite = 0,          // written
  kPlanUnlessPresent = 1,  // the kept settings file: written only where none stands yet
  kPlanWithPack = 2,       // a language file: written when its pack (*pack) is chosen
  kPlanFolder = 3,         // a folder: made as the files in it are written
  kPlanRefused = 4,        // never written: a name the setup refuses, a volume label, a version it
                           // cannot decode
};
int32_t PlanEntry(const InstallPolicy& policy, const ExtractionContext& ctx,
                  const LanguagePack** pack);
