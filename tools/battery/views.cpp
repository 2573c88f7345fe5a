#include "tools/battery/views.h"

#include <emmintrin.h>

#include <cstring>

namespace battery {

ViewInfo view_info(ViewKind kind) {
  switch (kind) {
    case ViewKind::all32: return {"all32", 32, 0x616c6c3332ull};
    case ViewKind::low1: return {"low1", 1, 0x6c6f7731ull};
    case ViewKind::low2: return {"low2", 2, 0x6c6f7732ull};
    case ViewKind::low4: return {"low4", 4, 0x6c6f7734ull};
    case ViewKind::low8: return {"low8", 8, 0x6c6f7738ull};
    case ViewKind::high8: return {"high8", 8, 0x6869676838ull};
  }
  return {"?", 32, 0};
}

namespace {

// The lowest B bits of 32 / B words, first word lowest. The inner loop has a
// fixed trip count, so the compiler unrolls it into shifts and ors.
template <int B, int Shift>
void pack(const uint32_t* source, size_t n, uint32_t* out) {
  constexpr int PER_WORD = 32 / B;
  constexpr uint32_t MASK = (uint32_t{1} << B) - 1;
  for (size_t i = 0; i < n / PER_WORD; ++i) {
    const uint32_t* s = source + i * PER_WORD;
    uint32_t w = 0;
    for (int j = 0; j < PER_WORD; ++j) w |= ((s[j] >> Shift) & MASK) << (B * j);
    out[i] = w;
  }
}

}  // namespace

void pack_view(ViewKind kind, const uint32_t* source, size_t n, uint32_t* out) {
  switch (kind) {
    case ViewKind::all32: std::memcpy(out, source, n * sizeof *source); return;
    case ViewKind::low1: return pack<1, 0>(source, n, out);
    case ViewKind::low2: return pack<2, 0>(source, n, out);
    case ViewKind::low4: return pack<4, 0>(source, n, out);
    case ViewKind::low8: return pack<8, 0>(source, n, out);
    case ViewKind::high8: return pack<8, 24>(source, n, out);
  }
}

// 64 source words at a time: the low and high bytes by saturating packs,
// then nibbles, pairs of bits and single bits from the low bytes.
void pack_bit_views(const uint32_t* source, size_t n, uint32_t* const out[VIEW_COUNT]) {
  uint32_t* low1 = out[1];
  uint32_t* low2 = out[2];
  uint32_t* low4 = out[3];
  uint32_t* low8 = out[4];
  uint32_t* high8 = out[5];
  const __m128i byte_mask = _mm_set1_epi32(0xff);
  const __m128i low_nibble = _mm_set1_epi16(0x000f), high_nibble = _mm_set1_epi16(0x00f0);
  const __m128i pairs_low = _mm_set1_epi16(0x0303), pairs_high = _mm_set1_epi16(0x0c0c);
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m128i lows[4], nibbles[2];
    for (int q = 0; q < 4; ++q) {  // 16 source words each
      const __m128i* s = reinterpret_cast<const __m128i*>(source + i + 16 * q);
      __m128i x[4], l[4], h[4];
      for (int k = 0; k < 4; ++k) {
        x[k] = _mm_loadu_si128(s + k);
        l[k] = _mm_and_si128(x[k], byte_mask);
        h[k] = _mm_srli_epi32(x[k], 24);
      }
      lows[q] = _mm_packus_epi16(_mm_packs_epi32(l[0], l[1]), _mm_packs_epi32(l[2], l[3]));
      const __m128i highs = _mm_packus_epi16(_mm_packs_epi32(h[0], h[1]), _mm_packs_epi32(h[2], h[3]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(low8 + i / 4 + 4 * q), lows[q]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(high8 + i / 4 + 4 * q), highs);
      // Bit 0 of each byte to bit 7, where movemask reads it.
      const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(lows[q], 7)));
      if (q % 2 == 0)
        low1[i / 32 + q / 2] = bits;
      else
        low1[i / 32 + q / 2] |= bits << 16;
    }
    // Nibbles: in each 16-bit lane, the low nibbles of its two bytes.
    for (int q = 0; q < 2; ++q) {
      __m128i t[2];
      for (int k = 0; k < 2; ++k) {
        const __m128i lane = lows[2 * q + k];
        t[k] = _mm_or_si128(_mm_and_si128(lane, low_nibble),
                            _mm_and_si128(_mm_srli_epi16(lane, 4), high_nibble));
      }
      nibbles[q] = _mm_packus_epi16(t[0], t[1]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(low4 + i / 8 + 4 * q), nibbles[q]);
    }
    // Pairs of bits: each byte's two nibbles to 4 bits, then two bytes to one.
    __m128i t[2];
    for (int k = 0; k < 2; ++k) {
      const __m128i lane = nibbles[k];
      const __m128i four = _mm_or_si128(_mm_and_si128(lane, pairs_low),
                                        _mm_and_si128(_mm_srli_epi16(lane, 2), pairs_high));
      t[k] = _mm_or_si128(_mm_and_si128(four, low_nibble),
                          _mm_and_si128(_mm_srli_epi16(four, 4), high_nibble));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low2 + i / 16), _mm_packus_epi16(t[0], t[1]));
  }
  // A last 32 words (a short final block) by the plain code.
  for (int k = 1; k < VIEW_COUNT; ++k)
    pack_view(ALL_VIEWS[k], source + i, n - i, out[k] + view_words(ALL_VIEWS[k], i));
}

}  // namespace battery
