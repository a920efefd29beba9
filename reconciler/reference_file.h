// The reference file for a whole run. It is never written, so it is read
// and parsed once and serves every language file; its section listing is
// taken once too. Each section's key list is kept for the next language
// file while the kept lists stay small: a small reference is listed once,
// while a large one's lists and their indexes would cost more memory than
// the file itself, so the rest is listed again for each language file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "reconciler/key_list.h"

namespace kelvoran {

class ReferenceFile {
 public:
  explicit ReferenceFile(std::string path) : file_(std::move(path)) {}

  const NameList& Sections();
  // Valid until the next call.
  const KeyList& Keys(std::string_view section);
  std::string Value(std::string_view section, std::string_view key) {
    return file_.ReadValue(section, key);
  }

 private:
  ProfileFile file_;
  std::optional<NameList> sections_;
  std::map<std::string, KeyList, std::less<>> kept_;
  std::size_t kept_bytes_ = 0;
  std::optional<KeyList> listed_;  // the last list not kept
  // Of each section whose list is not kept: whether it repeats a key, found
  // once for the whole run.
  std::map<std::string, bool, std::less<>> repeats_;
};

}  // namespace kelvoran
