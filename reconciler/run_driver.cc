#include "reconciler/run_driver.h"

#include "reconciler/change_log.h"
#include "reconciler/reconcile.h"
#include "seam/paths.h"

namespace kelvoran {

namespace {
constexpr std::string_view kReferenceName = "custom.lng";
const std::string kLogName = "Kelvoran.log";
}  // namespace

std::vector<std::string> ListLanguageFiles(ProfileStore& store, const std::string& ProgramDir) {
  std::vector<std::string> LanguageFiles;
  for (const std::string& name : store.ListEntries(ProgramDir, ".lng"))
    if (AsciiLower(name) != kReferenceName) LanguageFiles.push_back(ProgramDir + name);
  return LanguageFiles;
}

void Run(ProfileStore& store, const std::string& ProgramDir) {
  // The directory searched is the program directory, where the names found
  // are opened and the reference lives: the working directory need not be
  // a language folder at all.
  store.PrepareChangeLog(kLogName);
  ChangeLog change_log;
  const std::vector<std::string> LanguageFiles = ListLanguageFiles(store, ProgramDir);
  ReferenceFile reference(
      store.Open(ProgramDir + std::string(kReferenceName), FileRole::kReference));
  for (const std::string& language_path : LanguageFiles)
    ReconcileFile(store, reference, language_path, change_log);
  // The change log tells of saved files only.
  store.Finish();
  change_log.Save(store, kLogName);
}

}  // namespace kelvoran
