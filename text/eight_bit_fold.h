// Letter case ignored between two names from 8-bit files: their texts are
// their Windows-1252 readings, what the Windows program sees, so this is a
// fixed fold of each byte, plus ß, which folds to "ss". Names are compared
// and hashed on every lookup, and most of them are short words of plain
// ASCII letters: those are folded eight bytes at a time, and only a name
// with a byte past ASCII takes the byte-by-byte way.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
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

// Each byte's Windows-1252 letter folded to lower case, as a byte: A-Z,
// Š Œ Ž Ÿ and À-Þ (not ×) become their small letters. ß (DF) stays here and
// folds to two letters (ForEachFoldedByte). µ keeps its byte: it folds to
// Greek μ, which the code page lacks, so no other byte matches it either.
inline constexpr std::array<unsigned char, 256> kFold1252 = [] {
  std::array<unsigned char, 256> fold{};
  for (int b = 0; b < 256; ++b) fold[b] = static_cast<unsigned char>(b);
  for (int b = 'A'; b <= 'Z'; ++b) fold[b] = static_cast<unsigned char>(b + 0x20);
  for (const int b : {0x8A, 0x8C, 0x8E}) fold[b] = static_cast<unsigned char>(b + 0x10);
  fold[0x9F] = 0xFF;
  for (int b = 0xC0; b <= 0xDE; ++b)
    if (b != 0xD7) fold[b] = static_cast<unsigned char>(b + 0x20);
  return fold;
}();
inline constexpr unsigned char kSharpS = 0xDF;

// Each byte's letter folded as kFold1252 has it, and ß as either letter of
// its "ss": the first and last letters of a folded name.
inline constexpr std::array<unsigned char, 256> kLastFolded = [] {
  std::array<unsigned char, 256> fold = kFold1252;
  fold[kSharpS] = 's';
  return fold;
}();

inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline bool HasHighByte(std::string_view text) {
  std::uint64_t any = 0;
  ForEachWord(text, [&any](std::uint64_t word) { any |= word; });
  return (any & kHighBits) != 0;
}

// Calls `visit` with each byte of the folded text of `name`.
template <class Visit>
inline void ForEachFoldedByte(std::string_view name, Visit&& visit) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == kSharpS) {
      visit('s');
      visit('s');
    } else {
      visit(static_cast<char>(kFold1252[byte]));
    }
  }
}

namespace eight_bit_fold_internal {

// The folded bytes of a name, one at a time; -1 at the end.
class FoldedBytes {
 public:
  explicit FoldedBytes(std::string_view name) : name_(name) {}
  int Next() {
    if (second_s_) {
      second_s_ = false;
      return 's';
    }
    if (at_ == name_.size()) return -1;
    const auto byte = static_cast<unsigned char>(name_[at_++]);
    if (byte == kSharpS) {
      second_s_ = true;
      return 's';
    }
    return kFold1252[byte];
  }

 private:
  std::string_view name_;
  std::size_t at_ = 0;
  bool second_s_ = false;
};

// Out of line: only names past ASCII come here, and the common case stays
// small enough to be inlined where names are compared.
[[gnu::noinline]] inline bool SameByteByByte(std::string_view a, std::string_view b) {
  FoldedBytes x(a), y(b);
  for (;;) {
    const int c = x.Next();
    if (c != y.Next()) return false;
    if (c < 0) return true;
  }
}

// Whether `text` holds ß, eight bytes a step.
inline bool HasSharpS(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  std::uint64_t found = 0;
  ForEachWord(text, [&found](std::uint64_t word) {
    const std::uint64_t v = word ^ (kSharpS * kOnes);
    found |= (v - kOnes) & ~v & kHighBits;
  });
  return found != 0;
}

// The hash of a name's words, ASCII folded; `high` learns whether a byte
// past ASCII was among them. Bit 5 is set in every byte rather than in the
// letters alone: the hash stays the same for names the same but for ASCII
// letter case, and three operations a word fewer.
inline std::uint32_t HashWords(std::string_view name, bool* high = nullptr) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size(), any = 0;
  ForEachWord(name, [&](std::uint64_t word) {
    any |= word;
    // The rotation brings the product's high bits, which every bit of the
    // word reaches, down to where the next word's low bits meet them.
    h = std::rotl((h ^ (word | 0x2020202020202020ull)) * 0xFF51AFD7ED558CCDull, 31);
  });
  if (high != nullptr) *high = (any & kHighBits) != 0;
  h *= 0xC4CEB9FE1A85EC53ull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Only ß, one byte folding to two, makes up for a difference in length.
[[gnu::noinline]] inline bool SameOfOtherLengths(std::string_view a, std::string_view b) {
  // Most names of other lengths differ in their first or last letter.
  const auto letter = [](char c) { return kLastFolded[static_cast<unsigned char>(c)]; };
  if (a.empty() || b.empty() || letter(a.front()) != letter(b.front()) ||
      letter(a.back()) != letter(b.back()))
    return false;
  return HasSharpS(a.size() < b.size() ? a : b) && SameByteByByte(a, b);
}

}  // namespace eight_bit_fold_internal

// Equality of two names from 8-bit files, letter case ignored. Word by word
// through both names at once: most names are equal byte for byte, ASCII
// folding settles most of the rest, and only words that differ in a byte
// past ASCII send the names the byte-by-byte way.
inline bool SameEightBit(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return eight_bit_fold_internal::SameOfOtherLengths(a, b);
  // 1: the words are the same, 0: they are not, -1: bytes past ASCII decide.
  const auto compare = [](std::uint64_t x, std::uint64_t y) {
    if (x == y) return 1;
    if (((x | y) & kHighBits) != 0) return -1;
    return FoldWord(x) == FoldWord(y) ? 1 : 0;
  };
  const char* pa = a.data();
  const char* pb = b.data();
  int same = 1;
  if (n >= 8) {
    for (std::size_t at = 0; same == 1 && at + 8 < n; at += 8)
      same = compare(Load8(pa + at), Load8(pb + at));
    if (same == 1) same = compare(Load8(pa + n - 8), Load8(pb + n - 8));
  } else {
    std::uint64_t wa = 0, wb = 0;
    ForEachWord(a, [&wa](std::uint64_t w) { wa = w; });
    ForEachWord(b, [&wb](std::uint64_t w) { wb = w; });
    same = compare(wa, wb);
  }
  return same >= 0 ? same == 1 : eight_bit_fold_internal::SameByteByByte(a, b);
}

namespace eight_bit_fold_internal {

// Out of line, as names past ASCII are few: the string it makes cost every
// hash a frame of its own.
[[gnu::noinline]] inline std::uint32_t HashFoldedBytes(std::string_view name) {
  std::string folded;
  folded.reserve(name.size() + 4);
  ForEachFoldedByte(name, [&folded](char c) { folded += c; });
  return HashWords(folded);
}

}  // namespace eight_bit_fold_internal

// A hash that names equal under SameEightBit share.
inline std::uint32_t EightBitHash(std::string_view name) {
  bool high = false;
  const std::uint32_t ascii = eight_bit_fold_internal::HashWords(name, &high);
  return high ? eight_bit_fold_internal::HashFoldedBytes(name) : ascii;
}

// What a scan compares before names: the first and the last two letters
// of the folded name, in 16 bits; never 0. Names equal under SameEightBit
// share it. Three bytes of the name and no pass over it: the parse tags
// every key, and the folded length, the tag before, cost a look at every
// byte for its ß.
inline std::uint16_t EightBitTag(std::string_view name) {
  const std::size_t n = name.size();
  if (n == 0) return 1;
  const auto byte = [&name](std::size_t i) { return static_cast<unsigned char>(name[i]); };
  const unsigned last = kLastFolded[byte(n - 1)];
  // ß ends in "ss".
  const unsigned before = byte(n - 1) == kSharpS ? 's' : n > 1 ? kLastFolded[byte(n - 2)] : 0;
  const auto tag =
      static_cast<std::uint16_t>(last | ((before * 8 + kLastFolded[byte(0)]) & 0xFF) << 8);
  return tag == 0 ? 1 : tag;
}

// The comparison, hash and tag of names from 8-bit files, for a NameIndex
// and the string-list search.
struct EightBitMatch {
  static bool Same(std::string_view a, std::string_view b) { return SameEightBit(a, b); }
  static std::uint32_t Hash(std::string_view name) { return EightBitHash(name); }
  static std::uint16_t Tag(std::string_view name) { return EightBitTag(name); }
};

}  // namespace kelvoran
