// Finding the next of a few bytes in a line of Shift_JIS, sixteen at a time
// where the processor can, and telling afterwards whether the byte found
// is where a character starts, which a forward search cannot know: a
// second byte of a pair may be any byte from 0x40 on.
#pragma once

#include <cstdint>

#include "core/markup_bytes.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first byte from P on, before END, that is A or B or ends a line (CR,
// LF, 0x1A), or END.  Never reads at or past END.
inline const std::uint8_t* next_byte_or_line_end_portable(const std::uint8_t* p,
                                                          const std::uint8_t* end, std::uint8_t a,
                                                          std::uint8_t b) {
  using namespace markup_bytes;
  while (p != end && *p != a && *p != b && *p != cr && *p != lf && *p != end_of_text)
    ++p;
  return p;
}

inline const std::uint8_t* next_byte_or_line_end(const std::uint8_t* p, const std::uint8_t* end,
                                                 std::uint8_t a, std::uint8_t b) {
#if defined(__SSE2__)
  using namespace markup_bytes;
  const __m128i want_a = _mm_set1_epi8(static_cast<char>(a));
  const __m128i want_b = _mm_set1_epi8(static_cast<char>(b));
  const __m128i want_cr = _mm_set1_epi8(static_cast<char>(cr));
  const __m128i want_lf = _mm_set1_epi8(static_cast<char>(lf));
  const __m128i want_end = _mm_set1_epi8(static_cast<char>(end_of_text));
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i wanted = _mm_or_si128(_mm_cmpeq_epi8(v, want_a), _mm_cmpeq_epi8(v, want_b));
    const __m128i line_end =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, want_cr), _mm_cmpeq_epi8(v, want_lf)),
                     _mm_cmpeq_epi8(v, want_end));
    const __m128i hits = _mm_or_si128(wanted, line_end);
    const int found = _mm_movemask_epi8(hits);
    if (found != 0)
      return p + __builtin_ctz(static_cast<unsigned>(found));
    p += 16;
  }
#endif
  return next_byte_or_line_end_portable(p, end, a, b);
}

// Whether AT starts a character, given that FROM, at or before it, does.
// The bytes right before AT that could be lead bytes pair off from the
// first of them, which starts a character: the byte before it, no lead
// byte, ends one (alone, or as a pair's second byte).
inline bool starts_char(const std::uint8_t* from, const std::uint8_t* at) {
  const std::uint8_t* run = at;
  while (run != from && markup_bytes::is_lead(run[-1]))
    --run;
  return ((at - run) & 1) == 0;
}
