#include "reconciler/reference_file.h"

namespace kelvoran {

const NameList& ReferenceFile::Sections() {
  if (!sections_) sections_ = std::make_unique<NameList>(file_.ListSections());
  return *sections_;
}

const KeyList& ReferenceFile::Keys(std::string_view section) {
  auto it = keys_.find(section);
  if (it == keys_.end()) it = keys_.emplace(section, KeyList(file_.ListKeys(section))).first;
  return it->second;
}

}  // namespace kelvoran
