// Lookups by folded Unicode text (text/unicode_fold.h), for names that must be
// compared so: wherever a file with a byte-order mark takes part. A
// document builds one for its sections, or for a section's keys, at the
// first such lookup there; an 8-bit file whose names are only ever compared
// with names from 8-bit files never builds one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvoran {

class UnicodeIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // The first id, in file order, of a name of that folded text.
  std::uint32_t First(const std::string& folded) const {
    const auto found = ids_.find(folded);
    return found == ids_.end() || found->second.empty() ? kNone : found->second.front();
  }
  // `id` comes after every id added so far with the same folded text, as a
  // new section or entry comes after those of the file.
  void Add(std::string folded, std::uint32_t id) { ids_[std::move(folded)].push_back(id); }
  void Remove(const std::string& folded, std::uint32_t id) {
    const auto found = ids_.find(folded);
    if (found == ids_.end()) return;
    std::vector<std::uint32_t>& ids = found->second;
    ids.erase(std::find(ids.begin(), ids.end(), id));
  }

 private:
  std::unordered_map<std::string, std::vector<std::uint32_t>> ids_;
};

}  // namespace kelvoran
