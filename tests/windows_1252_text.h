// For the tests of names from 8-bit files: what their bytes read as.
#pragma once

#include <string>
#include <string_view>

#include "text/utf8.h"
#include "text/windows_1252.h"

namespace kelvoran {

// The Windows-1252 reading of `bytes`, as UTF-8.
inline std::string Windows1252Text(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) AppendUtf8(text, FromWindows1252(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace kelvoran
