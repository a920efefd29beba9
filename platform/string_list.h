// A section's key names as one compact list, with the string-list search:
// whether a name is in the list, letter case ignored as the platform
// compares names. A list searched a few times is walked; one searched
// often gets a hash index, since sections of tens of thousands of keys are
// ordinary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/folded_index.h"
#include "platform/profile/name_list.h"
#include "platform/profile/text_case.h"
#include "platform/profile/walk_then_index.h"

namespace kelvoran {

// Equality of two names with letter case ignored: the comparison of the
// string-list search. Inline: a side-by-side walk of two key lists makes
// one call per key.
inline bool SameName(std::string_view a, std::string_view b) { return SameFolded(a, b); }

class StringList {
 public:
  explicit StringList(NameList names) : names_(std::move(names)) {}

  std::size_t size() const { return names_.size(); }
  std::string_view operator[](std::size_t i) const { return names_[i]; }
  const std::string_view* data() const { return names_.data(); }

  bool Contains(std::string_view name) const;
  // Whether any two names of the list are the same name, and whether
  // another name is the same as name i.
  bool AnyRepeated() const;
  bool Repeated(std::size_t i) const;
  // A list taken again from a file that has not changed repeats as it did:
  // it need not be searched for that again.
  void RepeatsKnown(bool any_repeated) { any_repeated_ = any_repeated ? 1 : 0; }

 private:
  // Whether the list is indexed, once a walk over it is asked for.
  bool Indexed() const;
  void BuildIndex() const;

  NameList names_;
  mutable WalkThenIndex walks_;
  mutable bool indexed_ = false;
  mutable FoldedIndex index_;
  mutable std::vector<char> repeated_;
  mutable signed char any_repeated_ = -1;  // unknown
};

}  // namespace kelvoran
