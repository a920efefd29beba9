// A section's key names as one compact list, with the string-list search
// ("is this key in the list, letter case ignored"). A list searched a few
// times is walked; one searched often gets a hash index, since sections of
// tens of thousands of keys are ordinary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folded_index.h"
#include "platform/name_list.h"

namespace kelvoran {

class KeyList {
 public:
  explicit KeyList(NameList keys) : keys_(std::move(keys)) {}

  std::size_t size() const { return keys_.size(); }
  std::string_view operator[](std::size_t i) const { return keys_[i]; }

  bool Contains(std::string_view key) const;
  // Whether another key of the list equals key i, letter case ignored.
  bool Repeated(std::size_t i) const;

 private:
  // Whether the list has been walked often enough to be worth indexing.
  bool Indexed(std::size_t walk) const;
  void BuildIndex() const;

  NameList keys_;
  mutable std::size_t walked_ = 0;
  mutable bool indexed_ = false;
  mutable FoldedIndex index_;
  mutable std::vector<char> repeated_;
};

// Which keys of each list the other list holds, letter case ignored: the
// string-list search of every key of one list in the other. A language
// section mostly holds the reference's keys in the reference's order, so the
// lists are first walked side by side; only the keys that walk leaves
// unpaired are looked up.
struct Presence {
  std::vector<char> in_language;   // per reference key
  std::vector<char> in_reference;  // per language key
};

Presence FindPresence(const KeyList& reference, const KeyList& language);

}  // namespace kelvoran
