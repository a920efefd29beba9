// Which keys of each list the other list holds, letter case ignored: the
// string-list search of every key of one list in the other. A language
// section mostly holds the reference's keys in the reference's order, so the
// lists are first walked side by side; only the keys that walk leaves
// unpaired are looked up.
#pragma once

#include <vector>

#include "platform/string_list.h"

namespace kelvoran {

struct Presence {
  std::vector<char> in_language;   // per reference key
  std::vector<char> in_reference;  // per language key
};

Presence FindPresence(const StringList& reference, const StringList& language);

}  // namespace kelvoran
