// ASCII case folding eight bytes at a time: names are compared and hashed
// on every lookup, and most of them are short words of plain letters.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelvoran {

// Sets bit 5 of every byte 'A'-'Z'; every other byte stays.
inline std::uint64_t FoldWord(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t low7 = x & (0x7F * kOnes);
  const std::uint64_t at_least_a = low7 + (0x80 - 'A') * kOnes;
  const std::uint64_t above_z = low7 + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t upper = at_least_a & ~above_z & ~x & (0x80 * kOnes);
  return x | (upper >> 2);
}

// The bytes of `text` from `at`, at most eight, in one word padded with
// zeros.
inline std::uint64_t LoadWord(std::string_view text, std::size_t at) {
  std::uint64_t word = 0;
  std::memcpy(&word, text.data() + at, text.size() - at < 8 ? text.size() - at : 8);
  return word;
}

inline std::uint32_t FoldedHash(std::string_view name) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
  for (std::size_t at = 0; at < name.size(); at += 8) {
    h = (h ^ FoldWord(LoadWord(name, at))) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  h *= 0xC4CEB9FE1A85EC53ull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

inline bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  for (std::size_t at = 0; at < a.size(); at += 8)
    if (FoldWord(LoadWord(a, at)) != FoldWord(LoadWord(b, at))) return false;
  return true;
}

}  // namespace kelvoran
