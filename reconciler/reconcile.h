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

// The same over a file read in parts: each section of the reference is
// reconciled in the part its operations reach, the parts' passes side by
// side, the second on a helper thread with the reference's lists `second`
// (the reference's document reached under its lock), and the change log
// tells of the sections in the reference's order, as one pass does. Where
// both parts fail, the failure of the earlier section is thrown.
void ReconcileParts(ReferenceKeys& first, ReferenceKeys& second, ProfileFile& language,
                    FileParts& parts, ChangeLog& change_log);
// The language file is opened, changed and saved through `store`.
void ReconcileFile(ProfileStore& store, ReferenceKeys& reference, const std::string& language_path,
                   ChangeLog& change_log);

}  // namespace kelvoran
