#include "reconciler/reference_file.h"

namespace kelvoran {

namespace {
// What the kept lists may take, counting each key's bytes and, for its end
// and its share of an index, 20 more.
constexpr std::size_t kKeptBytes = 1 << 20;
}  // namespace

const NameList& ReferenceFile::Sections() {
  if (!sections_) sections_.emplace(file_.ListSections());
  return *sections_;
}

const KeyList& ReferenceFile::Keys(std::string_view section) {
  if (const auto kept = kept_.find(section); kept != kept_.end()) return kept->second;
  KeyList keys(file_.ListKeys(section));
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) bytes += keys[i].size() + 20;
  if (kept_bytes_ + bytes <= kKeptBytes) {
    kept_bytes_ += bytes;
    return kept_.emplace(section, std::move(keys)).first->second;
  }
  KeyList& listed = listed_.emplace(std::move(keys));
  const auto known = repeats_.find(section);
  if (known != repeats_.end())
    listed.RepeatsKnown(known->second);
  else
    repeats_.emplace(section, listed.AnyRepeated());
  return listed;
}

}  // namespace kelvoran
