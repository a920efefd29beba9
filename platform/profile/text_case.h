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

inline std::uint64_t Load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// Calls `visit` with words that together hold every byte of `text`: whole
// words, then one that ends at the last byte (overlapping the one before),
// or, for a short text, its bytes packed into one word. Two texts of the
// same length give the same words exactly when their bytes are the same, so
// folded words compare and hash as the folded texts do.
template <class Visit>
inline void ForEachWord(std::string_view text, Visit&& visit) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8) visit(Load8(p + at));
    visit(Load8(p + n - 8));
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    visit(head | (std::uint64_t{tail} << 32));
  } else if (n > 0) {
    const auto byte = [&](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])};
    };
    visit(byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16);
  }
}

inline std::uint32_t FoldedHash(std::string_view name) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
  ForEachWord(name, [&h](std::uint64_t word) {
    h = (h ^ FoldWord(word)) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  });
  h *= 0xC4CEB9FE1A85EC53ull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

inline bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Word by word through both texts at once; most names are equal byte for
  // byte, and folding only settles the rest.
  const auto same = [](std::uint64_t x, std::uint64_t y) {
    return x == y || FoldWord(x) == FoldWord(y);
  };
  const char* pa = a.data();
  const char* pb = b.data();
  const std::size_t n = a.size();
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8)
      if (!same(Load8(pa + at), Load8(pb + at))) return false;
    return same(Load8(pa + n - 8), Load8(pb + n - 8));
  }
  std::uint64_t wa = 0, wb = 0;
  ForEachWord(a, [&wa](std::uint64_t w) { wa = w; });
  ForEachWord(b, [&wb](std::uint64_t w) { wb = w; });
  return same(wa, wb);
}

}  // namespace kelvoran
