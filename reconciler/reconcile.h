// Bringing one language file into line with the reference file, section by
// section of the reference: missing keys are written with the reference
// value in double quotation marks, surplus keys deleted, each change logged
// after it was made.
#pragma once

#include <string>

#include "reconciler/change_log.h"
#include "reconciler/reference_file.h"
#include "seam/profile_store.h"

namespace kelvoran {

// The pass over one opened language file, its two header lines first; the
// file is not saved.
void ReconcilePass(ReferenceKeys& reference, ProfileFile& language, ChangeLog& change_log);

// The language file is opened, changed and saved through `store`.
void ReconcileFile(ProfileStore& store, ReferenceKeys& reference, const std::string& language_path,
                   ChangeLog& change_log);

}  // namespace kelvoran
