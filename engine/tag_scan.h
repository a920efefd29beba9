// The first place in a run of 16-bit tags that holds `tag` and whose name
// matches, thirty-two tags a step: a walk over a list compares the tags of its
// names (their first and last two folded letters) before the names themselves,
// and most names that differ differ in the tag. The engine's key lookups
// and the string-list search both walk this way.
#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvoran {

inline constexpr std::size_t kNoTag = SIZE_MAX;

// `matches(i)` says whether the name at i, whose tag is `tag`, is the one.
template <class Matches>
std::size_t FindTagged(const std::uint16_t* tags, std::size_t begin, std::size_t end,
                       std::uint16_t tag, Matches&& matches) {
  std::size_t i = begin;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(tag));
  const auto equal = [&](std::size_t at) {
    return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tags + at)), wanted);
  };
  // Sixteen tags to one bit each: their two comparisons packed.
  const auto bits = [](__m128i low, __m128i high) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
  };
  // Thirty-two tags a step. Most steps hold no candidate, which one mask
  // of the four comparisons together settles; the bits a tag are made
  // only for a step that holds one.
  for (; i + 32 <= end; i += 32) {
    const __m128i a = equal(i), b = equal(i + 8), c = equal(i + 16), d = equal(i + 24);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
    for (std::uint32_t candidates = bits(a, b) | bits(c, d) << 16; candidates != 0;
         candidates &= candidates - 1) {
      const std::size_t at = i + static_cast<unsigned>(__builtin_ctz(candidates));
      if (matches(at)) return at;
    }
  }
  for (; i + 16 <= end; i += 16) {
    for (unsigned candidates = bits(equal(i), equal(i + 8)); candidates != 0;
         candidates &= candidates - 1) {
      const std::size_t at = i + static_cast<unsigned>(__builtin_ctz(candidates));
      if (matches(at)) return at;
    }
  }
  for (; i + 8 <= end; i += 8) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags + i));
    auto candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(eight, wanted)));
    // Each tag is two bits of the mask.
    for (; candidates != 0; candidates &= candidates - 1) {
      const std::size_t at = i + static_cast<unsigned>(__builtin_ctz(candidates)) / 2;
      candidates &= candidates - 1;
      if (matches(at)) return at;
    }
  }
#endif
  for (; i < end; ++i)
    if (tags[i] == tag && matches(i)) return i;
  return kNoTag;
}

}  // namespace kelvoran
