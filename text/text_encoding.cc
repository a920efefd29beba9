#include "text/text_encoding.h"

#include <cstdint>

#include "text/unicode_fold.h"
#include "text/utf8.h"
#include "text/windows_1252.h"

namespace kelvoran {

namespace {

DecodedText DecodeUtf16(std::string_view bytes, TextEncoding encoding) {
  DecodedText out;
  out.encoding = encoding;
  out.text.reserve(bytes.size());
  const bool little = encoding == TextEncoding::kUtf16LittleEndian;
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t k) -> std::uint32_t {
    const auto lo = static_cast<unsigned char>(bytes[2 * k + (little ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(bytes[2 * k + (little ? 1 : 0)]);
    return lo | (hi << 8);
  };
  std::size_t k = 1;  // unit 0 is the mark
  for (; k < units; ++k) {
    std::uint32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 >= units) break;
      const std::uint32_t low = unit(k + 1);
      if (low < 0xDC00 || low > 0xDFFF) break;
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      ++k;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      break;
    }
    AppendUtf8(out.text, u);
  }
  out.complete = k == units && bytes.size() % 2 == 0;
  return out;
}

}  // namespace

TextEncoding EncodingByMark(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return TextEncoding::kUtf16LittleEndian;
  if (bytes.starts_with("\xFE\xFF")) return TextEncoding::kUtf16BigEndian;
  if (bytes.starts_with("\xEF\xBB\xBF")) return TextEncoding::kUtf8WithMark;
  return TextEncoding::kEightBit;
}

DecodedText DecodeText(std::string&& bytes) {
  const TextEncoding encoding = EncodingByMark(bytes);
  if (encoding == TextEncoding::kUtf16LittleEndian || encoding == TextEncoding::kUtf16BigEndian)
    return DecodeUtf16(bytes, encoding);
  DecodedText out;
  if (encoding == TextEncoding::kUtf8WithMark) {
    out.encoding = encoding;
    bytes.erase(0, 3);
  }
  out.text = std::move(bytes);
  return out;
}

DecodedText DecodeText(std::string_view bytes) { return DecodeText(std::string(bytes)); }

bool LooksLikeUtf16WithoutMark(std::string_view bytes) {
  // Text of the format holds NUL bytes in UTF-16 whatever its letters: the
  // high byte of every line break, '=', '[' and ']'. An 8-bit file without
  // NUL, the usual one, costs one scan.
  if (bytes.find('\0') == std::string_view::npos) return false;
  // Which byte of a unit is the high one: the one more often NUL.
  std::size_t nul_at[2] = {0, 0};
  for (std::size_t i = 0; i < bytes.size(); ++i) nul_at[i % 2] += bytes[i] == '\0';
  const std::size_t high = nul_at[1] >= nul_at[0] ? 1 : 0;
  // Even text of other alphabets has a unit below U+0100 every few dozen
  // (the line breaks, '='); bytes of no text, one in 256.
  std::size_t units = 0, low_units = 0;
  bool structure = false;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2, ++units) {
    if (bytes[i + high] != '\0') continue;
    ++low_units;
    const char low = bytes[i + 1 - high];
    structure = structure || low == '\n' || low == '\r' || low == '=' || low == '[' || low == ']';
  }
  return structure && low_units * 32 >= units;
}

std::string EncodeText(TextEncoding encoding, std::string_view text) {
  switch (encoding) {
    case TextEncoding::kEightBit:
      return std::string(text);
    case TextEncoding::kUtf8WithMark:
      return "\xEF\xBB\xBF" + std::string(text);
    case TextEncoding::kUtf16LittleEndian:
    case TextEncoding::kUtf16BigEndian:
      break;
  }
  const bool little = encoding == TextEncoding::kUtf16LittleEndian;
  std::string out;
  out.reserve(2 * text.size() + 2);
  const auto put = [&](std::uint32_t u) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  };
  put(0xFEFF);
  std::uint32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {  // the engine only holds valid UTF-8 here; keep the byte
      cp = static_cast<unsigned char>(text[i]);
      len = 1;
    }
    i += len;
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::string ToFileText(TextEncoding encoding, std::string_view text, TextForm form) {
  if (encoding != TextEncoding::kEightBit) return TextOf(text, form);
  if (form == TextForm::kEightBit) return std::string(text);
  // Into an 8-bit file, a marked file's text goes in Windows-1252, as
  // Windows writes it, where every character has a form there.
  std::string utf8 = TextOf(text, form);
  std::string eight_bit;
  eight_bit.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::uint32_t cp = 0;
    const std::size_t length = DecodeUtf8(utf8, i, cp);
    if (length == 0) return utf8;  // TextOf gives valid UTF-8; never so
    i += length;
    const int byte = ToWindows1252(cp);
    if (byte < 0) return utf8;
    eight_bit += static_cast<char>(byte);
  }
  // Bytes that happen to be valid UTF-8 as well still read back as this
  // text: an 8-bit name has both readings.
  return eight_bit;
}

}  // namespace kelvoran
