// Bringing one language file into line with the reference file, section by
// section of the reference: missing keys are written with the reference
// value in double quotation marks, surplus keys deleted, each change logged
// after it was made.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reconciler/change_log.h"
#include "reconciler/key_list.h"

namespace kelvoran {

// The reference file for a whole run. It is never written, so its section
// listing and each section's key listing are taken once and serve every
// language file.
class ReferenceFile {
 public:
  explicit ReferenceFile(std::string path) : file_(std::move(path)) {}

  const std::vector<std::string>& Sections();
  const KeyList& Keys(const std::string& section);
  std::string Value(const std::string& section, std::string_view key) {
    return file_.ReadValue(section, key);
  }

 private:
  ProfileFile file_;
  std::unique_ptr<std::vector<std::string>> sections_;
  std::map<std::string, KeyList, std::less<>> keys_;
};

void ReconcileFile(ReferenceFile& reference, const std::string& language_path,
                   ChangeLog& change_log);

}  // namespace kelvoran
