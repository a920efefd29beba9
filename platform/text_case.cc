/*
 * Lowers ASCII letters only, so bytes from 0x80 up and the length stay as they were; comparison
 * goes through SameFolded.
 */
#include "platform/text_case.h"

#include "platform/platform.h"

namespace kelvoran {

namespace {
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) { return SameFolded(a, b); }

}  // namespace kelvoran
