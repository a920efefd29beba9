// The whole run: find the language files in the program directory,
// reconcile each with the reference file there, and save the change log in
// the working directory.
#pragma once

#include <string>
#include <vector>

#include "reconciler/change_log.h"
#include "seam/profile_store.h"

namespace kelvoran {

// The full names (`ProgramDir` + name) of the language files in
// `ProgramDir`, in the order the directory search gives them; the
// reference file, in any letter case, is not among them.
std::vector<std::string> ListLanguageFiles(ProfileStore& store, const std::string& ProgramDir);

// What a complete run did, or, on a store that rehearses its saves, would
// do: its change log, and whether any language file changes.
struct RunOutcome {
  ChangeLog change_log;
  bool files_changed = false;
};

// Where the run's change log grows: in the store's new log file, so that a
// long one is never held whole, or in memory, where a preview shows it.
enum class LogKept { kInStore, kInMemory };

// `ProgramDir` is the executable's directory, separator included. Every
// file is reached through `store`; a failure is thrown as it happens, and
// the store then holds what the entry point needs to report it. Up to
// `workers` file passes run together where the store lets them
// (parallel_passes.h); with one, the files are reconciled one after the
// other on the caller's thread.
RunOutcome Run(ProfileStore& store, const std::string& ProgramDir,
               LogKept log_kept = LogKept::kInStore, unsigned workers = 1);

}  // namespace kelvoran
