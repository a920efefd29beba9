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
  const std::string_view* data() const { return keys_.data(); }

  bool Contains(std::string_view key) const;
  // Whether any two keys of the list are equal, letter case ignored, and
  // whether another key equals key i.
  bool AnyRepeated() const;
  bool Repeated(std::size_t i) const;
  // A list taken again from a file that has not changed repeats as it did:
  // it need not be searched for that again.
  void RepeatsKnown(bool any_repeated) { any_repeated_ = any_repeated ? 1 : 0; }

 private:
  // Whether the list has been walked often enough to be worth indexing.
  bool Indexed(std::size_t walk) const;
  void BuildIndex() const;

  NameList keys_;
  mutable std::size_t walked_ = 0;
  mutable bool indexed_ = false;
  mutable FoldedIndex index_;
  mutable std::vector<char> repeated_;
  mutable signed char any_repeated_ = -1;  // unknown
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
