/*
 * Lowers A to Z alone, whatever the locale; bytes above 127 pass unchanged.
 */
#include "seam/paths.h"

namespace kelvoran {

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return lower;
}

}  // namespace kelvoran
