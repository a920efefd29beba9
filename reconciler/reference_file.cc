#include "reconciler/reference_file.h"

namespace kelvoran {

namespace {
// What the kept lists may take, counting for each key its length and 20
// bytes more: about what its view and its share of an index take.
constexpr std::size_t kKeptBytes = 1 << 20;
}  // namespace

const NameList& ReferenceFile::Sections() {
  if (!sections_) {
    sections_.emplace(file_->ListSections());
    kept_.resize(sections_->size());
    repeats_.assign(sections_->size(), -1);
  }
  return *sections_;
}

const StringList& ReferenceFile::Keys(std::size_t i) {
  if (kept_[i]) return *kept_[i];
  StringList keys(file_->ListKeys(Text(Sections()[i], Sections().form())));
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
