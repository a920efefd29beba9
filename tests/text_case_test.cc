// Letter case ignored: the 8-bit fold, which must agree with Unicode's full
// case folding of the Windows-1252 readings, and the Unicode fold itself.
#include <gtest/gtest.h>

#include <random>

#include "seam/paths.h"
#include "seam/string_list.h"
#include "tests/windows_1252_text.h"
#include "text/eight_bit_fold.h"
#include "text/unicode_fold.h"
#include "text/utf8.h"
#include "text/windows_1252.h"

namespace kelvoran {
namespace {

TEST(TextCaseTest, AsciiLowerChangesOnlyAsciiLetters) {
  EXPECT_EQ(AsciiLower("Custom.LNG"), "custom.lng");
  EXPECT_EQ(AsciiLower("@[`{\xC4\xE4Z"), "@[`{\xC4\xE4z");  // neighbours of the letters, 8-bit
}

TEST(TextCaseTest, TheEightBitFoldIsUnicodesOfTheWindows1252Readings) {
  // The bytes around the letter ranges, where a folding trick goes wrong,
  // the code page's own case pairs, ß and its two letters, and µ.
  const std::string alphabet =
      std::string("@AZ[`az{\x7F sS\x80\x8A\x9A\x9F\xFF\xB5\xC0\xE0\xC9\xE9\xD7\xF7\xDE\xFE\xDF") +
      '\0';
  std::mt19937 random(3);
  for (int round = 0; round < 40000; ++round) {
    const std::size_t n = random() % 25;
    std::string a, b;
    for (std::size_t i = 0; i < n; ++i) {
      a += alphabet[random() % alphabet.size()];
      // Mostly the same byte, folded or not, sometimes another byte, and
      // now and then ß spelled out.
      const auto c = static_cast<unsigned char>(a.back());
      const int roll = random() % 10;
      if (roll == 0)
        b += alphabet[random() % alphabet.size()];
      else if (c == kSharpS && roll < 4)
        b += roll % 2 ? "ss" : "SS";
      else
        b += static_cast<char>(roll % 2 ? kFold1252[c] : c);
    }
    if (random() % 16 == 0) b += 'x';
    const bool same = FoldedText(Windows1252Text(a), TextForm::kUnicode) ==
                      FoldedText(Windows1252Text(b), TextForm::kUnicode);
    ASSERT_EQ(SameEightBit(a, b), same) << a << " / " << b;
    if (same) {
      ASSERT_EQ(EightBitHash(a), EightBitHash(b)) << a << " / " << b;
      ASSERT_EQ(EightBitTag(a), EightBitTag(b)) << a << " / " << b;
    }
  }
}

TEST(TextCaseTest, OneNameOneIdentityAcrossForms) {
  const TextForm eight = TextForm::kEightBit, unicode = TextForm::kUnicode;
  const struct {
    Text a, b;
    bool same;
  } cases[] = {
      {{"\xE9t\xE9", eight}, {"\xC3\xA9t\xC3\xA9", unicode}, true},  // été, 8-bit and UTF-8
      {{"\xC3\xA9t\xC3\xA9", eight}, {"\xC3\xA9t\xC3\xA9", unicode}, true},  // UTF-8 in 8-bit
      {{"\xC9tat", eight}, {"\xE9tat", eight}, true},                        // État, état
      {{"\xC9tat", unicode}, {"\xC3\xA9tat", unicode}, true},  // a stray byte reads as 1252
      {{"GR\xD6SSE", eight},
       {"Gr\xF6\xDF"
        "e",
        eight},
       true},  // ß is ss
      {{"GR\xC3\x96SSE", unicode},
       {"Gr\xC3\xB6\xC3\x9F"
        "e",
        unicode},
       true},
      {{"\xD0\x96\xD0\xA3\xD0\xA0\xD0\x9D\xD0\x90\xD0\x9B", unicode},  // ЖУРНАЛ
       {"\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB", unicode},  // журнал
       true},
      {{"\x9F", eight}, {"\xC3\xBF", unicode}, true},  // Ÿ, ÿ
      {{"\xC3\xA9", eight}, {"\xE9", eight}, false},   // between 8-bit names, bytes as 1252
      {{"\xE6", eight}, {"ae", eight}, false},         // æ is no case pair of ae
      {{"k", eight}, {"K\xC2\xAD", unicode}, false},   // nor is a soft hyphen nothing
  };
  for (const auto& c : cases)
    EXPECT_EQ(SameName(c.a, c.b), c.same) << c.a.bytes << " / " << c.b.bytes;
}

}  // namespace
}  // namespace kelvoran
