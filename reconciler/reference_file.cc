#include "reconciler/reference_file.h"

#include <cstdint>
#include <functional>

namespace kelvoran {

namespace {
// What the kept lists may take, counting for each key its length and 20
// bytes more: about what its view and its share of an index take.
constexpr std::size_t kKeptBytes = 1 << 20;
}  // namespace

const NameList& ReferenceFile::Sections() {
  if (!sections_) {
    // The names may lie in the listing's own text: it is kept, and the
    // list of names once views it.
    const NameList& listed = listing_.emplace(file_->ListSections());
    NameList& once = sections_.emplace(listed.form());
    // The places of the names taken, by hash: four bytes a slot, at most
    // half of them used, as a reference may hold a million sections.
    std::size_t slots = 2;
    while (slots < 2 * listed.size()) slots *= 2;
    constexpr std::uint32_t kFree = UINT32_MAX;
    std::vector<std::uint32_t> taken(slots, kFree);
    const std::hash<std::string_view> hash;
    for (std::uint32_t i = 0; i < listed.size(); ++i) {
      std::size_t slot = hash(listed[i]) & (slots - 1);
      while (taken[slot] != kFree && listed[taken[slot]] != listed[i])
        slot = (slot + 1) & (slots - 1);
      if (taken[slot] != kFree) continue;
      taken[slot] = i;
      once.Append(listed[i]);
    }
    repeats_.assign(sections_->size(), -1);
  }
  return *sections_;
}

const StringList& ReferenceFile::Keys(std::size_t i) {
  if (const auto kept = kept_.find(i); kept != kept_.end()) return kept->second;
  StringList keys(file_->ListKeys(Text(Sections()[i], Sections().form())));
  std::size_t bytes = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) bytes += keys[k].size() + 20;
  if (kept_bytes_ + bytes <= kKeptBytes) {
    kept_bytes_ += bytes;
    return kept_.emplace(i, std::move(keys)).first->second;
  }
  StringList& listed = listed_.emplace(std::move(keys));
  if (repeats_[i] >= 0)
    listed.RepeatsKnown(repeats_[i] == 1);
  else
    repeats_[i] = listed.AnyRepeated() ? 1 : 0;
  return listed;
}

}  // namespace kelvoran
