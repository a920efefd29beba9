// The string-list search over a list of names, for any comparison `Match`
// (Match::Same, and Match::Hash and Match::Tag, which equal names share):
// the platform's own comparison, or byte equality of texts folded
// beforehand. A list searched a few times is walked, comparing 16-bit tags
// before names, as the engine's lookups do; one searched often gets a hash
// index. Shared by the platforms' string_list files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/name_index.h"
#include "engine/tag_scan.h"
#include "engine/walk_then_index.h"
#include "seam/name_list.h"
#include "seam/string_list.h"

namespace kelvoran {

struct ExactMatch {
  static bool Same(std::string_view a, std::string_view b) { return a == b; }
  static std::uint16_t Tag(std::string_view name) {
    return static_cast<std::uint16_t>((name.size() & 0xFF) | (name.empty() ? 0 : name.back() << 8));
  }
  static std::uint32_t Hash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }
};

// What a search of one list has learnt; every call is given the list.
template <class Match>
class ListSearch {
 public:
  bool Contains(const NameList& names, std::string_view name) {
    return Find(names, name) != kNoTag;
  }
  // The first place of the name in the list, or kNoTag.
  std::size_t Find(const NameList& names, std::string_view name) {
    const NameList::Reader read = names.Read();
    if (Indexed(names)) {
      const std::uint32_t i = index_.Find(name, [read](std::uint32_t i) { return read[i]; });
      return i == NameIndex<Match>::kNone ? kNoTag : i;
    }
    return FindTagged(Tags(names), 0, names.size(), Match::Tag(name),
                      [&](std::size_t i) { return Match::Same(read[i], name); });
  }
  bool AnyRepeated(const NameList& names) {
    if (any_repeated_ < 0) BuildIndex(names);
    return any_repeated_ == 1;
  }
  bool Repeated(const NameList& names, std::size_t i) {
    if (any_repeated_ == 0) return false;
    if (Indexed(names)) return repeated_[i];
    const NameList::Reader read = names.Read();
    return FindTagged(Tags(names), 0, names.size(), Tags(names)[i], [&](std::size_t j) {
             return j != i && Match::Same(read[j], read[i]);
           }) != kNoTag;
  }
  void RepeatsKnown(bool any_repeated) { any_repeated_ = any_repeated ? 1 : 0; }
  bool indexed() const { return indexed_; }
  std::optional<bool> RepeatsFound() const {
    if (any_repeated_ < 0) return std::nullopt;
    return any_repeated_ == 1;
  }

 private:
  const std::uint16_t* Tags(const NameList& names) {
    if (tags_.size() != names.size()) {
      // Written through a plain pointer, where a push of each cost a third
      // as much as its tag.
      tags_.resize(names.size());
      std::uint16_t* const tags = tags_.data();
      const NameList::Reader read = names.Read();
      for (std::size_t i = 0, n = names.size(); i < n; ++i) tags[i] = Match::Tag(read[i]);
    }
    return tags_.data();
  }
  // Whether the list is indexed, once a walk over it is asked for.
  bool Indexed(const NameList& names) {
    if (!indexed_ && !walks_.MayWalk(names.size(), names.size())) BuildIndex(names);
    return indexed_;
  }
  void BuildIndex(const NameList& names) {
    indexed_ = true;
    index_.Reserve(names.size(), static_cast<std::uint32_t>(names.size()));
    repeated_.assign(names.size(), false);
    any_repeated_ = 0;
    const NameList::Reader read = names.Read();
    const auto name_of = [read](std::uint32_t i) { return read[i]; };
    // The length held apart: a store through a byte flag may alias it.
    const std::size_t n = names.size();
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t first = index_.InsertReserved(read[i], i, name_of);
      if (first != i) repeated_[first] = repeated_[i] = any_repeated_ = 1;
    }
  }

  WalkThenIndex walks_;
  std::vector<std::uint16_t> tags_;  // made at the first walk
  bool indexed_ = false;
  NameIndex<Match> index_;
  std::vector<char> repeated_;
  signed char any_repeated_ = -1;  // unknown
};

// A list of this many names or more takes a megabyte or more for its
// index.
inline constexpr std::size_t kLongList = 1 << 16;

// Calls `visit` with the place of each flag of `flags` that is 0, in
// order, sixteen flags a step: after the side-by-side walk most are set.
// `visit` may set the flag it is given.
template <class Visit>
void ForEachUnset(const char* flags, std::size_t n, Visit&& visit) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + i));
    for (auto unset = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, zero)));
         unset != 0; unset &= unset - 1)
      visit(i + static_cast<unsigned>(__builtin_ctz(unset)));
  }
#endif
  for (; i < n; ++i)
    if (flags[i] == 0) visit(i);
}

template <class Match>
[[gnu::noinline]] bool SameOutOfLine(std::string_view a, std::string_view b) {
  return Match::Same(a, b);
}

// A step of the side-by-side walk that found no pair: whether a key is
// missing from one side and the walk pairs up again within `ahead` keys,
// and where; out of line, so that the paired steps' loop stays small.
struct WalkStep {
  std::size_t i, j;
  bool paired;
};
template <class Match>
[[gnu::noinline]] WalkStep LookAhead(const NameList::Reader r, const std::size_t n,
                                     const NameList::Reader l, const std::size_t m,
                                     const std::size_t i, const std::size_t j,
                                     const std::size_t ahead) {
  for (std::size_t d = 1; d <= ahead; ++d) {
    if (j + d < m && Match::Same(r[i], l[j + d])) return {i, j + d, true};
    if (i + d < n && Match::Same(r[i + d], l[j])) return {i + d, j, true};
  }
  return {i, j, false};
}

// The side-by-side walk of FindPresenceOf, which marks the keys it pairs:
// a function of its own, so that what the walk reads stays in registers
// (inlined into the whole search, it kept them on the stack).
template <class Match>
[[gnu::noinline]] void WalkSideBySide(const NameList::Reader r, const std::size_t n,
                                      const NameList::Reader l, const std::size_t m,
                                      char* const in_language, char* const in_reference) {
  constexpr std::size_t kLookAhead = 8;
  // Lists that do not pair up (a section in another order) are left to the
  // lookups once more than an eighth of the steps so far, and a few, found
  // no pair: each such step costs two look-aheads of comparisons for
  // nothing. Counted off the paired steps' path, which it costs nothing.
  constexpr std::size_t kGiveUp = 32;
  std::size_t unpaired_steps = 0;
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    // Most keys in step are the same bytes, which every comparison takes
    // for the same name; the comparison itself is asked out of line.
    if (const std::size_t run = r.SameBytesRun(i, l, j, std::min(n - i, m - j)); run != 0) {
      std::fill_n(in_language + i, run, true);
      std::fill_n(in_reference + j, run, true);
      i += run;
      j += run;
      continue;
    }
    if (SameOutOfLine<Match>(r[i], l[j])) {
      in_language[i++] = in_reference[j++] = true;
      continue;
    }
    // Step over a key missing from one side, if the walk pairs up again.
    const WalkStep step = LookAhead<Match>(r, n, l, m, i, j, kLookAhead);
    i = step.i;
    j = step.j;
    if (!step.paired) {
      ++i, ++j;
      if (++unpaired_steps > kGiveUp + i / 8) break;
    }
  }
}

// The presence of each name of either list in the other. A language section
// mostly holds the reference's keys in the reference's order, so the lists
// are first walked side by side; only the keys that walk leaves unpaired are
// looked up. `language_search()` gives the language list's search, made
// only for a lookup in that list, which most sections need none of. The
// flags go to `p`, whose room is reused.
template <class Match, class LanguageSearch>
void FindPresenceOf(const NameList& r_names, ListSearch<Match>& reference, const NameList& l_names,
                    LanguageSearch&& language_search, Presence& p) {
  const std::size_t n = r_names.size(), m = l_names.size();
  p.in_language.assign(n, 0);
  p.in_reference.assign(m, 0);
  // Plain pointers: the flags are bytes, and a store through a byte may
  // alias anything, so that members would be loaded again at every step.
  const NameList::Reader r = r_names.Read();
  const NameList::Reader l = l_names.Read();
  char* const in_language = p.in_language.data();
  char* const in_reference = p.in_reference.data();
  WalkSideBySide<Match>(r, n, l, m, in_language, in_reference);
  std::size_t unpaired = 0;
  if (!reference.indexed() && n >= kLongList)
    for (std::size_t j = 0; j < m; ++j) unpaired += !in_reference[j];
  // So many unpaired language keys that their lookups would index the
  // whole reference list, a long one not indexed yet, and yet few against
  // it: the reference's keys are looked up among the unpaired ones
  // instead, whose index is smaller (a list of a million reference keys
  // took 16 MiB for its index). A shorter list's index costs little, and
  // serves the next language file too if the list is kept.
  const bool reference_passes = unpaired > WalkThenIndex::kMostWholeWalks / 2 && unpaired <= n / 4;
  if (reference_passes) {
    // While this runs, an unpaired key's flag is 2, and 3 once the
    // reference holds it.
    constexpr char kUnpaired = 2, kFound = 3;
    NameIndex<Match> unpaired_keys;
    unpaired_keys.Reserve(std::min(unpaired, n), static_cast<std::uint32_t>(m));
    const auto l_name = [l](std::uint32_t j) { return l[j]; };
    std::vector<std::uint32_t> first;  // per unpaired key, the first of its name
    first.reserve(unpaired);
    for (std::uint32_t j = 0; j < m; ++j) {
      if (in_reference[j]) continue;
      in_reference[j] = kUnpaired;
      first.push_back(unpaired_keys.Insert(l[j], j, l_name));
    }
    // In the reference's order, so that the first reference key of each
    // name is the one marked.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t j = unpaired_keys.Find(r[i], l_name);
      if (j == NameIndex<Match>::kNone || in_reference[j] == kFound) continue;
      in_reference[j] = kFound;
      in_language[i] = true;
    }
    // The first of a name comes before the others, and is settled first.
    for (std::size_t j = 0, k = 0; j < m; ++j) {
      if (in_reference[j] < kUnpaired) continue;
      const char of_first = in_reference[first[k++]];
      in_reference[j] = of_first == kFound || of_first == 1;
    }
  } else {
    // A language key left unpaired is looked up among all reference keys,
    // and the first reference key of its name, which the lookup finds, is
    // in the language.
    ForEachUnset(in_reference, m, [&](std::size_t j) {
      const std::size_t at = reference.Find(r_names, l[j]);
      in_reference[j] = at != kNoTag;
      if (at != kNoTag) in_language[at] = true;
    });
  }
  // A reference key still unpaired can equal a paired language key only if
  // it equals the paired reference key too, that is, if it is repeated in
  // the reference. Otherwise it equals no language key: an unpaired one
  // would have found it, the first and only reference key of its name.
  // Where the reference was not indexed and whether it repeats is not
  // known, each is looked up in the language instead.
  const bool look_up_all = reference_passes && !reference.RepeatsFound();
  ForEachUnset(in_language, n, [&](std::size_t i) {
    in_language[i] = look_up_all
                         ? language_search().Contains(l_names, r[i])
                         : reference.AnyRepeated(r_names) && reference.Repeated(r_names, i) &&
                               language_search().Contains(l_names, r[i]);
  });
}

}  // namespace kelvoran
