// The regeneration of MT19937 four words at a time with SSE2, which every
// x86-64 processor has. The draw's (mt_renew) also tempers each new vector
// while it is in a register and stores it to `tempered`, which leaves the
// draw a load. mt_regenerate in mt19937.cpp stays the word-by-word reference;
// all give the same words.
#include <emmintrin.h>

#include <cstdint>

#include "generators/mt19937.h"

namespace {

#define SSE2 __attribute__((target("sse2")))

constexpr uint32_t UPPER_MASK = 0x80000000u;
constexpr uint32_t LOWER_MASK = 0x7fffffffu;
constexpr uint32_t MATRIX_A = 0x9908b0dfu;

// Where whole aligned vectors fit: the first stretch (words 0..226) up to 224,
// the second (227..622) from 228, the first multiple of 4 past word 227 that
// reads the new word 0, up to 620.
constexpr int FIRST_VECTORS_END = (MT_N - MT_M) / 4 * 4;
constexpr int SECOND_VECTORS_BEGIN = MT_N - MT_M + 1;
constexpr int SECOND_VECTORS_END = SECOND_VECTORS_BEGIN + (MT_N - 1 - SECOND_VECTORS_BEGIN) / 4 * 4;
static_assert(SECOND_VECTORS_BEGIN % 4 == 0);

inline uint32_t twist(uint32_t current, uint32_t following, uint32_t far) {
  const uint32_t y = (current & UPPER_MASK) | (following & LOWER_MASK);
  return far ^ (y >> 1) ^ ((0u - (y & 1u)) & MATRIX_A);
}

// Four words kk..kk+3 (kk a multiple of 4): `current` words kk.., `following`
// words kk+1.., `far` the words M places on. Bit 0 of y is bit 0 of the
// following word; shifted to the top and back it becomes the mask of MATRIX_A.
SSE2 inline __m128i twist4(__m128i current, __m128i following, __m128i far) {
  const __m128i upper = _mm_set1_epi32(static_cast<int>(UPPER_MASK));
  const __m128i lower = _mm_set1_epi32(static_cast<int>(LOWER_MASK));
  const __m128i matrix = _mm_set1_epi32(static_cast<int>(MATRIX_A));
  const __m128i y = _mm_or_si128(_mm_and_si128(current, upper), _mm_and_si128(following, lower));
  const __m128i mag = _mm_and_si128(_mm_srai_epi32(_mm_slli_epi32(following, 31), 31), matrix);
  return _mm_xor_si128(_mm_xor_si128(far, _mm_srli_epi32(y, 1)), mag);
}

// mt_temper on four words.
SSE2 inline __m128i temper4(__m128i y) {
  y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
  y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), _mm_set1_epi32(0x9d2c5680)));
  y = _mm_xor_si128(
      y, _mm_and_si128(_mm_slli_epi32(y, 15), _mm_set1_epi32(static_cast<int>(0xefc60000u))));
  return _mm_xor_si128(y, _mm_srli_epi32(y, 18));
}

template <bool Temper>
SSE2 inline void twist_vectors(MtState& s, int from, int to, int far_offset) {
  uint32_t* w = s.words;
  for (int kk = from; kk < to; kk += 4) {
    const __m128i current = _mm_load_si128(reinterpret_cast<const __m128i*>(w + kk));
    const __m128i following = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + kk + 1));
    const __m128i far = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + kk + far_offset));
    const __m128i renewed = twist4(current, following, far);
    _mm_store_si128(reinterpret_cast<__m128i*>(w + kk), renewed);
    if constexpr (Temper)
      _mm_store_si128(reinterpret_cast<__m128i*>(s.tempered + kk), temper4(renewed));
  }
}

template <bool Temper>
inline void twist_word(MtState& s, int kk, int following, int far) {
  uint32_t* w = s.words;
  w[kk] = twist(w[kk], w[following], w[far]);
  if constexpr (Temper) s.tempered[kk] = mt_temper(w[kk]);
}

// The three stretches of mt_regenerate in the same ascending order, four
// words at a time where whole vectors fit and one at a time around the
// stretch boundaries (words 224..227 and 620..623).
template <bool Temper>
SSE2 inline void regenerate(MtState& s) {
  int kk = FIRST_VECTORS_END;
  twist_vectors<Temper>(s, 0, kk, MT_M);
  for (; kk < MT_N - MT_M; ++kk) twist_word<Temper>(s, kk, kk + 1, kk + MT_M);
  for (; kk < SECOND_VECTORS_BEGIN; ++kk) twist_word<Temper>(s, kk, kk + 1, kk + MT_M - MT_N);
  twist_vectors<Temper>(s, kk, SECOND_VECTORS_END, MT_M - MT_N);
  for (kk = SECOND_VECTORS_END; kk < MT_N - 1; ++kk)
    twist_word<Temper>(s, kk, kk + 1, kk + MT_M - MT_N);
  twist_word<Temper>(s, MT_N - 1, 0, MT_M - 1);
}

}  // namespace

SSE2 void mt_regenerate_sse2(MtState& s) { regenerate<false>(s); }
SSE2 void mt_regenerate_tempered_sse2(MtState& s) { regenerate<true>(s); }
