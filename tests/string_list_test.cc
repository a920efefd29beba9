#include "seam/string_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine/walk_then_index.h"
#include "seam/paths.h"

namespace kelvoran {
namespace {

// The plain string-list search, the meaning FindPresence must keep.
bool Search(const std::vector<std::string>& list, const std::string& key) {
  for (const std::string& k : list)
    if (SameName(k, key)) return true;
  return false;
}

// The list refers to `keys`, which outlive it; or, `placed`, keeps a copy
// of them all as its text, where its names lie as a listed file's do.
NameList ToNames(const std::vector<std::string>& keys, bool placed = false) {
  NameList names;
  if (!placed) {
    for (const std::string& key : keys) names.Append(key);
    return names;
  }
  std::string text;
  for (const std::string& key : keys) text += key;
  std::string_view kept = names.Keep(std::move(text));
  for (const std::string& key : keys) {
    names.Append(kept.substr(0, key.size()));
    kept.remove_prefix(key.size());
  }
  return names;
}

TEST(PresenceTest, PresenceIsThatOfTheStringListSearch) {
  std::mt19937 random(7);
  std::vector<std::string> words = {"a", "A", "b", "B",    "cc",   "Cc", "d",  "e",
                                    "f", "g", "h", "\xE9", "\xC9", "k1", "K1", "long key name"};
  // Names of the other sizes the walk compares in ways of their own, two
  // alike but in their middles.
  words.insert(words.end(), {"key", "a key of twenty-six bytes", "a key of thirty-six bytes",
                             "A Key Of Thirty-Six Bytes"});
  // One for all rounds, as a pass reuses it from section to section.
  Presence p;
  for (int round = 0; round < 3000; ++round) {
    // Mostly the same keys in the same order, with keys dropped, added,
    // repeated, moved and recased, as language files drift.
    // A tenth of the rounds take long lists of many names, the language's
    // shuffled: the side-by-side walk gives up on them.
    const bool shuffled = round % 10 == 9;
    std::vector<std::string> reference, language;
    const int n = shuffled ? 100 + random() % 200 : random() % 12;
    for (int i = 0; i < n; ++i)
      reference.push_back(words[random() % words.size()] +
                          (shuffled ? std::to_string(random() % 400) : ""));
    for (const std::string& key : reference) {
      const int roll = random() % 10;
      if (roll == 0) continue;
      if (roll == 1) language.push_back(words[random() % words.size()]);
      language.push_back(roll == 2 ? AsciiLower(key) : key);
    }
    if (!language.empty() && random() % 4 == 0)
      std::swap(language[random() % language.size()], language[random() % language.size()]);
    if (shuffled) std::shuffle(language.begin(), language.end(), random);
    // Half the rounds search lists already indexed, half lists still walked,
    // the long lists' among them; in a third, the names lie in the lists'
    // texts.
    const bool placed = round % 3 == 1;
    const StringList reference_keys(ToNames(reference, placed)),
        language_keys(ToNames(language, placed));
    const bool indexed = (round / 10) % 2;
    for (std::size_t warm = 0; indexed && warm <= WalkThenIndex::kMostWholeWalks; ++warm) {
      reference_keys.Contains("none");
      language_keys.Contains("none");
    }
    FindPresence(reference_keys, language_keys, p);
    std::vector<std::size_t> missing, surplus;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      ASSERT_EQ(p.in_language[i], Search(language, reference[i])) << round << " r" << i;
      if (!p.in_language[i]) missing.push_back(i);
    }
    for (std::size_t j = 0; j < language.size(); ++j) {
      ASSERT_EQ(p.in_reference[j], Search(reference, language[j])) << round << " l" << j;
      if (!p.in_reference[j]) surplus.push_back(j);
    }
    const UnsetFlags unset_r(p.in_language), unset_l(p.in_reference);
    ASSERT_EQ(std::vector<std::size_t>(unset_r.begin(), unset_r.end()), missing) << round;
    ASSERT_EQ(std::vector<std::size_t>(unset_l.begin(), unset_l.end()), surplus) << round;
  }
}

// A reference list so long that the many keys the walk leaves unpaired are
// not looked up in it: it is passed through an index of them.
TEST(PresenceTest, ALongReferenceMeetsKeysThatDoNotPairUp) {
  struct Case {
    bool reference_repeats;  // some keys, under another spelling too
    bool repeats_known;      // as a list taken again is told
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    std::vector<std::string> reference, language;
    for (int i = 0; i < 70'000; ++i) {
      const bool repeat = c.reference_repeats && i % 1000 == 999;
      std::string key(repeat ? "K" : "k");
      key += std::to_string(repeat ? i - 500 : i);
      reference.push_back(std::move(key));
    }
    // Every tenth key, some recased, some twice, and keys of its own.
    for (int i = 0; i < 70'000; i += 10) {
      language.push_back(i % 30 ? reference[i] : AsciiLower(reference[i]));
      if (i % 70 == 0) language.push_back(reference[i]);
      if (i % 110 == 0) {
        std::string own("x");
        own += std::to_string(i);
        language.push_back(std::move(own));
      }
    }
    if (c.reference_repeats) language.push_back("K499");
    std::shuffle(language.begin(), language.end(), std::mt19937(3));
    StringList reference_keys(ToNames(reference));
    const StringList language_keys(ToNames(language));
    if (c.repeats_known) reference_keys.RepeatsKnown(false);
    const auto folded = [](const std::vector<std::string>& keys) {
      std::set<std::string> all;
      for (const std::string& key : keys) all.insert(AsciiLower(key));
      return all;
    };
    const std::set<std::string> in_reference = folded(reference), in_language = folded(language);
    Presence p;
    FindPresence(reference_keys, language_keys, p);
    for (std::size_t i = 0; i < reference.size(); ++i)
      ASSERT_EQ(p.in_language[i], in_language.count(AsciiLower(reference[i])))
          << c.reference_repeats << c.repeats_known << " r" << i;
    for (std::size_t j = 0; j < language.size(); ++j)
      ASSERT_EQ(p.in_reference[j], in_reference.count(AsciiLower(language[j])))
          << c.reference_repeats << c.repeats_known << " l" << j;
  }
}

TEST(PresenceTest, AStringListKeepsKeysAsListed) {
  const StringList list(NameList{"One", "", "three", "ONE"});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], "One");
  EXPECT_EQ(list[1], "");
  EXPECT_EQ(list[3], "ONE");
  EXPECT_TRUE(list.Contains("one"));
  EXPECT_FALSE(list.Contains("two"));
  EXPECT_TRUE(list.Repeated(0));
  EXPECT_FALSE(list.Repeated(2));
}

// Where the two builds take names differently: the Windows build compares
// as the system does, which also takes some letters for others (æ for ae);
// elsewhere two names are one only when their folded texts are equal.
TEST(PresenceTest, WhereTheBuildsCompareNamesDifferently) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  const struct {
    std::string_view a, b;
    bool same_elsewhere, same_on_windows;
  } cases[] = {
      {"Key", "KEY", true, true},
      {"\xC9t\xE9", "\xE9T\xC9", true, true},   // Été, éTÉ
      {"\xE6ther", "aether", false, true},      // æther
      {"Stra\xDF\x65", "STRASSE", true, true},  // Straße
      {"a", "b", false, false},
  };
  for (const auto& c : cases) {
    const bool same = kWindows ? c.same_on_windows : c.same_elsewhere;
    EXPECT_EQ(SameName(c.a, c.b), same) << c.a << " " << c.b;
    EXPECT_EQ(StringList(NameList{c.a}).Contains(c.b), same) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace kelvoran
