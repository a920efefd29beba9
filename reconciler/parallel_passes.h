// File passes that run together: up to a given number of language files
// are reconciled at once, each on a helper thread, as many as the run's
// memory allows, while the run's own thread puts their saves and their
// parts of the change log in place strictly in the files' order. The
// first failure in that order is the one thrown, under its own file's
// name: every file before it is saved, and it and every file after it
// stay as they were, their new texts dropped unnamed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reconciler/change_log.h"
#include "reconciler/reference_file.h"
#include "seam/profile_store.h"

namespace kelvoran {

// Where the store does not let passes run together
// (ProfileStore::PassesRunTogether), one worker or one file is asked for,
// the memory lets only one pass run at a time, or no helper thread can be
// started, the files are reconciled one after the other on the caller's
// thread. `reference_size` is the reference's size in bytes (ProfileStore::
// FileSize), for what the passes may add from it.
void ReconcileTogether(ProfileStore& store, ReferenceFile& reference, std::uint64_t reference_size,
                       const std::vector<std::string>& language_files, ChangeLog& change_log,
                       unsigned workers);

}  // namespace kelvoran
