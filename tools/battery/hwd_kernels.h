// The cell loops of the Hamming-weight dependency test, written once and
// compiled twice: for the x86-64 baseline (hwd.cpp) and with AVX2
// (hwd_avx2.cpp), chosen at run time. Plain loops over a chunk's arrays, one
// pass each, so that the compiler vectorizes every one of them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tools/battery/weight.h"

namespace battery {

// Units per pass over a chunk: its arrays (7 KiB at most) and the bytes'
// counts (39 KiB) then share a 48 KiB first-level cache; with 4096 units the
// test took 8% longer.
inline constexpr size_t HWD_CHUNK = 1024;
// Room before a chunk's classes for the history of the units before it.
inline constexpr size_t HWD_HISTORY = 16;

// The arrays of one chunk. cls[HWD_HISTORY + i] is the class of unit i, the
// slots just before it the classes of the units before the chunk.
struct HwdScratch {
  alignas(64) uint8_t cls[HWD_HISTORY + HWD_CHUNK];
  alignas(64) uint8_t weight[HWD_CHUNK];
  alignas(64) uint8_t pair[HWD_HISTORY + HWD_CHUNK];
  alignas(64) uint8_t quad[HWD_HISTORY + HWD_CHUNK];
  alignas(64) uint8_t triple[HWD_HISTORY + HWD_CHUNK];
  alignas(64) uint16_t cell[HWD_CHUNK];
};

namespace hwd_kernels {

// Bytes, seven classes of context, middle class the weight 4 alone (the
// band around 4 whose probability is closest to 1/3): the cell of byte i is
//   9 (sum_{j=1..7} c_(i-j) 3^(j-1)) + h_i.
// The seven digits come from sums of neighbours (pairs, then triples and
// quads of classes) rather than seven multiplications per byte.
[[gnu::always_inline]] inline void byte_cells(const uint8_t* __restrict bytes, size_t n,
                                              HwdScratch& s) {
  uint8_t* __restrict cls = s.cls + HWD_HISTORY;
  uint8_t* __restrict weight = s.weight;
  uint8_t* __restrict pair = s.pair + HWD_HISTORY;
  uint8_t* __restrict quad = s.quad + HWD_HISTORY;
  uint8_t* __restrict triple = s.triple + HWD_HISTORY;
  uint16_t* __restrict cell = s.cell;
  const ptrdiff_t m = ptrdiff_t(n);
  // Byte arithmetic throughout, so that a vector holds as many bytes as it can.
  for (ptrdiff_t i = 0; i < m; ++i) {
    uint8_t h = bytes[i];
    h = uint8_t(h - ((h >> 1) & 0x55));
    h = uint8_t((h & 0x33) + ((h >> 2) & 0x33));
    h = uint8_t((h + (h >> 4)) & 0x0f);
    weight[i] = h;
    cls[i] = uint8_t(uint8_t(h > 3) + uint8_t(h > 4));
  }
  for (ptrdiff_t p = -6; p < m; ++p) pair[p] = uint8_t(cls[p] + 3 * cls[p - 1]);        // c_(p-1) c_p
  for (ptrdiff_t p = -4; p < m; ++p) quad[p] = uint8_t(pair[p] + 9 * pair[p - 2]);     // c_(p-3) .. c_p
  for (ptrdiff_t p = -5; p < m; ++p) triple[p] = uint8_t(pair[p] + 9 * cls[p - 2]);    // c_(p-2) .. c_p
  for (ptrdiff_t i = 0; i < m; ++i)
    cell[i] = uint16_t(9 * quad[i - 1] + 729 * triple[i - 5] + weight[i]);
}

// Words of W bits read from 32-bit view words (W = 16: two a view word, the
// first lowest; W = 64: two view words a unit, the low half first), K classes
// of context, middle class |h - W/2| <= Delta: the cell of word i is
//   (W + 1) (sum_{j=1..K} c_(i-j) 3^(j-1)) + h_i.
template <int W, int K, int Delta>
[[gnu::always_inline]] inline void word_cells(const uint32_t* __restrict view, size_t n,
                                              HwdScratch& s) {
  uint8_t* __restrict cls = s.cls + HWD_HISTORY;
  uint8_t* __restrict weight = s.weight;
  uint16_t* __restrict cell = s.cell;
  const ptrdiff_t m = ptrdiff_t(n);
  if constexpr (W == 32) {
    for (ptrdiff_t i = 0; i < m; ++i) weight[i] = uint8_t(weight32(view[i]));
  } else if constexpr (W == 64) {
    for (ptrdiff_t i = 0; i < m; ++i) weight[i] = uint8_t(weight32(view[2 * i]) + weight32(view[2 * i + 1]));
  } else {
    static_assert(W == 16);
    for (ptrdiff_t i = 0; i < m / 2; ++i) {
      weight[2 * i] = uint8_t(weight32(view[i] & 0xffffu));
      weight[2 * i + 1] = uint8_t(weight32(view[i] >> 16));
    }
  }
  for (ptrdiff_t i = 0; i < m; ++i)
    cls[i] = uint8_t(uint8_t(weight[i] >= W / 2 - Delta) + uint8_t(weight[i] > W / 2 + Delta));
  // 16-bit arithmetic: the cells fit, and a vector holds twice as many.
  for (ptrdiff_t i = 0; i < m; ++i) {
    uint16_t context = 0;
    for (int j = K; j >= 1; --j) context = uint16_t(3 * context + cls[i - j]);
    cell[i] = uint16_t((W + 1) * context + weight[i]);
  }
}

}  // namespace hwd_kernels

// The loops above compiled with AVX2 (hwd_avx2.cpp); only called when the
// processor has it.
namespace hwd_avx2 {
void byte_cells(const uint8_t* bytes, size_t n, HwdScratch& s);
void word_cells(int word_bits, const uint32_t* view, size_t n, HwdScratch& s);
}  // namespace hwd_avx2

}  // namespace battery
