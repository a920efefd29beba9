#include "reconciler/run_driver.h"

#include <exception>

#include "platform/platform.h"
#include "reconciler/change_log.h"
#include "reconciler/reconcile.h"

namespace kelvoran {

namespace {
constexpr std::string_view kReferenceName = "custom.lng";

// A failure ends the run, but a language file saved before it stays saved.
struct SavesFinishedOnFailure {
  ~SavesFinishedOnFailure() {
    if (std::uncaught_exceptions() > 0) FinishSavesAfterFailure();
  }
};
}  // namespace

std::vector<std::string> ListLanguageFiles(const std::string& program_dir) {
  std::vector<std::string> language_files;
  for (const std::string& name : ListEntriesWithExtension(program_dir, ".lng"))
    if (AsciiLower(name) != kReferenceName) language_files.push_back(program_dir + name);
  return language_files;
}

void Run(const char* argv0) {
  PrepareProcess();
  // The directory searched is the program directory, where the names found
  // are opened and the reference lives: the working directory need not be
  // a language folder at all.
  const std::string ProgramDir(DirectoryPart(ExecutablePath(argv0)));
  ChangeLog change_log;
  const std::vector<std::string> LanguageFiles = ListLanguageFiles(ProgramDir);
  ReferenceFile reference(ProgramDir + std::string(kReferenceName));
  {
    const SavesFinishedOnFailure guard;
    for (const std::string& language_path : LanguageFiles)
      ReconcileFile(reference, language_path, change_log);
    FinishSaves();
  }
  change_log.Save("Kelvoran.log");
}

}  // namespace kelvoran
