// The Hamming-weight dependency test's cell loops compiled for AVX2; only
// called when the processor has it. The bytes and the 32-bit words have
// loops of their own: the digits of context summed as bytes, 32 at a time.
#include <immintrin.h>

#include "tools/battery/hwd.h"

namespace battery::hwd_avx2 {

namespace {

__attribute__((target("avx2"))) inline __m256i times3(__m256i x) {
  return _mm256_add_epi8(x, _mm256_add_epi8(x, x));
}

// 9 x for bytes x <= 31: the 16-bit shift moves no bit into the next byte.
__attribute__((target("avx2"))) inline __m256i times9(__m256i x) {
  return _mm256_add_epi8(x, _mm256_slli_epi16(x, 3));
}

__attribute__((target("avx2"))) inline __m256i at(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline void put(uint8_t* p, __m256i x) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x);
}

// The weights of the 32 bytes of v, a nibble at a time from a table.
__attribute__((target("avx2"))) inline __m256i byte_weights(__m256i v) {
  const __m256i low_nibble = _mm256_set1_epi8(0x0f);
  const __m256i nibble_weight = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                                 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  return _mm256_add_epi8(
      _mm256_shuffle_epi8(nibble_weight, _mm256_and_si256(v, low_nibble)),
      _mm256_shuffle_epi8(nibble_weight, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble)));
}

// The classes (h > below) + (h > above) of the weights h (the compares give -1).
__attribute__((target("avx2"))) inline __m256i classes(__m256i h, int below, int above) {
  return _mm256_sub_epi8(_mm256_setzero_si256(),
                         _mm256_add_epi8(_mm256_cmpgt_epi8(h, _mm256_set1_epi8(char(below))),
                                         _mm256_cmpgt_epi8(h, _mm256_set1_epi8(char(above)))));
}

// A unit of a chunk's tail: its weight and class.
inline void put_unit(HwdScratch& s, size_t i, int h, int below, int above) {
  s.weight[i] = uint8_t(h);
  s.cls[HWD_HISTORY + i] = uint8_t((h > below) + (h > above));
}

}  // namespace

// As hwd_kernels::byte_cells, but the cells of each 32 bytes come in another
// order (the lanes of the widening): the counts do not depend on it.
__attribute__((target("avx2"))) void byte_cells(const uint8_t* bytes, size_t n, HwdScratch& s) {
  uint8_t* cls = s.cls + HWD_HISTORY;
  uint8_t* weight = s.weight;
  const size_t whole = n - n % 32;
  for (size_t i = 0; i < whole; i += 32) {
    const __m256i h = byte_weights(at(bytes + i));
    put(weight + i, h);
    put(cls + i, classes(h, 3, 4));
  }
  for (size_t i = whole; i < n; ++i) put_unit(s, i, __builtin_popcount(bytes[i]), 3, 4);
  // cell = 9 (A + 81 B) + h with A = c1 + 3 c2 + 9 c3 + 27 c4 and
  // B = c5 + 3 c6 + 9 c7, c_j the class j bytes back: A + 81 B by one
  // multiply-add of the byte pairs (A, B).
  const __m256i one_and_81 = _mm256_set1_epi16(0x5101);
  const __m256i zero = _mm256_setzero_si256();
  uint16_t* cell = s.cell;
  for (size_t i = 0; i < whole; i += 32) {
    const uint8_t* c = cls + i;
    const __m256i a = _mm256_add_epi8(_mm256_add_epi8(at(c - 1), times3(at(c - 2))),
                                      times9(_mm256_add_epi8(at(c - 3), times3(at(c - 4)))));
    const __m256i b = _mm256_add_epi8(_mm256_add_epi8(at(c - 5), times3(at(c - 6))), times9(at(c - 7)));
    const __m256i h = at(weight + i);
    const __m256i context_lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), one_and_81);
    const __m256i context_hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), one_and_81);
    const __m256i lo = _mm256_add_epi16(_mm256_add_epi16(context_lo, _mm256_slli_epi16(context_lo, 3)),
                                        _mm256_unpacklo_epi8(h, zero));
    const __m256i hi = _mm256_add_epi16(_mm256_add_epi16(context_hi, _mm256_slli_epi16(context_hi, 3)),
                                        _mm256_unpackhi_epi8(h, zero));
    put(reinterpret_cast<uint8_t*>(cell + i), lo);
    put(reinterpret_cast<uint8_t*>(cell + i + 16), hi);
  }
  for (size_t i = whole; i < n; ++i) {
    unsigned context = 0;
    for (int j = HWD_BYTE_CONTEXT; j >= 1; --j) context = 3 * context + cls[ptrdiff_t(i) - j];
    cell[i] = uint16_t(9 * context + weight[i]);
  }
}

namespace {

// As hwd_kernels::word_cells<32, 5, 1>, the cells of each 32 words in the
// order of the widening lanes. The five digits of context fit a byte.
__attribute__((target("avx2"))) void word32_cells(const uint32_t* view, size_t n, HwdScratch& s) {
  static_assert(HWD_WORD_CONTEXT == 5 && hwd_delta(32) == 1);
  uint8_t* cls = s.cls + HWD_HISTORY;
  uint8_t* weight = s.weight;
  const size_t whole = n - n % 32;
  const __m256i ones8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1);
  // The packs interleave the 128-bit lanes' groups of four words.
  const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (size_t i = 0; i < whole; i += 32) {
    __m256i w[4];
    for (int k = 0; k < 4; ++k) {
      const __m256i bytes = byte_weights(at(reinterpret_cast<const uint8_t*>(view + i + 8 * size_t(k))));
      w[k] = _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, ones8), ones16);
    }
    const __m256i h = _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(_mm256_packus_epi32(w[0], w[1]), _mm256_packus_epi32(w[2], w[3])), in_order);
    put(weight + i, h);
    put(cls + i, classes(h, 14, 17));
  }
  for (size_t i = whole; i < n; ++i) put_unit(s, i, __builtin_popcount(view[i]), 14, 17);
  const __m256i zero = _mm256_setzero_si256();
  uint16_t* cell = s.cell;
  for (size_t i = 0; i < whole; i += 32) {
    const uint8_t* c = cls + i;
    const __m256i context =
        _mm256_add_epi8(_mm256_add_epi8(_mm256_add_epi8(at(c - 1), times3(at(c - 2))),
                                        times9(_mm256_add_epi8(at(c - 3), times3(at(c - 4))))),
                        times9(times9(at(c - 5))));
    const __m256i h = at(weight + i);
    const __m256i lo = _mm256_unpacklo_epi8(context, zero), hi = _mm256_unpackhi_epi8(context, zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cell + i),
                        _mm256_add_epi16(_mm256_add_epi16(lo, _mm256_slli_epi16(lo, 5)), _mm256_unpacklo_epi8(h, zero)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cell + i + 16),
                        _mm256_add_epi16(_mm256_add_epi16(hi, _mm256_slli_epi16(hi, 5)), _mm256_unpackhi_epi8(h, zero)));
  }
  for (size_t i = whole; i < n; ++i) {
    unsigned context = 0;
    for (int j = HWD_WORD_CONTEXT; j >= 1; --j) context = 3 * context + cls[ptrdiff_t(i) - j];
    cell[i] = uint16_t(33 * context + weight[i]);
  }
}

}  // namespace

__attribute__((target("avx2"))) void word_cells(int word_bits, const uint32_t* view, size_t n,
                                                HwdScratch& s) {
  constexpr int K = HWD_WORD_CONTEXT;
  switch (word_bits) {
    case 16: return hwd_kernels::word_cells<16, K, hwd_delta(16)>(view, n, s);
    case 32: return word32_cells(view, n, s);
    default: return hwd_kernels::word_cells<64, K, hwd_delta(64)>(view, n, s);
  }
}

}  // namespace battery::hwd_avx2
