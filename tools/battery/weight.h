// Hamming-weight dependency between successive words: the centred weights
// x_i = popcount(w_i) - 16 and their lagged products S_j = sum_i x_i x_(i+j)
// for lags j = 1..WEIGHT_LAGS. For independent uniform words E S_j = 0,
// Var S_j = 64 n_j (n_j products, each of variance 8 * 8) and the S_j are
// uncorrelated with each other, exactly at every length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/battery/block_sampler.h"
#include "tools/battery/test.h"

namespace battery {

inline constexpr int WEIGHT_LAGS = 8;
inline constexpr int WEIGHT_CHUNK = 4096;  // words per pass; keeps the int32 sums exact

struct WeightSums {
  int64_t lag_sum[WEIGHT_LAGS + 1] = {};  // S_j at index j
  uint64_t words = 0;
  // The centred weights of the last WEIGHT_LAGS words, then room for a chunk.
  int16_t window[WEIGHT_LAGS + WEIGHT_CHUNK] = {};
};

// popcount without the popcnt instruction, so the loops that call it
// vectorize on any x86-64.
[[gnu::always_inline]] inline uint32_t weight32(uint32_t w) {
  w = w - ((w >> 1) & 0x55555555u);
  w = (w & 0x33333333u) + ((w >> 2) & 0x33333333u);
  w = (w + (w >> 4)) & 0x0f0f0f0fu;
  w += w >> 8;
  w += w >> 16;
  return w & 63u;
}

inline int16_t centred_weight(uint32_t w) { return static_cast<int16_t>(static_cast<int>(weight32(w)) - 16); }

// Adds the products of `words` with each other and with the words before.
inline void weight_count(WeightSums& s, std::span<const uint32_t> words) {
  int16_t* x = s.window + WEIGHT_LAGS;  // x[-j] is the word j before x[0]
  while (!words.empty()) {
    const size_t n = words.size() < WEIGHT_CHUNK ? words.size() : WEIGHT_CHUNK;
    for (size_t i = 0; i < n; ++i) x[i] = centred_weight(words[i]);
    // The lags that reach before the first word of the stream see zeros.
    for (int j = 1; j <= WEIGHT_LAGS; ++j) {
      int32_t sum = 0;  // |x| <= 16: at most 256 * WEIGHT_CHUNK
      for (size_t i = 0; i < n; ++i) sum += x[i] * x[static_cast<ptrdiff_t>(i) - j];
      s.lag_sum[j] += sum;
    }
    int16_t last[WEIGHT_LAGS];  // a short chunk keeps some of the older words
    for (int j = 1; j <= WEIGHT_LAGS; ++j) last[j - 1] = x[static_cast<ptrdiff_t>(n) - j];
    for (int j = 1; j <= WEIGHT_LAGS; ++j) x[-j] = last[j - 1];
    s.words += n;
    words = words.subspan(n);
  }
}

// weight_count compiled for the x86-64 baseline and for AVX2 (sixteen
// weights a vector, twice as fast; only called when the processor has it).
void weight_count_baseline(WeightSums& s, std::span<const uint32_t> words);
void weight_count_avx2(WeightSums& s, std::span<const uint32_t> words);

// Blocks of 4096 view words read, one in `stride`: all32 reads half its words
// to stay within the time budget, the bit views all of theirs.
inline uint32_t weight_stride(const ViewInfo& view) { return view.whole_words() ? 2 : 1; }

struct WeightStatistic {
  double chi_square = 0;  // sum over the lags of (S_j / sqrt(64 n_j))^2: chi-square, 8 dof
  double z_all = 0;       // sum_j S_j / sqrt(64 sum_j n_j): standard normal
};
WeightStatistic weight_statistic(const WeightSums& s);

}  // namespace battery
