// The reference file for a whole run. It is never written, so its section
// listing and each section's key listing are taken once and serve every
// language file.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "reconciler/key_list.h"

namespace kelvoran {

class ReferenceFile {
 public:
  explicit ReferenceFile(std::string path) : file_(std::move(path)) {}

  const NameList& Sections();
  const KeyList& Keys(std::string_view section);
  std::string Value(std::string_view section, std::string_view key) {
    return file_.ReadValue(section, key);
  }

 private:
  ProfileFile file_;
  std::unique_ptr<NameList> sections_;
  std::map<std::string, KeyList, std::less<>> keys_;
};

}  // namespace kelvoran
