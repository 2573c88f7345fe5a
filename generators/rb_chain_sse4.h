// The chain of both families four positions at a time, for the SSE4.1
// sources only. Lane L holds the positions p with p mod 4 = L.
//
// Four lanes at a time, the chain is 31 dependent vector steps,
//   v[k+1] = v[k] * mult[4k..4k+3] + inc,  v[0] = block[0..3],
// then the wrap: block[0..3] = block[123..126] * mult[123..126] + inc. Run
// as written, each step waits for the packed multiply of the one before
// (about ten cycles).
// Every step is affine modulo 2^32, so any stretch of them is one affine map:
//   v[k+2] = v[k] * (mult[4k..] * mult[4k+4..]) + inc * (mult[4k+4..] + 1),
// and row n of the jump tables (rb_common.h) is the map from v[0] to v[n+1].
// Taken from v[0], the 32 vectors of a refill are independent and the
// multiplies run back to back. The tables follow mult, and in Rb5u inc too;
// Rb3w, whose inc changes at every refill, multiplies inc in at each refill.
// The seeding and the remix of either build rebuild the tables.
#pragma once
#include <smmintrin.h>

#include <cstdint>

#include "generators/rb_common.h"

#define RB_SSE4 __attribute__((target("sse4.1")))

[[gnu::always_inline]] RB_SSE4 inline __m128i rb_load4(const uint32_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
[[gnu::always_inline]] RB_SSE4 inline void rb_store4(uint32_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The lanes of v[0] in the order of the wrap row: block[3], [0], [1], [2].
[[gnu::always_inline]] RB_SSE4 inline __m128i rb_wrap_lanes(__m128i v0) {
  return _mm_shuffle_epi32(v0, _MM_SHUFFLE(2, 1, 0, 3));
}

// Rb5u: jump_add already holds the inc terms, so every vector is one
// multiply and one add from v[0]. Rows 0..30 write positions 4..127 (127 is
// the scratch slot: position 0's chain value), row 31 the wrap, block[0..3].
[[gnu::always_inline]] RB_SSE4 inline void rb_chain_sse4_fixed_inc(RbState& s) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.block));
#pragma GCC unroll 32
  for (int n = 0; n < RB_JUMP_ROWS - 1; ++n)
    rb_store4(s.block + 4 * n + 4,
              _mm_add_epi32(_mm_mullo_epi32(v0, rb_load4(s.jump_prod[n])), rb_load4(s.jump_add[n])));
  const int w = RB_JUMP_ROWS - 1;
  rb_store4(s.block, _mm_add_epi32(_mm_mullo_epi32(rb_wrap_lanes(v0), rb_load4(s.jump_prod[w])),
                                   rb_load4(s.jump_add[w])));
}

// Rb3w: jump_add holds the factor of inc, so a vector taken from v[0] costs
// two multiplies. Every `Stride`-th row (and the wrap) is taken from v[0],
// the rows between by the plain step from the row before: short chains, all
// in flight at once, for fewer multiplies than all rows from v[0].
template <int Stride>
[[gnu::always_inline]] RB_SSE4 inline void rb_chain_sse4_fresh_inc(RbState& s) {
  const __m128i inc = _mm_set1_epi32(static_cast<int>(s.inc));
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.block));
  __m128i v = v0;
#pragma GCC unroll 32
  for (int n = 0; n < RB_JUMP_ROWS - 1; ++n) {
    if (n == 0 || n % Stride != 0)  // v[n+1] = v[n] * mult[4n..4n+3] + inc
      v = _mm_add_epi32(_mm_mullo_epi32(v, rb_load4(s.mult + 4 * n)), inc);
    else  // v[n+1] = v[0] * prod + inc * add
      v = _mm_add_epi32(_mm_mullo_epi32(v0, rb_load4(s.jump_prod[n])),
                        _mm_mullo_epi32(inc, rb_load4(s.jump_add[n])));
    rb_store4(s.block + 4 * n + 4, v);
  }
  const int w = RB_JUMP_ROWS - 1;
  rb_store4(s.block, _mm_add_epi32(_mm_mullo_epi32(rb_wrap_lanes(v0), rb_load4(s.jump_prod[w])),
                                   _mm_mullo_epi32(inc, rb_load4(s.jump_add[w]))));
}
