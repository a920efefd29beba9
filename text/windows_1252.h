// Windows-1252, the usual 8-bit code page of language files: the character
// of each byte, and the byte of each character that has one.
#pragma once

#include <cstdint>

namespace kelvoran {

// Bytes 0x80-0x9F; the five the code page leaves undefined stand for the C1
// controls of the same value, so that no byte is lost.
inline constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr std::uint32_t FromWindows1252(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

// The byte of `code_point`, or -1 when Windows-1252 has none for it.
constexpr int ToWindows1252(std::uint32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF))
    return static_cast<int>(code_point);
  for (int i = 0; i < 32; ++i)
    if (kWindows1252High[i] == code_point) return 0x80 + i;
  return -1;
}

}  // namespace kelvoran
