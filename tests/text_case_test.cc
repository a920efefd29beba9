#include "platform/profile/text_case.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/platform.h"
#include "platform/string_list.h"

namespace kelvoran {
namespace {

char NaiveLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

TEST(TextCaseTest, AsciiLowerChangesOnlyAsciiLetters) {
  EXPECT_EQ(AsciiLower("Custom.LNG"), "custom.lng");
  EXPECT_EQ(AsciiLower("@[`{\xC4\xE4Z"), "@[`{\xC4\xE4z");  // neighbours of the letters, 8-bit
}

TEST(TextCaseTest, FoldedComparisonAndHashAgreeWithByteByByteFolding) {
  // The bytes around the letter ranges, where a folding trick goes wrong.
  const std::string alphabet = std::string("@AZ[`az{\x80\xC1\xE1\xFF\x7F ") + '\0';
  std::mt19937 random(3);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t n = random() % 25;
    std::string a, b;
    for (std::size_t i = 0; i < n; ++i) {
      a += alphabet[random() % alphabet.size()];
      // Mostly the same byte in other letter case, sometimes another byte.
      const char c = a.back();
      b += random() % 8 == 0 ? alphabet[random() % alphabet.size()]
                             : (random() % 2 ? NaiveLower(c) : c);
    }
    if (random() % 16 == 0) b += 'x';
    bool same = a.size() == b.size();
    for (std::size_t i = 0; same && i < a.size(); ++i) same = NaiveLower(a[i]) == NaiveLower(b[i]);
    ASSERT_EQ(SameName(a, b), same) << a << " / " << b;
    if (same) {
      ASSERT_EQ(FoldedHash(a), FoldedHash(b));
    }
  }
}

}  // namespace
}  // namespace kelvoran
