#include "reconciler/presence.h"

namespace kelvoran {

Presence FindPresence(const StringList& reference, const StringList& language) {
  const std::size_t n = reference.size(), m = language.size();
  Presence p{std::vector<char>(n), std::vector<char>(m)};
  // Plain pointers: the flags are bytes, and a store through a byte may
  // alias anything, so that members would be loaded again at every step.
  const std::string_view* const r = reference.data();
  const std::string_view* const l = language.data();
  char* const in_language = p.in_language.data();
  char* const in_reference = p.in_reference.data();
  constexpr std::size_t kLookAhead = 8;
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    if (SameName(r[i], l[j])) {
      in_language[i++] = in_reference[j++] = true;
      continue;
    }
    // Step over a key missing from one side, if the walk pairs up again.
    std::size_t d = 1;
    for (; d <= kLookAhead; ++d) {
      if (j + d < m && SameName(r[i], l[j + d])) {
        j += d;
        break;
      }
      if (i + d < n && SameName(r[i + d], l[j])) {
        i += d;
        break;
      }
    }
    if (d > kLookAhead) ++i, ++j;
  }
  // A language key left unpaired is looked up among all reference keys.
  NameList unpaired;
  for (std::size_t j = 0; j < m; ++j) {
    if (in_reference[j]) continue;
    in_reference[j] = reference.Contains(l[j]);
    unpaired.Append(l[j]);
  }
  // A reference key left unpaired can equal a paired language key only if
  // it equals the paired reference key too, that is, if it is repeated in
  // the reference; otherwise only the unpaired language keys can hold it.
  const StringList unpaired_language(std::move(unpaired));
  for (std::size_t i = 0; i < n; ++i) {
    if (in_language[i]) continue;
    in_language[i] = reference.AnyRepeated() && reference.Repeated(i)
                         ? language.Contains(r[i])
                         : unpaired_language.Contains(r[i]);
  }
  return p;
}

}  // namespace kelvoran
