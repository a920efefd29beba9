#include "reconciler/run_driver.h"

#include "reconciler/change_log.h"
#include "reconciler/parallel_passes.h"
#include "seam/failure.h"
#include "seam/file_rules.h"
#include "seam/paths.h"

namespace kelvoran {

namespace {

constexpr std::string_view kReferenceName = "custom.lng";
const std::string kLogName = "Kelvoran.log";

bool IsReference(std::string_view name) { return AsciiLower(name) == kReferenceName; }

std::vector<std::string> LanguageFilesAmong(const std::vector<std::string>& entries,
                                            const std::string& ProgramDir) {
  std::vector<std::string> LanguageFiles;
  for (const std::string& name : entries)
    if (!IsReference(name)) LanguageFiles.push_back(ProgramDir + name);
  return LanguageFiles;
}

// The reference is the folder's one entry named custom.lng in any letter
// case, as Windows would open it; a file system that tells letter case
// apart may hold two, and then which one Windows would read is not known.
std::string ReferenceAmong(const std::vector<std::string>& entries, const std::string& ProgramDir) {
  std::vector<std::string> names;
  for (const std::string& name : entries)
    if (IsReference(name)) names.push_back(name);
  if (names.size() > 1) {
    std::string listed;
    for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
    throw Failure(UnableToRead(ProgramDir + std::string(kReferenceName)),
                  "more than one file has that name in some letter case: " + listed);
  }
  return ProgramDir + (names.empty() ? std::string(kReferenceName) : names.front());
}

}  // namespace

std::vector<std::string> ListLanguageFiles(ProfileStore& store, const std::string& ProgramDir) {
  return LanguageFilesAmong(store.ListEntries(ProgramDir, ".lng"), ProgramDir);
}

RunOutcome Run(ProfileStore& store, const std::string& ProgramDir, LogKept log_kept,
               unsigned workers) {
  // The directory searched is the program directory, where the names found
  // are opened and the reference lives: the working directory need not be
  // a language folder at all.
  store.PrepareChangeLog(kLogName);
  RunOutcome outcome;
  ChangeLog& change_log = outcome.change_log;
  if (log_kept == LogKept::kInStore) change_log = ChangeLog(store, kLogName);
  const std::vector<std::string> entries = store.ListEntries(ProgramDir, ".lng");
  const std::vector<std::string> LanguageFiles = LanguageFilesAmong(entries, ProgramDir);
  // Without a language file the reference is never needed, nor read.
  if (!LanguageFiles.empty()) {
    const std::string reference_path = ReferenceAmong(entries, ProgramDir);
    ReferenceFile reference(store.Open(reference_path, FileRole::kReference));
    ReconcileTogether(store, reference, store.FileSize(reference_path), LanguageFiles, change_log,
                      workers);
  }
  // The change log tells of saved files only.
  store.Finish();
  change_log.Save(store, kLogName);
  // Each file's pass adds two lines of its own; any more tell of a change.
  outcome.files_changed = change_log.size() > 2 * LanguageFiles.size();
  return outcome;
}

}  // namespace kelvoran
