// The reference file for a whole run. It is never written, so it is read
// and parsed once and serves every language file; its section listing is
// taken once too. Each section's key list is kept for the next language
// file while the kept lists stay small: a small reference is listed once,
// while a large one's lists and their indexes would cost more memory than
// the file itself, so the rest is listed again for each language file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "seam/profile_store.h"
#include "seam/string_list.h"

namespace kelvoran {

class ReferenceFile {
 public:
  explicit ReferenceFile(std::unique_ptr<ProfileFile> file) : file_(std::move(file)) {}

  // The reference's section names in file order, each spelling once.
  const NameList& Sections();
  // The keys of Sections()[i]; valid until the next call.
  const StringList& Keys(std::size_t i);
  // In the form of the reference's names.
  std::string Value(Text section, Text key) { return file_->ReadValue(section, key); }

 private:
  std::unique_ptr<ProfileFile> file_;
  std::optional<NameList> listing_, sections_;
  // By place in Sections(): the kept lists, and of each section whose list
  // is not kept, whether it repeats a key (-1: not known yet), found once
  // for the whole run.
  std::unordered_map<std::size_t, StringList> kept_;
  std::vector<signed char> repeats_;
  std::size_t kept_bytes_ = 0;
  std::optional<StringList> listed_;  // the last list not kept
  std::size_t listed_place_ = 0;      // the place of its section
};

}  // namespace kelvoran
