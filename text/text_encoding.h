// How a profile file's bytes become the text the engine parses, and back.
// Names and values of a file with a byte-order mark travel as UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "seam/text_form.h"

namespace kelvoran {

enum class TextEncoding { kEightBit, kUtf8WithMark, kUtf16LittleEndian, kUtf16BigEndian };

struct DecodedText {
  TextEncoding encoding = TextEncoding::kEightBit;
  std::string text;  // without the mark; UTF-8 for every encoding but kEightBit
  // False when the bytes did not decode to the end (odd byte count, unpaired
  // surrogate): the text is what decoded, and the file must not be rewritten.
  bool complete = true;
};

// The encoding that the first bytes of a file say, by their mark.
TextEncoding EncodingByMark(std::string_view bytes);
DecodedText DecodeText(std::string_view bytes);

// Whether `bytes`, a file without a byte-order mark, may be UTF-16 text that
// lost its mark: read as UTF-16 in the byte order its NUL bytes point to,
// at least one unit in 32 is below U+0100, and one of them is a line
// break, '=', '[' or ']', wherever in the file; the first line alone
// decides nothing. Read as 8-bit text it would take a write as 8-bit lines
// appended to UTF-16, so such a file is never written; an 8-bit file that
// looks so is not written either, as in doubt.
bool LooksLikeUtf16WithoutMark(std::string_view bytes);
// The same, reusing the bytes' memory for the text where it can.
DecodedText DecodeText(std::string&& bytes);

// Inverse of DecodeText for a complete decode: EncodeText(DecodeText(b)) == b.
std::string EncodeText(TextEncoding encoding, std::string_view text);

// What a caller's name or value, read as `form` says, becomes in a file of
// `encoding`: in a file with a mark, its text as UTF-8; in an 8-bit file,
// its bytes when it comes from an 8-bit file, and otherwise its text in
// Windows-1252 where every character has a form there, as UTF-8 where not.
std::string ToFileText(TextEncoding encoding, std::string_view text, TextForm form);

}  // namespace kelvoran
