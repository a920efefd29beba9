/*
 * Converts between file bytes and the engine's text. DecodeText picks the encoding from the
 * leading mark: UTF-16 is rebuilt as UTF-8 code point by code point, while other bytes pass
 * through with at most the mark removed. EncodeText goes the other way, and ToFileText brings a
 * caller's text into the same form. AppendUtf8 and DecodeUtf8 are the shared steps beneath them.
 */
#include "platform/profile/text_encoding.h"

#include <cstdint>

namespace kelvoran {

namespace {

// Does not check `cp`: callers must pass no surrogate and nothing above 0x10FFFF. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when invalid
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = b(0);
  std::size_t len;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, cp = lead & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the continuation bytes unchecked; a sequence cut off by
  // the end of the text is invalid.
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Two-byte forms need no overlong test, as the leads C0 and C1 were refused above. E0 80 80
  // decodes to 0, below 0x800, and is refused here.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

bool IsValidUtf8(std::string_view text) {
  std::uint32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Windows-1252 bytes 0x80-0x9F; the five it leaves undefined map to the C1
// controls of the same value, so that no byte is lost.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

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
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      ++k;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      break;
    }
    AppendUtf8(out.text, u);
  }
  // A break on an unpaired surrogate leaves `k` short of `units`. A trailing odd byte belongs to
  // no unit, so the loop misses it and the size is tested too.
  out.complete = k == units && bytes.size() % 2 == 0;
  return out;
}

}  // namespace

DecodedText DecodeText(std::string&& bytes) {
  const auto starts = [&](std::string_view mark) { return bytes.starts_with(mark); };
  if (starts("\xFF\xFE")) return DecodeUtf16(bytes, TextEncoding::kUtf16LittleEndian);
  if (starts("\xFE\xFF")) return DecodeUtf16(bytes, TextEncoding::kUtf16BigEndian);
  DecodedText out;
  if (starts("\xEF\xBB\xBF")) {
    out.encoding = TextEncoding::kUtf8WithMark;
    bytes.erase(0, 3);
  }
  out.text = std::move(bytes);
  return out;
}

// The temporary string selects the rvalue overload, so this does not call itself.
DecodedText DecodeText(std::string_view bytes) { return DecodeText(std::string(bytes)); }

bool LooksLikeUtf16WithoutMark(std::string_view bytes) {
  // The cut falls at the LF byte, not at a unit's edge. "ab" and LF leave 61 00 62 00 in
  // little-endian but 00 61 00 62 00 in big-endian, so an odd length must pass as well.
  const std::string_view line = bytes.substr(0, bytes.find('\n'));
  if (line.size() < 4) return false;
  // Which of each pair of bytes is the NUL: the first (big-endian) or the
  // second (little-endian); the other byte of every pair is not NUL.
  const std::size_t nul = line[0] == '\0' ? 0 : 1;
  for (std::size_t i = 0; i < line.size(); ++i)
    if ((line[i] == '\0') != (i % 2 == nul)) return false;
  return true;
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
  // An upper bound: one to three bytes of UTF-8 become one unit, four become two, and the mark
  // adds two bytes.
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
      // The reverse of the pairing in DecodeUtf16: 0x1F600 less 0x10000 is 0xF600, which splits
      // into D83D and DE00.
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::string ToFileText(TextEncoding encoding, std::string_view caller_text) {
  // Decided for the text as a whole: a single invalid sequence makes even its valid ones be read
  // byte by byte, so the two readings never mix within one name or value.
  if (encoding == TextEncoding::kEightBit || IsValidUtf8(caller_text))
    return std::string(caller_text);
  std::string out;
  out.reserve(caller_text.size() * 2);
  for (const char c : caller_text) {
    const auto byte = static_cast<unsigned char>(c);
    // From 0xA0 up, a Windows-1252 byte equals its code point, so only 0x80-0x9F need the table.
    // Byte E9 becomes C3 A9; byte 80 becomes U+20AC, three bytes long.
    AppendUtf8(out, byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte);
  }
  return out;
}

}  // namespace kelvoran
