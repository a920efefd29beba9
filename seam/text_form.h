// How the bytes of a name or value read as text: names and values of a
// file with a byte-order mark travel as UTF-8, those of an 8-bit file as
// its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvoran {

enum class TextForm : std::uint8_t {
  // From an 8-bit file: byte by byte as Windows-1252, as Windows reads it;
  // where the bytes are also valid UTF-8 beyond ASCII (a file saved as
  // UTF-8 without its mark), they have that second reading too, and
  // neither is trusted over the other.
  kEightBit,
  // From a file with a mark (UTF-16 decoded to UTF-8, or UTF-8): UTF-8, a
  // byte that is not valid UTF-8 read as its Windows-1252 character.
  kUnicode,
};

// A name or value, and how its bytes read.
struct Text {
  Text(std::string_view text_bytes, TextForm text_form) : bytes(text_bytes), form(text_form) {}
  // From an 8-bit file.
  Text(std::string_view eight_bit) : bytes(eight_bit) {}
  Text(const char* eight_bit) : bytes(eight_bit) {}
  Text(const std::string& eight_bit) : bytes(eight_bit) {}

  std::string_view bytes;
  TextForm form = TextForm::kEightBit;
};

}  // namespace kelvoran
