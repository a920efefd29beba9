/*
 * Turns names into UTF-8 text, either folded for comparison or left in their own case. Both ways
 * share one loop over the name's code points, which reads bytes as UTF-8 or Windows-1252 by the
 * form. Folding then looks up what lies past ASCII in a sorted table.
 */
#include "text/unicode_fold.h"

#include <algorithm>
#include <iterator>

#include "text/eight_bit_fold.h"
#include "text/utf8.h"
#include "text/windows_1252.h"

namespace kelvoran {

namespace {

struct Folding {
  std::uint32_t code_point;
  std::uint32_t folded[3];
};

// Entries must ascend by code_point: FoldCodePoint finds them by binary search.
constexpr Folding kFoldings[] = {
#include "text/unicode_fold_table.inc"
};

// Calls `visit` with each code point of the text of `name`.
template <class Visit>
void ForEachCodePoint(std::string_view name, TextForm form, Visit&& visit) {
  const bool utf8 = form == TextForm::kUnicode;
  std::uint32_t cp;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t length = utf8 ? DecodeUtf8(name, i, cp) : 0;
    // Taken for each byte of an 8-bit name, and in UTF-8 for a byte that starts no valid sequence:
    // that byte alone is read as Windows-1252 and decoding resumes at the next, so E9 61 gives é,
    // then a.
    if (length == 0) {
      cp = FromWindows1252(static_cast<unsigned char>(name[i]));
      length = 1;
    }
    visit(cp);
    i += length;
  }
}

}  // namespace

int FoldCodePoint(std::uint32_t code_point, std::uint32_t out[3]) {
  const Folding* const found =
      std::lower_bound(std::begin(kFoldings), std::end(kFoldings), code_point,
                       [](const Folding& f, std::uint32_t cp) { return f.code_point < cp; });
  if (found == std::end(kFoldings) || found->code_point != code_point) {
    out[0] = code_point;
    return 1;
  }
  int n = 0;
  // A zero marks an unused place in the entry.
  for (const std::uint32_t cp : found->folded)
    if (cp != 0) out[n++] = cp;
  return n;
}

std::string FoldedText(std::string_view name, TextForm form) {
  std::string folded;
  folded.reserve(name.size() + 4);
  ForEachCodePoint(name, form, [&folded](std::uint32_t cp) {
    if (cp < 0x80) {
      folded += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp);
      return;
    }
    std::uint32_t to[3];
    const int n = FoldCodePoint(cp, to);
    for (int i = 0; i < n; ++i) AppendUtf8(folded, to[i]);
  });
  return folded;
}

std::string FoldedSecondReading(std::string_view eight_bit) {
  // Pure ASCII reads the same both ways, so it has no second reading.
  if (!HasHighByte(eight_bit) || !IsValidUtf8(eight_bit)) return {};
  std::string second = FoldedText(eight_bit, TextForm::kUnicode);
  if (second == FoldedText(eight_bit, TextForm::kEightBit)) second.clear();
  return second;
}

std::string TextOf(std::string_view name, TextForm form) {
  std::string text;
  text.reserve(name.size() + 4);
  ForEachCodePoint(name, form, [&text](std::uint32_t cp) { AppendUtf8(text, cp); });
  return text;
}

}  // namespace kelvoran
