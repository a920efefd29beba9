// What one line of an initialization file is: where it ends, its kind, and
// where a header's name or an entry's key and value lie in it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "text/eight_bit_fold.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvoran {

enum class LineKind : std::uint8_t { kHeader, kComment, kBlank, kEntry, kOther };
enum class Terminator : std::uint8_t { kNone, kLf, kCr, kCrLf };

inline std::string_view TerminatorBytes(Terminator t) {
  switch (t) {
    case Terminator::kLf:
      return "\n";
    case Terminator::kCr:
      return "\r";
    case Terminator::kCrLf:
      return "\r\n";
    case Terminator::kNone:
      break;
  }
  return {};
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The bytes a usual entry's key may not start with (blanks, ';', '[') and
// may not end with (blanks), by byte: two loads where the comparisons one
// by one cost the parse a dozen instructions a line.
inline constexpr unsigned char kNotKeyStart = 1, kNotKeyEnd = 2;
inline constexpr std::array<unsigned char, 256> kKeyEnds = [] {
  std::array<unsigned char, 256> ends{};
  for (const unsigned char c : {' ', '\t'}) ends[c] = kNotKeyStart | kNotKeyEnd;
  for (const unsigned char c : {';', '['}) ends[c] = kNotKeyStart;
  return ends;
}();

// Whether a line from `start` whose first '=' is `key` bytes in is the
// usual entry, as UsualEntry tells.
inline bool UsualKey(const char* start, std::size_t key) {
  return key != 0 && (kKeyEnds[static_cast<unsigned char>(*start)] & kNotKeyStart) == 0 &&
         (kKeyEnds[static_cast<unsigned char>(start[key - 1])] & kNotKeyEnd) == 0;
}

// The length of the key of a line whose first '=' is `equals` bytes in,
// where the key starts the line (its first byte no blank, ';', '[' or that
// '='): its bytes before the '=' without the blanks at their end, as
// ClassifyName reads them. 0 for any other line.
inline std::size_t LeadingKey(const char* start, std::size_t equals) {
  if (equals == 0 || (kKeyEnds[static_cast<unsigned char>(*start)] & kNotKeyStart) != 0) return 0;
  std::size_t end = equals;
  // The first byte is no blank: the walk stops there at the latest.
  while ((kKeyEnds[static_cast<unsigned char>(start[end - 1])] & kNotKeyEnd) != 0) --end;
  return end;
}

// Whether a line from `start` whose first '=' is `equals` (not nullptr) is
// the usual entry, its key from the line's first byte to its '=' with no
// blank at either end and not a comment or a header.
inline bool UsualEntry(const char* start, const char* equals) {
  return equals > start && (kKeyEnds[static_cast<unsigned char>(*start)] & kNotKeyStart) == 0 &&
         (kKeyEnds[static_cast<unsigned char>(equals[-1])] & kNotKeyEnd) == 0;
}

// The first CR or LF from `p`, or `end`, and in `equals` the first '=' before
// it (or nullptr): parsing a file needs both, and one pass finds them,
// sixteen bytes a step, since a library search per line costs more in calls
// than in bytes.
inline const char* FindLineBreakAndEquals(const char* p, const char* end, const char** equals) {
  *equals = nullptr;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), eq = _mm_set1_epi8('=');
  const auto breaks_in = [&](__m128i bytes) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr))));
  };
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned breaks = breaks_in(bytes);
    auto signs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, eq)));
    if (breaks != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(breaks));
      signs &= (1u << at) - 1;
      if (signs != 0) *equals = p + __builtin_ctz(signs);
      return p + at;
    }
    if (signs != 0) {
      *equals = p + __builtin_ctz(signs);
      // Past the first '=', only the break is looked for.
      for (p += 16; end - p >= 16; p += 16) {
        const unsigned rest = breaks_in(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (rest != 0) return p + __builtin_ctz(rest);
      }
      break;
    }
  }
#endif
  for (; p < end && *p != '\n' && *p != '\r'; ++p)
    if (*p == '=' && *equals == nullptr) *equals = p;
  return p;
}

// The bytes 0x08-0x0F among the 64 from `p`, a bit each, the first byte
// the lowest: every CR and LF, found by one comparison, and rarely another
// (a tab, mostly), which the caller tells apart. A parse walks a file's
// lines by these, a few instructions a line past its bytes.
inline std::uint64_t LineBreakCandidates(const char* p) {
  std::uint64_t found = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(7), controls = _mm_set1_epi8(0x0F);
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const auto sixteen = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, low), controls)));
    found |= std::uint64_t{sixteen} << (16 * i);
  }
#else
  for (int i = 63; i >= 0; --i) found = found << 1 | std::uint64_t{(p[i] | 7) == 0x0F};
#endif
  return found;
}

// A parse reads this far from a block of 64 bytes, 15 bytes past its last,
// to find its lines' '=' (FirstEquals) without a check against the end.
inline constexpr std::ptrdiff_t kFarFromEnd = 64 + 15;

// Where the first '=' of the `n` bytes from `p` is, or `n`; up to 15 bytes
// past them may be read. A key is short, and one step of sixteen bytes
// finds most.
inline std::size_t FirstEquals(const char* p, std::size_t n) {
#if defined(__SSE2__)
  const __m128i eq = _mm_set1_epi8('=');
  const auto found_in = [&](std::size_t at) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), eq)));
  };
  // The first '=' past the n bytes says that they hold none.
  if (const unsigned found = found_in(0); found != 0)
    return std::min<std::size_t>(n, static_cast<unsigned>(__builtin_ctz(found)));
  for (std::size_t at = 16; at < n; at += 16)
    if (const unsigned found = found_in(at); found != 0)
      return std::min(n, at + static_cast<unsigned>(__builtin_ctz(found)));
  return n;
#else
  const void* const found = std::memchr(p, '=', n);
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - p) : n;
#endif
}

// Whether a break found at `at` is a CR LF, by one load of the two bytes
// there; the byte past it must lie in the text.
inline bool IsCrLf(const char* at) {
  std::uint16_t pair;
  std::memcpy(&pair, at, 2);
  return pair == (std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A);
}

inline const char* FindLineBreak(const char* p, const char* end) {
  const char* equals;
  return FindLineBreakAndEquals(p, end, &equals);
}

// The terminator of a line whose break FindLineBreak found at `at`.
inline Terminator TerminatorAt(const char* at, const char* end) {
  if (at == end) return Terminator::kNone;
  if (*at == '\n') return Terminator::kLf;
  return at + 1 < end && at[1] == '\n' ? Terminator::kCrLf : Terminator::kCr;
}

// What one line is: its kind and the span of a header's name or an entry's
// key, and of an entry's value as it stands (blanks trimmed, quotes kept).
struct LineShape {
  LineKind kind = LineKind::kOther;
  std::string_view name, value;
  std::size_t value_offset = 0;  // where `value` starts in the line
};

// The kind and name of a line whose first '=' is known (nullptr: it has
// none), all a parse needs. For an entry, `value_offset` is just past the
// '=' and the value is left to Classify.
inline LineShape ClassifyName(std::string_view line, const char* equals) {
  const char* const data = line.data();
  const char* const end = data + line.size();
  LineShape shape;
  // The usual entry, its key from the line's first byte to its '=' with
  // no blank at either end, is told by a look at each end.
  if (equals != nullptr && UsualEntry(data, equals)) {
    shape.kind = LineKind::kEntry;
    shape.name = std::string_view(data, equals - data);
    shape.value_offset = equals + 1 - data;
    return shape;
  }
  const char* first = data;
  while (first < end && IsBlank(*first)) ++first;
  if (first == end) {
    shape.kind = LineKind::kBlank;
    return shape;
  }
  if (*first == ';') {
    shape.kind = LineKind::kComment;
    return shape;
  }
  if (*first == '[') {
    // The last ']' of the line; a header is short, so a walk back is cheap.
    const char* close = end;
    while (close > first && close[-1] != ']') --close;
    if (close > first) {
      const char* b = first + 1;
      const char* e = close - 1;
      while (b < e && IsBlank(*b)) ++b;
      while (e > b && IsBlank(e[-1])) --e;
      shape.kind = LineKind::kHeader;
      shape.name = std::string_view(b, e - b);
      return shape;
    }
  }
  if (equals == nullptr) return shape;  // kOther
  const char* key_end = equals;
  while (key_end > first && IsBlank(key_end[-1])) --key_end;
  shape.kind = LineKind::kEntry;
  shape.name = std::string_view(first, key_end - first);
  shape.value_offset = equals + 1 - data;
  return shape;
}

// `text` without the blanks at its ends.
inline std::string_view TrimBlanks(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (end > begin && IsBlank(end[-1])) --end;
  while (begin < end && IsBlank(*begin)) ++begin;
  return std::string_view(begin, end - begin);
}

inline LineShape Classify(std::string_view line) {
  LineShape shape =
      ClassifyName(line, static_cast<const char*>(std::memchr(line.data(), '=', line.size())));
  if (shape.kind != LineKind::kEntry) return shape;
  shape.value = TrimBlanks(line.substr(shape.value_offset));
  shape.value_offset = shape.value.data() - line.data();
  return shape;
}

// Whether `text` holds any of `kBytes`, sixteen bytes a step (SSE2), or
// eight: the names and values a write checks are short, and a byte-by-byte
// search cost an addition a tenth of its work. Written out rather than
// through ForEachWord, which the compiler left out of line here.
template <char... kBytes>
inline bool HasAnyOf(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const auto found = [](std::uint64_t word) {
    std::uint64_t zeros = 0;
    for (const char b : {kBytes...}) {
      const std::uint64_t x = word ^ (static_cast<unsigned char>(b) * kOnes);
      zeros |= (x - kOnes) & ~x;
    }
    return zeros & kHighBits;
  };
  const char* const p = text.data();
  const std::size_t n = text.size();
#if defined(__SSE2__)
  if (n >= 16) {
    const auto any = [&](const char* at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i hits = _mm_setzero_si128();
      for (const char b : {kBytes...})
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(b)));
      return _mm_movemask_epi8(hits);
    };
    for (std::size_t at = 0; at + 16 < n; at += 16)
      if (any(p + at) != 0) return true;
    return any(p + n - 16) != 0;
  }
#endif
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8)
      if (found(Load8(p + at)) != 0) return true;
    return found(Load8(p + n - 8)) != 0;
  }
  if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return found(head | (std::uint64_t{tail} << 32)) != 0;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (const char b : {kBytes...})
      if (p[i] == b) return true;
  return false;
}

inline bool HasLineBreak(std::string_view text) { return HasAnyOf<'\n', '\r'>(text); }

// Whether the header and the entry a write may produce read back as its
// section and key. Out of line: the usual names never come here.
[[gnu::noinline]] inline bool LinesReadBack(std::string_view section, std::string_view key,
                                            std::string_view value) {
  std::string line;
  line.reserve(section.size() + 2);
  line.append("[").append(section).append("]");
  const LineShape h = Classify(line);
  if (h.kind != LineKind::kHeader || h.name != section) return false;
  line.clear();
  line.reserve(key.size() + 1 + value.size());
  line.append(key).append("=").append(value);
  const LineShape e = Classify(line);
  return e.kind == LineKind::kEntry && e.name == key;
}

// Whether a write of `value` to `key` in `section` can be expressed in the
// format: neither name empty, no CR or LF anywhere, and the lines it may
// produce read back as that section and key.
inline bool WriteIsExpressible(std::string_view section, std::string_view key,
                               std::string_view value) {
  if (section.empty() || key.empty()) return false;
  if (HasLineBreak(section) || HasLineBreak(value)) return false;
  // The usual names need no trial: a section without blanks at its ends
  // reads back from its header as it is, and so does a key without them,
  // without '=' and not starting a comment or a header. One pass over the
  // key finds a line break and an '=' alike.
  if (!HasAnyOf<'\n', '\r', '='>(key) && !IsBlank(section.front()) && !IsBlank(section.back()) &&
      (kKeyEnds[static_cast<unsigned char>(key.front())] & kNotKeyStart) == 0 &&
      !IsBlank(key.back()))
    return true;
  if (HasLineBreak(key)) return false;
  return LinesReadBack(section, key, value);
}

// A value as a read gives it: one pair of enclosing quotes, " or ', removed.
inline std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace kelvoran
