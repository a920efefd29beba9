#include "reconciler/run_driver.h"

#include "platform/platform.h"
#include "reconciler/change_log.h"
#include "reconciler/reconcile.h"

namespace kelvoran {

namespace {
constexpr std::string_view kReferenceName = "custom.lng";
const std::string kLogName = "Kelvoran.log";
}  // namespace

std::vector<std::string> ListLanguageFiles(ProfileStore& store, const std::string& program_dir) {
  std::vector<std::string> language_files;
  for (const std::string& name : store.ListEntries(program_dir, ".lng"))
    if (AsciiLower(name) != kReferenceName) language_files.push_back(program_dir + name);
  return language_files;
}

RunOutcome Run(ProfileStore& store, const std::string& ProgramDir) {
  // The directory searched is the program directory, where the names found
  // are opened and the reference lives: the working directory need not be
  // a language folder at all.
  RunOutcome outcome;
  ChangeLog& change_log = outcome.change_log;
  change_log.Prepare(store, kLogName);
  const std::vector<std::string> LanguageFiles = ListLanguageFiles(store, ProgramDir);
  ReferenceFile reference(
      store.Open(ProgramDir + std::string(kReferenceName), FileRole::kReference));
  for (const std::string& language_path : LanguageFiles)
    ReconcileFile(store, reference, language_path, change_log);
  // The change log tells of saved files only.
  store.Finish();
  change_log.Save(store, kLogName);
  // Each file's pass adds two lines of its own; any more tell of a change.
  outcome.files_changed = change_log.size() > 2 * LanguageFiles.size();
  return outcome;
}

}  // namespace kelvoran
