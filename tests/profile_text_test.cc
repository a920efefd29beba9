#include "engine/profile_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/profile_line.h"
#include "engine/walk_then_index.h"
#include "tests/windows_1252_text.h"
#include "text/unicode_fold.h"
#include "text/utf8.h"
#include "text/windows_1252.h"

namespace kelvoran {
namespace {

using Names = NameList;

TEST(ProfileTextTest, APartStartsAtAHeaderThatFollowsALineFeed) {
  constexpr std::size_t kNone = std::string_view::npos;
  const struct {
    std::string text;
    std::size_t from, start;
  } cases[] = {
      {"[A]\nk=1\n[B]\nk=2\n", 1, 8},
      {"[A]\r\nk=1\r\n[B]\r\n", 1, 10},  // after CR LF
      {"x\n \t[B] ; note\n", 0, 2},      // blanks before '['
      {"x\n[B\nk=1\n[C]\n", 0, 9},       // '[' without ']' is no header
      {"x\n;[B]\nk=[B]\n[C]\n", 0, 13},  // a comment, an entry
      {"x\r[B]\r[C]\n", 0, kNone},       // after a lone CR
      {"[A]\n[B]\n[C]\n", 4, 8},         // the first header from `from` on
      {"x\n[B]", 0, kNone},              // its line not read to its end
      {"x\n[B", 0, kNone},
      {"\xEF\xBB\xBF[A]\n[B]\n", 0, kNone},  // a file with a mark
      {std::string("\xFF\xFE[\0A\0]\0\n\0[\0", 12), 0, kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(PartStart(c.text, c.from), c.start) << c.text;
}

TEST(ProfileTextTest, ListSections) {
  const struct {
    std::string text;
    Names sections;
  } cases[] = {
      {"", {}},
      {"[A]\r\n[B]\r\n", {"A", "B"}},
      {"[A]\n[b]\n[a]\n", {"A", "b", "a"}},         // duplicates listed each time
      {"  [ Menu ] ; main menu\r\n", {"Menu"}},     // blanks trimmed, tail ignored
      {"[a]b]c\r\n", {"a]b"}},                      // up to the last ']'
      {"[open\r\nk=v\r\n", {}},                     // '[' without ']' is no header
      {"name3\r\n=x\r\n[]\r\nk=1\r\n", {}},         // nothing nameable
      {"[ ]\r\n[\t]\r\n[X]", {"X"}},                // blank names, last line unterminated
      {";[Hidden]\r\n#x\r\n[Shown]\r", {"Shown"}},  // ';' comments, '#' is not special
      {std::string("[A\0B]\r\n", 7), {std::string("A\0B", 3)}},  // NUL is an ordinary byte
      {"[A]\r[B]\r\n[C]\n", {"A", "B", "C"}},                    // mixed line ends
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileText(c.text).ListSections(), c.sections) << c.text;
}

TEST(ProfileTextTest, ListKeys) {
  const struct {
    std::string text, section;
    Names keys;
  } cases[] = {
      {"[A]\r\na=1\r\nb=2\r\n", "A", {"a", "b"}},
      {"[A]\r\na=1\r\n", "a", {"a"}},                // section letter case ignored
      {"[A]\r\na=1\r\n[A]\r\nb=2\r\n", "A", {"a"}},  // only the first section counts
      {"[A]\r\nk=1\r\nK=2\r\n", "A", {"k", "K"}},    // repeats listed each time
      {"[A]\r\n  key  =  v\r\n", "A", {"key"}},      // blanks trimmed
      {"[A]\r\n\tk\t=v\r\n", "A", {"k"}},            // tabs are blanks
      {"[A]\r\n; c=1\r\n\r\nname3\r\n=x\r\nk=1\r\n",
       "A",
       {"k"}},                                       // no comments, others, empty keys
      {"[A]\r\na=b=c\r\n", "A", {"a"}},              // the first '=' splits
      {"[A]\r\n[B=1\r\nk=1\r\n", "A", {"[B", "k"}},  // broken header is an entry
      {"k=0\r\n[A]\r\nk=1\r\n", "A", {"k"}},         // lines before any header belong to none
      {"[A]\r\na=1\r\n", "B", {}},
      {"", "A", {}},
      // Runs of entries with a line of another kind among them, and with a
      // key too far into its line for its place to be kept.
      {"[A]\r\na=1\r\nb=1\r\n;c\r\nd=1\r\ne=1\r\nf=1\r\ng=1\r\nh=1\r\n",
       "A",
       {"a", "b", "d", "e", "f", "g", "h"}},
      {"[A]\r\na=1\r\nb=1\r\n" + std::string(300, ' ') + "c=1\r\nd=1\r\ne=1\r\n",
       "A",
       {"a", "b", "c", "d", "e"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProfileText(c.text).ListKeys(c.section), c.keys) << c.text << " / " << c.section;
}

TEST(ProfileTextTest, ReadValue) {
  const struct {
    std::string text, section, key, value;
  } cases[] = {
      {"[A]\r\nk = v ; x\r\n", "A", "k", "v ; x"},
      {"[A]\r\nk=\"  v  \"\r\n", "A", "K", "  v  "},
      {"[A]\r\nk='v'\r\n", "A", "k", "v"},
      {"[A]\r\nk=\"v'\r\n", "A", "k", "\"v'"},  // quotes must match
      {"[A]\r\nk=\"\r\n", "A", "k", "\""},      // one quote is no pair
      {"[A]\r\nk=\"\"\"\r\n", "A", "k", "\""},  // one pair removed
      {"[A]\r\nk=\"a\" \r\n", "A", "k", "a"},   // trimmed, then unquoted
      {"[A]\r\nk=\r\n", "A", "k", ""},
      {"[A]\r\nk=1\r\nk=2\r\n", "A", "k", "1"},        // the first entry
      {"[A]\r\nx=1\r\n[A]\r\nk=2\r\n", "A", "k", ""},  // second section never consulted
      {"[A]\r\na=b=c\r\n", "A", "a", "b=c"},
      {"[A]\r\nk=v", "A", "k", "v"},           // no final line end
      {"[A]\r\nname3\r\n", "A", "name3", ""},  // a line without '=' is no key
      {"[A]\r\n=x\r\n", "A", "", ""},
      {"[A]\r\nk=v\r\n", "B", "k", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProfileText(c.text).ReadValue(c.section, c.key), c.value) << c.text;
}

TEST(ProfileTextTest, WriteValue) {
  const std::string long_value(20000, 'x');  // a line in a block of its own
  const struct {
    std::string before, section, key, value, after;
    bool changes = true;
  } cases[] = {
      // An existing key: only the value's bytes change.
      {"[A]\r\nk=old\r\n", "A", "K", "\"new\"", "[A]\r\nk=\"new\"\r\n"},
      {"[A]\n  k  =  old  ; c \n", "A", "k", "x", "[A]\n  k  =  x \n"},
      {"[A]\r\nk=\r\n", "A", "k", "v", "[A]\r\nk=v\r\n"},
      {"[A]\r\nk=   \r\n", "A", "k", "v", "[A]\r\nk=v   \r\n"},
      {"[A]\r\nk=1\r\nk=2\r\n", "A", "k", "3", "[A]\r\nk=3\r\nk=2\r\n"},
      {"[A]\r\nk=1\r\nz=2\r\n", "A", "k", long_value, "[A]\r\nk=" + long_value + "\r\nz=2\r\n"},
      // A new key goes after the section's last entry, spelled as given.
      {"[A]\r\na=1\r\n\r\n[B]\r\n", "A", "b", "\"2\"", "[A]\r\na=1\r\nb=\"2\"\r\n\r\n[B]\r\n"},
      {"[A]\r\na=1\r\n; end\r\n", "a", "New", "x", "[A]\r\na=1\r\nNew=x\r\n; end\r\n"},
      {"[A]\r\n; only a comment\r\n", "A", "k", "v", "[A]\r\nk=v\r\n; only a comment\r\n"},
      {"[A]\r\nname3\r\n", "A", "name3", "v", "[A]\r\nname3=v\r\nname3\r\n"},
      {"[A]\r\na=1\r\n[A]\r\nb=2\r\n", "A", "c", "3", "[A]\r\na=1\r\nc=3\r\n[A]\r\nb=2\r\n"},
      {"[A]\r\na=1", "A", "b", "2", "[A]\r\na=1\r\nb=2\r\n"},
      {"[A]\r\na=1\r\n[B]\r\n", "A", "b", long_value,
       "[A]\r\na=1\r\nb=" + long_value + "\r\n[B]\r\n"},
      // New lines take the file's first line end, CR LF where there is none.
      {"x\n[A]\r\na=1\r\n", "A", "b", "2", "x\n[A]\r\na=1\r\nb=2\n"},
      {"[A]\ra=1\r", "A", "b", "2", "[A]\ra=1\rb=2\r"},
      {"[A]\ra=1\n\n[B]", "A", "b", "2", "[A]\ra=1\nb=2\r\n\n[B]"},  // the blank line stays
      // also before more blank lines and comments
      {"[A]\ra=1\n\n\n; c\n[B]", "A", "b", "2", "[A]\ra=1\nb=2\r\n\n\n; c\n[B]"},
      // A missing section is appended with its key, no blank line added.
      {"[A]\r\na=1", "C", "x", "\"y\"", "[A]\r\na=1\r\n[C]\r\nx=\"y\"\r\n"},
      {"[A]\na=1\n", "C", "x", "y", "[A]\na=1\n[C]\nx=y\n"},
      {"", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"; comment", "S", "k", "v", "; comment\r\n[S]\r\nk=v\r\n"},
      {"[]\r\nk=1\r\n", "k", "k", "v", "[]\r\nk=1\r\n[k]\r\nk=v\r\n"},
      // The same value again, in any letter case of the names, changes nothing.
      {"[A]\r\nk = \"v\" \r\n", "a", "K", "\"v\"", "[A]\r\nk = \"v\" \r\n", false},
  };
  for (const auto& c : cases) {
    ProfileText text(c.before);
    text.WriteValue(c.section, c.key, c.value);
    EXPECT_EQ(text.WholeText(), c.after) << c.before;
    EXPECT_EQ(text.changed(), c.changes) << c.before;
  }
}

TEST(ProfileTextTest, DeleteKey) {
  const struct {
    std::string before, section, key, after;
  } cases[] = {
      {"[A]\r\na=1\r\n; old\r\nA=2\r\n", "A", "a", "[A]\r\n; old\r\nA=2\r\n"},
      {"[A]\r\nk=1\r\n", "a", "K", "[A]\r\n"},            // header stays
      {"[A]\r\na=1\r\nk=2", "A", "k", "[A]\r\na=1\r\n"},  // last line, no line end
      {"[A]\r\nx=1\r\n[A]\r\nk=2\r\n", "A", "k", "[A]\r\nx=1\r\n[A]\r\nk=2\r\n"},
      {"[A]\r\nk=1\r\n", "B", "k", "[A]\r\nk=1\r\n"},
      {"[A]\rk=1\n\n[B]", "A", "k", "[A]\r\n\n[B]"},  // the blank line stays
      {"[A]\rk=1\n\n\n; c\n[B]", "A", "k", "[A]\r\n\n\n; c\n[B]"},
      {"[A]\rk=1\n\r\n\n[B]", "A", "k", "[A]\r\r\n\n[B]"},  // no LF-ended blank line next
      {"[A]\r\nname3\r\n", "A", "name3", "[A]\r\nname3\r\n"},
      {"", "A", "k", ""},
  };
  for (const auto& c : cases) {
    ProfileText text(c.before);
    text.DeleteKey(c.section, c.key);
    EXPECT_EQ(text.WholeText(), c.after) << c.before;
  }
}

TEST(ProfileTextTest, EditsSeeEarlierEdits) {
  ProfileText text("[A]\r\na=1\r\nb=2\r\n\r\n[B]\r\n");
  text.WriteValue("A", "c", "3");
  text.DeleteKey("A", "c");  // the last entry again
  text.DeleteKey("A", "b");
  text.WriteValue("A", "d", "4");  // after the new last entry
  text.WriteValue("New", "x", "1");
  text.WriteValue("new", "y", "2");  // into the section just made
  text.WriteValue("A", "a", "one");
  text.WriteValue("One", "z", "9");  // sections of one entry
  text.WriteValue("Two", "w", "8");
  EXPECT_EQ(text.ListKeys("ONE"), (Names{"z"}));
  EXPECT_TRUE(text.DeleteKey("one", "Z"));
  EXPECT_EQ(text.ListKeys("A"), (Names{"a", "d"}));
  EXPECT_EQ(text.ListKeys("One"), (Names{}));
  EXPECT_EQ(text.ReadValue("NEW", "Y"), "2");
  EXPECT_EQ(text.ReadValue("two", "W"), "8");
  EXPECT_EQ(text.ReadValue("A", "a"), "one");
  EXPECT_EQ(text.ListSections(), (Names{"A", "B", "New", "One", "Two"}));
  EXPECT_EQ(text.WholeText(),
            "[A]\r\na=one\r\nd=4\r\n\r\n[B]\r\n[New]\r\nx=1\r\ny=2\r\n[One]\r\n[Two]\r\nw=8\r\n");
}

TEST(ProfileTextTest, ListingsSeeReplacedLines) {
  ProfileText text("[A]\r\nalpha=1\r\nbeta=2\r\ngamma=3\r\ndelta=4\r\nepsilon=5\r\n");
  text.WriteValue("A", "beta", "a value longer than the line it replaces");
  EXPECT_EQ(text.ListKeys("A"), (Names{"alpha", "beta", "gamma", "delta", "epsilon"}));
}

TEST(ProfileTextTest, RepeatedKeysAreDeletedOneAtATime) {
  // A section looked up a few times is walked, one looked up often is
  // indexed: both must find the same entries.
  constexpr int kIndexed = WalkThenIndex::kMostWholeWalks + 1;
  for (const int warm_up : {0, kIndexed}) {
    ProfileText text("[A]\r\nk=1\r\nx=0\r\nK=2\r\nk=3\r\n");
    for (int i = 0; i < warm_up; ++i) EXPECT_EQ(text.ReadValue("A", "none"), "");
    text.DeleteKey("A", "k");
    EXPECT_EQ(text.ReadValue("A", "k"), "2");
    text.WriteValue("A", "new", "4");
    text.DeleteKey("A", "k");
    EXPECT_EQ(text.ReadValue("A", "k"), "3");
    text.DeleteKey("A", "k");
    text.DeleteKey("A", "k");
    EXPECT_EQ(text.ReadValue("A", "NEW"), "4");
    EXPECT_EQ(text.WholeText(), "[A]\r\nx=0\r\nnew=4\r\n") << warm_up;
  }
}

// "k<n>": a key name of the tests' generated files.
std::string Key(int n) { return std::string("k").append(std::to_string(n)); }

TEST(ProfileTextTest, LineEndsAreFoundAtEveryOffset) {
  // Lines of every length up to a few machine words, each end kind in turn.
  const std::string ends[] = {"\r\n", "\n", "\r"};
  std::string text = "[A]\r\n";
  Names keys;
  for (int length = 1; length < 70; ++length) {
    const std::string key = Key(length);
    const std::string line = key + "=" + std::string(length, 'v');
    text += line + ends[length % 3];
    keys.Append(keys.Keep(key));
  }
  const ProfileText parsed(text);
  EXPECT_EQ(parsed.ListKeys("A"), keys);
  EXPECT_EQ(parsed.ReadValue("A", "k69"), std::string(69, 'v'));
  EXPECT_EQ(parsed.WholeText(), text);
}

TEST(ProfileTextTest, TheParseFindsBreaksAndEqualsAsByteByByte) {
  // Random bytes, many of them near CR and LF or '='.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> any(0, 255), near(0, 20);
  for (int round = 0; round < 2000; ++round) {
    char bytes[64 + 16 + 64];
    for (char& c : bytes) c = static_cast<char>(random() % 2 ? any(random) : near(random) + '\x04');
    if (round % 3 == 0) bytes[near(random)] = '=';
    std::uint64_t expected = 0;
    for (int i = 0; i < 64; ++i)
      if (const auto c = static_cast<unsigned char>(bytes[i]); c >= 8 && c <= 15)
        expected |= std::uint64_t{1} << i;
    ASSERT_EQ(LineBreakCandidates(bytes), expected) << round;
    // Up to 15 bytes past the n may be read.
    const auto n = static_cast<std::size_t>(round % (sizeof bytes - 15));
    ASSERT_EQ(FirstEquals(bytes, n), std::min(n, std::string_view(bytes, n).find('='))) << round;
  }
}

TEST(ProfileTextTest, TextsParseAsTheirLinesOneByOne) {
  // Random bytes of the format's few kinds (line ends of every sort, tabs
  // and other control bytes near them, '=' early or late, long lines),
  // against the rules of one line at a time: the parse walks a text 64
  // bytes at a time, and a line may end or have its '=' anywhere in them.
  // Letters are lower case, so that names compare as their bytes.
  const std::string alphabet = std::string("ab =\t\r\n[];\"\x08\x0b\x0c\x0e") + '\0';
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int size = std::uniform_int_distribution<int>(0, 400)(random);
    // Few line ends in some texts, for lines longer than a block.
    const int weight = std::uniform_int_distribution<int>(1, 20)(random);
    std::uniform_int_distribution<std::size_t> any(0, alphabet.size() - 1), letter(0, 1);
    for (int i = 0; i < size; ++i) {
      const char c = alphabet[any(random)];
      const bool rare = c == '\r' || c == '\n' || c == '=';
      text += !rare || random() % weight == 0 ? c : alphabet[letter(random)];
    }
    std::vector<std::string> sections;
    std::vector<std::pair<std::string, std::vector<LineShape>>> bodies;
    std::vector<std::string> kept;  // the lines' text, which the shapes view
    kept.reserve(text.size() + 1);
    for (std::size_t at = 0; at <= text.size();) {
      std::size_t end = text.find_first_of("\r\n", at);
      if (end == std::string::npos) end = text.size();
      const LineShape shape = Classify(kept.emplace_back(text.substr(at, end - at)));
      if (shape.kind == LineKind::kHeader) {
        if (!shape.name.empty()) sections.emplace_back(shape.name);
        bodies.emplace_back(shape.name, std::vector<LineShape>());
      } else if (shape.kind == LineKind::kEntry && !bodies.empty()) {
        bodies.back().second.push_back(shape);
      }
      at = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    }
    const ProfileText parsed(text);
    const NameList listed = parsed.ListSections();
    ASSERT_EQ(std::vector<std::string>(listed.begin(), listed.end()), sections) << round;
    for (const std::string& section : sections) {
      const auto& entries = std::find_if(bodies.begin(), bodies.end(), [&](const auto& body) {
                              return body.first == section;
                            })->second;
      std::vector<std::string> keys;
      for (const LineShape& entry : entries)
        if (!entry.name.empty()) keys.emplace_back(entry.name);
      const NameList listed_keys = parsed.ListKeys(section);
      ASSERT_EQ(std::vector<std::string>(listed_keys.begin(), listed_keys.end()), keys) << round;
      for (const std::string& key : keys) {
        const auto first = std::find_if(entries.begin(), entries.end(),
                                        [&](const LineShape& entry) { return entry.name == key; });
        ASSERT_EQ(parsed.ReadValue(section, key), Unquoted(first->value)) << round;
      }
    }
    ASSERT_EQ(parsed.WholeText(), text) << round;
  }
}

TEST(ProfileTextTest, KeysOfOneTagAreFoundAtEveryPlaceOfTheScan) {
  // Two keys in three start with 'a' and end in "xb", the others with 'c'
  // and "yd": each one of a kind is a candidate for the others of its kind,
  // at every place of the scan's steps and of the rest after them.
  const auto key = [](int n) {
    return (n % 3 != 0 ? "a" : "c") + std::to_string(n) + (n % 3 != 0 ? "xb" : "yd");
  };
  for (const int count : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100}) {
    std::string text = "[Before]\r\na1xb=no\r\n[A]\r\n";
    for (int n = 0; n < count; ++n) text += key(n) + "=" + std::to_string(n) + "\r\n";
    text += "[After]\r\na1xb=no\r\n";
    ProfileText parsed(text);
    for (int n = 0; n < count; ++n) EXPECT_EQ(parsed.ReadValue("A", key(n)), std::to_string(n));
    EXPECT_EQ(parsed.ReadValue("A", key(count)), "") << count;
    parsed.WriteValue("A", key(count), "new");
    EXPECT_EQ(parsed.ReadValue("A", key(count)), "new") << count;
  }
}

TEST(ProfileTextTest, UnchangedTextKeepsItsBytes) {
  const std::string texts[] = {
      "",
      "[A]\r\nk=v\r\n",
      "[A]\nk=v\n",
      "[A]\rk=v\r",
      "[A]\r\nk=v\n; c\r\r\n\n",
      "[A]\r\nk=v",
      std::string("[A]\r\n\0k\0=\0\r\n\0", 13),
      "  ; comment  \r\n\t[ A ]\t; x\r\n  k  =  \" v \"  \r\n\r\n   \r\nname3\r\n=x\r\n",
      "\r\n\r\n\r\n",
  };
  for (const std::string& t : texts) {
    ProfileText text(t);
    EXPECT_EQ(text.WholeText(), t);
    EXPECT_FALSE(text.changed());
  }
}

// Lines added one after the other are written as one piece, unless a line
// end changed since: then the line and its end are two.
TEST(ProfileTextTest, AddedLinesAreOnePiece) {
  ProfileText text("[A]\r\na=1\r\n[B]\r\n");
  for (const char* key : {"b", "c", "d"}) text.WriteValue("A", key, "2");
  EXPECT_EQ(text.Pieces(),
            (std::vector<std::string_view>{"[A]\r\na=1\r\n", "b=2\r\nc=2\r\nd=2\r\n", "[B]\r\n"}));
  // Added with a lone CR each, both end in CR LF before the blank line.
  ProfileText lone_cr("[A]\ra=1\n\n[B]");
  lone_cr.WriteValue("A", "b", "2");
  lone_cr.WriteValue("A", "c", "3");
  EXPECT_EQ(lone_cr.Pieces(),
            (std::vector<std::string_view>{"[A]\ra=1\n", "b=2", "\r\n", "c=3", "\r\n", "\n[B]"}));
}

TEST(ProfileTextTest, EditsKeepEveryOtherLine) {
  const std::string before = "; header\r\n[A]\n  a = 1 ; c\r\n\r\n[B]\rk=v\r\n; tail\r\nlast=1";
  ProfileText text(before);
  text.WriteValue("A", "a", "2");
  text.DeleteKey("B", "k");
  text.WriteValue("B", "n", "x");
  EXPECT_EQ(text.WholeText(), "; header\r\n[A]\n  a = 2\r\n\r\n[B]\r; tail\r\nlast=1\r\nn=x\r\n");
}

// Edits in a row, on neighbouring lines and on a line edited before, leave
// every line between them as it was.
TEST(ProfileTextTest, EditsSideBySideKeepTheLinesBetween) {
  const std::string before = "k=0\r\n[A]\r\na=1\r\nb=2\r\nc=3\r\n; c\r\n[B]\r\nx=1\r\ny=2\r\nz=3";
  const struct {
    std::vector<std::array<const char*, 3>> edits;  // value nullptr: a deletion
    std::string after;
  } cases[] = {
      {{{"A", "a", nullptr}, {"A", "b", nullptr}},
       "k=0\r\n[A]\r\nc=3\r\n; c\r\n[B]\r\nx=1\r\ny=2\r\nz=3"},
      {{{"A", "b", "9"}, {"A", "b", nullptr}, {"A", "c", "8"}},
       "k=0\r\n[A]\r\na=1\r\nc=8\r\n; c\r\n[B]\r\nx=1\r\ny=2\r\nz=3"},
      {{{"A", "d", "4"}, {"A", "c", nullptr}, {"B", "z", nullptr}, {"B", "x", "0"}},
       "k=0\r\n[A]\r\na=1\r\nb=2\r\nd=4\r\n; c\r\n[B]\r\nx=0\r\ny=2\r\n"},
      {{{"B", "z", "4"}, {"B", "w", "5"}, {"A", "a", nullptr}, {"A", "c", nullptr}},
       "k=0\r\n[A]\r\nb=2\r\n; c\r\n[B]\r\nx=1\r\ny=2\r\nz=4\r\nw=5\r\n"},
  };
  for (const auto& c : cases) {
    ProfileText text(before);
    for (const auto& [section, key, value] : c.edits) {
      if (value != nullptr)
        text.WriteValue(section, key, value);
      else
        text.DeleteKey(section, key);
    }
    EXPECT_EQ(text.WholeText(), c.after);
  }
}

TEST(ProfileTextTest, WritesThatCannotBeExpressed) {
  const struct {
    std::string section, key, value;
    bool expressible;
  } cases[] = {
      {"A", "k", "\"v\"", true},
      {"a]b", "[k", "v", true},
      {"", "k", "v", false},
      {"A", "", "v", false},
      {"A", "k", "a\r\n[B]", false},
      {"A", "a=b", "v", false},
      {"A", ";k", "v", false},
      {"A", " k", "v", false},
      {" A", "k", "v", false},
      {"A", "[k", "]", false},  // would make a header
      // a line break anywhere, in names and values of every length
      {"A", "k", "\n", false},
      {"A", "k", "ab\rc", false},
      {"A", "k", "0123456789\r", false},
      {"A\n", "k", "v", false},
      {"A", "k\r", "v", false},
      {"A", "k", "abcdefgh\nijklmnop", false},
      {"A", "k", "abcdefghijklmnopq", true},
      {"A", "0123456789abcdef\n", "v", false},
      // an '=' or a blank at the end of a key of every length
      {"A", "ab=", "v", false},
      {"A", "abcd=fg", "v", false},
      {"A", "abcdefg=ijk", "v", false},
      {"A", "0123456789abcde=", "v", false},
      {"A", "0123456789abcdefghi=", "v", false},
      {"A", "k\t", "v", false},
      {"A\t", "k", "v", false},
      {"A", "0123456789abcdefghij", "v", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WriteIsExpressible(c.section, c.key, c.value), c.expressible)
        << "[" << c.section << "] " << c.key << "=" << c.value;
}

TEST(ProfileTextTest, ManyInsertsIntoOneSection) {
  std::string before = "[A]\r\n";
  for (int i = 0; i < 50000; i += 2) before.append(Key(i)).append("=v\r\n");
  before += "; end of A\r\n[B]\r\n";
  ProfileText text(before);
  for (int i = 1; i < 50000; i += 2) text.WriteValue("A", Key(i), "n");
  for (int i = 0; i < 50000; i += 4) text.DeleteKey("A", Key(i));
  const Names keys = text.ListKeys("A");
  ASSERT_EQ(keys.size(), 50000u - 12500u);
  EXPECT_EQ(keys[0], "k2");
  EXPECT_EQ(keys[keys.size() - 1], "k49999");
  EXPECT_NE(text.WholeText().find("k49999=n\r\n; end of A\r\n[B]\r\n"), std::string::npos);
}

// The rules of the format, line by line and without any index: what the
// engine's lookups must agree with. The document is 8-bit; a name is looked
// up either as a name from an 8-bit file (by its Windows-1252 reading) or by
// its texts, as where a file with a mark takes part: its Windows-1252
// reading and, where its bytes are valid UTF-8, that reading too, either of
// which may find either reading of a name in the document.
class LineModel {
 public:
  explicit LineModel(const std::vector<std::string>& lines) : lines_(lines) {}

  static std::vector<std::string> Readings(std::string_view name) {
    std::vector<std::string> readings{FoldedText(Windows1252Text(name), TextForm::kUnicode)};
    if (IsValidUtf8(name)) readings.push_back(FoldedText(name, TextForm::kUnicode));
    return readings;
  }
  static bool Same(std::string_view a, std::string_view b, bool by_text) {
    const std::vector<std::string> x = Readings(a), y = Readings(b);
    if (!by_text) return x[0] == y[0];
    for (const std::string& r : x)
      if (std::find(y.begin(), y.end(), r) != y.end()) return true;
    return false;
  }
  // Header name, or the key of an entry; these lines have no blanks.
  static bool IsHeader(const std::string& line) { return line.starts_with('['); }
  static std::string Key(const std::string& line) { return line.substr(0, line.find('=')); }
  static bool IsEntry(const std::string& line) {
    return !IsHeader(line) && !line.starts_with(';') && line.find('=') != std::string::npos;
  }

  // [header, end) of the first section of that name, or npos.
  std::pair<std::size_t, std::size_t> Section(std::string_view name, bool by_text) const {
    for (std::size_t h = 0; h < lines_.size(); ++h) {
      if (!IsHeader(lines_[h]) || !Same(lines_[h].substr(1, lines_[h].size() - 2), name, by_text))
        continue;
      std::size_t end = h + 1;
      while (end < lines_.size() && !IsHeader(lines_[end])) ++end;
      return {h, end};
    }
    return {std::string::npos, 0};
  }
  std::size_t Entry(std::string_view section, std::string_view key, bool by_text) const {
    const auto [h, end] = Section(section, by_text);
    if (h == std::string::npos) return std::string::npos;
    for (std::size_t i = h + 1; i < end; ++i)
      if (IsEntry(lines_[i]) && Same(Key(lines_[i]), key, by_text)) return i;
    return std::string::npos;
  }

  std::vector<std::string> Keys(std::string_view section) const {
    std::vector<std::string> keys;
    const auto [h, end] = Section(section, false);
    if (h != std::string::npos)
      for (std::size_t i = h + 1; i < end; ++i)
        if (IsEntry(lines_[i])) keys.push_back(Key(lines_[i]));
    return keys;
  }
  std::string Read(std::string_view section, std::string_view key, bool by_text) const {
    const std::size_t i = Entry(section, key, by_text);
    return i == std::string::npos ? "" : lines_[i].substr(lines_[i].find('=') + 1);
  }
  void Write(const std::string& section, const std::string& key, const std::string& value,
             bool by_text) {
    const auto [h, end] = Section(section, by_text);
    if (h == std::string::npos) {
      lines_.push_back(std::string("[") + section + "]");
      lines_.push_back(key + "=" + value);
      return;
    }
    if (const std::size_t i = Entry(section, key, by_text); i != std::string::npos) {
      lines_[i] = Key(lines_[i]) + "=" + value;
      return;
    }
    std::size_t after = h;
    for (std::size_t i = h + 1; i < end; ++i)
      if (IsEntry(lines_[i])) after = i;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1, key + "=" + value);
  }
  void Delete(std::string_view section, std::string_view key, bool by_text) {
    if (const std::size_t i = Entry(section, key, by_text); i != std::string::npos)
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  std::string Text() const {
    std::string text;
    for (const std::string& line : lines_) text += line + "\r\n";
    return text;
  }

 private:
  std::vector<std::string> lines_;
};

TEST(ProfileTextTest, LookupsAgreeWithTheRulesLineByLine) {
  // Keys of one length ending in one letter look alike to the first
  // comparison a lookup makes; letter case must not tell them apart either,
  // nor must ß against ss, at either end of a key too; and one text may be
  // spelled in Windows-1252 or in UTF-8, which only a lookup by text takes
  // for one name. Keys of every length the copy of a line's pieces tells
  // apart.
  const std::vector<std::string> keys = {"ab",
                                         "cb",
                                         "AB",
                                         "aB",
                                         "xb",
                                         "b",
                                         "B",
                                         "abc",
                                         "xyzb",
                                         "Gr\xF6\xDF"
                                         "e",
                                         "GR\xD6SSE",
                                         "gr\xC3\xB6\xC3\x9F"
                                         "e",
                                         "\xC9t\xE9",
                                         "\xC3\xA9t\xC3\xA9",
                                         "\xE3\xA9t\xE3\xA9",
                                         "\xDFx",
                                         "SSX",
                                         "x\xDF",
                                         "XsS",
                                         "EightOrMore",
                                         "LongerThanSixteen",
                                         "longerTHANsixteen"};
  const std::vector<std::string> sections = {"S", "s", "T", "\xC9", "\xC3\xA9"};
  std::mt19937 random(11);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  // A name looked up by its text: spelled as it is, compared by its fold.
  std::vector<std::string> folded_store;
  const auto query = [&](const std::string& name, bool by_text) {
    if (!by_text) return NameQuery(name);
    folded_store.push_back(FoldedText(name, TextForm::kEightBit));
    folded_store.push_back(FoldedSecondReading(name));
    return NameQuery(name, folded_store[folded_store.size() - 2], folded_store.back());
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> lines;
    const int count = std::uniform_int_distribution<int>(0, 40)(random);
    for (int i = 0; i < count; ++i) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      lines.push_back(kind == 0   ? std::string("[") + pick(sections) + "]"
                      : kind == 1 ? std::string("; note ") + pick(keys)
                      : kind == 2 ? ""
                      : kind == 3 ? pick(keys)  // a line without '=' is no entry
                                  : pick(keys) + "=" + std::to_string(i));
    }
    LineModel model(lines);
    ProfileText text(model.Text());
    // Enough operations on few sections that some are indexed midway.
    for (int op = 0; op < 400; ++op) {
      folded_store.clear();
      folded_store.reserve(4);
      const std::string section = pick(sections), key = pick(keys);
      const bool by_text = random() % 4 == 0;
      const std::string value = std::string("v") + std::to_string(op);
      switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0:
          model.Write(section, key, value, by_text);
          text.WriteValue(query(section, by_text), query(key, by_text), value);
          break;
        case 1:
          model.Delete(section, key, by_text);
          text.DeleteKey(query(section, by_text), query(key, by_text));
          break;
        default:
          ASSERT_EQ(text.ReadValue(query(section, by_text), query(key, by_text)),
                    model.Read(section, key, by_text))
              << "round " << round << " op " << op << " " << section << "/" << key;
      }
    }
    for (const std::string& section : sections) {
      const NameList listed = text.ListKeys(section);
      ASSERT_EQ(std::vector<std::string>(listed.begin(), listed.end()), model.Keys(section))
          << "round " << round << " section " << section;
    }
    ASSERT_EQ(text.WholeText(), model.Text()) << "round " << round;
  }
}

}  // namespace
}  // namespace kelvoran
