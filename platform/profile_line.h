// What one line of an initialization file is: where it ends, its kind, and
// where a header's name or an entry's key and value lie in it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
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

// The first CR or LF from `p`, or `end`, sixteen or eight bytes a step:
// lines are short, and a library search per line costs more in calls than
// in bytes.
inline const char* FindLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int found =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
    if (found != 0) return p + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t lf = word ^ (kOnes * '\n'), cr = word ^ (kOnes * '\r');
    // The lowest byte flagged is the first break; higher flags may be false.
    const std::uint64_t found = ((lf - kOnes) & ~lf & kHigh) | ((cr - kOnes) & ~cr & kHigh);
    if (found != 0) return p + (__builtin_ctzll(found) >> 3);
  }
  while (p < end && *p != '\n' && *p != '\r') ++p;
  return p;
}

// The same search, which also finds the first '=' before that break (or
// gives nullptr): parsing a file needs both, and one pass finds them.
inline const char* FindLineBreakAndEquals(const char* p, const char* end, const char** equals) {
  *equals = nullptr;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), eq = _mm_set1_epi8('=');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto breaks = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr))));
    auto signs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, eq)));
    if (breaks != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(breaks));
      signs &= (1u << at) - 1;
      if (*equals == nullptr && signs != 0) *equals = p + __builtin_ctz(signs);
      return p + at;
    }
    if (*equals == nullptr && signs != 0) *equals = p + __builtin_ctz(signs);
  }
#endif
  for (; p < end && *p != '\n' && *p != '\r'; ++p)
    if (*p == '=' && *equals == nullptr) *equals = p;
  return p;
}

// What one line is: its kind and the span of a header's name or an entry's
// key, and of an entry's value as it stands (blanks trimmed, quotes kept).
struct LineShape {
  LineKind kind = LineKind::kOther;
  std::string_view name, value;
  std::size_t value_offset = 0;  // where `value` starts in the line
};

// `equals` is the line's first '=' where the caller has found it already,
// nullptr where the line has none, and the line's end when unknown.
inline LineShape Classify(std::string_view line, const char* equals) {
  LineShape shape;
  const char* const data = line.data();
  const char* first = data;
  const char* end = data + line.size();
  while (first < end && IsBlank(*first)) ++first;
  while (end > first && IsBlank(end[-1])) --end;
  if (first == end) {
    shape.kind = LineKind::kBlank;
    return shape;
  }
  if (*first == ';') {
    shape.kind = LineKind::kComment;
    return shape;
  }
  if (*first == '[') {
    if (const void* close = memrchr(first, ']', end - first)) {
      const char* b = first + 1;
      const char* e = static_cast<const char*>(close);
      while (b < e && IsBlank(*b)) ++b;
      while (e > b && IsBlank(e[-1])) --e;
      shape.kind = LineKind::kHeader;
      shape.name = std::string_view(b, e - b);
      return shape;
    }
  }
  // Blanks hold no '=', so the line's first is that of its trimmed text.
  const char* eq = equals != line.data() + line.size()
                       ? equals
                       : static_cast<const char*>(std::memchr(first, '=', end - first));
  if (eq == nullptr) return shape;  // kOther
  const char* key_end = eq;
  while (key_end > first && IsBlank(key_end[-1])) --key_end;
  const char* value = eq + 1;
  while (value < end && IsBlank(*value)) ++value;
  shape.kind = LineKind::kEntry;
  shape.name = std::string_view(first, key_end - first);
  shape.value = std::string_view(value, end - value);
  shape.value_offset = value - data;
  return shape;
}

inline LineShape Classify(std::string_view line) {
  return Classify(line, line.data() + line.size());
}

// The kind and name alone, as Classify gives them, for a line whose first
// '=' (or its lack) is known: all a parse needs, without the value's trim.
inline LineShape ClassifyName(std::string_view line, const char* equals) {
  const char* first = line.data();
  const char* const end = first + line.size();
  while (first < end && IsBlank(*first)) ++first;
  LineShape shape;
  if (first == end) {
    shape.kind = LineKind::kBlank;
  } else if (*first == ';') {
    shape.kind = LineKind::kComment;
  } else if (*first == '[') {
    shape = Classify(line, equals);
  } else if (equals != nullptr) {
    const char* key_end = equals;
    while (key_end > first && IsBlank(key_end[-1])) --key_end;
    shape.kind = LineKind::kEntry;
    shape.name = std::string_view(first, key_end - first);
  }
  return shape;
}

inline bool HasLineBreak(std::string_view text) {
  return FindLineBreak(text.data(), text.data() + text.size()) != text.data() + text.size();
}

// A value as a read gives it: one pair of enclosing quotes, " or ', removed.
inline std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace kelvoran
