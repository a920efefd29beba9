// How a profile file's bytes become the text the engine parses, and back.
// Names and values of a file with a byte-order mark travel as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kelvoran {

enum class TextEncoding { kEightBit, kUtf8WithMark, kUtf16LittleEndian, kUtf16BigEndian };

struct DecodedText {
  TextEncoding encoding = TextEncoding::kEightBit;
  std::string text;  // without the mark; UTF-8 for every encoding but kEightBit
  // False when the bytes did not decode to the end (odd byte count, unpaired
  // surrogate): the text is what decoded, and the file must not be rewritten.
  bool complete = true;
};

DecodedText DecodeText(std::string_view bytes);

// Whether `bytes`, a file without a byte-order mark, is UTF-16 text that lost
// its mark: its first line (up to the first LF, or all of it) holds two
// characters or more and alternates NUL and other bytes. Read as 8-bit text
// it would take a write as 8-bit lines appended to UTF-16, so such a file is
// never written.
bool LooksLikeUtf16WithoutMark(std::string_view bytes);
// The same, reusing the bytes' memory for the text where it can.
DecodedText DecodeText(std::string&& bytes);

// Inverse of DecodeText for a complete decode: EncodeText(DecodeText(b)) == b.
std::string EncodeText(TextEncoding encoding, std::string_view text);

// What a caller's name or value becomes in a file of `encoding`: unchanged in
// an 8-bit file; in a file with a mark, kept where it is valid UTF-8 and
// otherwise read byte by byte as Windows-1252.
std::string ToFileText(TextEncoding encoding, std::string_view caller_text);

}  // namespace kelvoran
