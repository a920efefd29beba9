/*
 * Answers name lookups by walking the list until the walk budget runs out, then through a hash
 * index. Const calls fill these caches, and building the index also settles which names repeat.
 */
#include "platform/string_list.h"

namespace kelvoran {

void StringList::BuildIndex() const {
  indexed_ = true;
  index_.Reserve(size());
  repeated_.assign(size(), false);
  any_repeated_ = 0;
  const auto name_of = [this](std::uint32_t i) { return (*this)[i]; };
  for (std::uint32_t i = 0; i < size(); ++i) {
    const std::uint32_t first = index_.Insert((*this)[i], i, name_of);
    // For "Ok", "No", "OK", the third insert gives 0, so places 0 and 2 are both flagged.
    if (first != i) repeated_[first] = repeated_[i] = any_repeated_ = 1;
  }
}

bool StringList::AnyRepeated() const {
  if (any_repeated_ < 0) BuildIndex();
  return any_repeated_ == 1;
}

bool StringList::Indexed() const {
  if (!indexed_ && !walks_.MayWalk(size(), size())) BuildIndex();
  return indexed_;
}

bool StringList::Contains(std::string_view name) const {
  if (Indexed())
    return index_.Find(name, [this](std::uint32_t i) { return (*this)[i]; }) != FoldedIndex::kNone;
  for (const std::string_view n : names_)
    if (SameName(n, name)) return true;
  return false;
}

bool StringList::Repeated(std::size_t i) const {
  // A list known to have no repeats needs neither a walk nor an index.
  if (any_repeated_ == 0) return false;
  if (Indexed()) return repeated_[i];
  for (std::size_t j = 0; j < size(); ++j)
    if (j != i && SameName(names_[j], names_[i])) return true;
  return false;
}

}  // namespace kelvoran
