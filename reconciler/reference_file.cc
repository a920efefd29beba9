#include "reconciler/reference_file.h"

#include <unordered_set>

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
    std::unordered_set<std::string_view> seen;
    seen.reserve(listed.size());
    for (const std::string_view name : listed)
      if (seen.insert(name).second) once.Append(name);
    kept_.resize(sections_->size());
    repeats_.assign(sections_->size(), -1);
  }
  return *sections_;
}

const StringList& ReferenceFile::Keys(std::size_t i) {
  if (kept_[i]) return *kept_[i];
  StringList keys(file_->ListKeys(Sections()[i]));
  std::size_t bytes = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) bytes += keys[k].size() + 20;
  if (kept_bytes_ + bytes <= kKeptBytes) {
    kept_bytes_ += bytes;
    return kept_[i].emplace(std::move(keys));
  }
  StringList& listed = listed_.emplace(std::move(keys));
  if (repeats_[i] >= 0)
    listed.RepeatsKnown(repeats_[i] == 1);
  else
    repeats_[i] = listed.AnyRepeated() ? 1 : 0;
  return listed;
}

}  // namespace kelvoran
