// The gap test: the view's words cut into L-bit symbols (L = 8 or 16, the
// lowest piece first); for every symbol, the distance back to the previous
// occurrence of the same symbol, counted in logarithmic bins. Rare or
// over-frequent patterns, local bias and repeats at a fixed distance all move
// these counts.
#pragma once
#include <cstdint>
#include <vector>

namespace battery {

inline constexpr int GAP_BINS = 10;

// Bin 0 holds gaps 1 .. 2^(L-6) - 1, bin i (1..8) gaps 2^(L-7+i) .. 2^(L-6+i) - 1,
// bin 9 gaps of 2^(L+2) and more (the symbol not seen for that long).
constexpr int gap_bin(uint32_t gap, int symbol_bits) {
  const int log2 = 31 - __builtin_clz(gap);
  const int bin = log2 - (symbol_bits - 7);
  return bin < 0 ? 0 : bin > GAP_BINS - 1 ? GAP_BINS - 1 : bin;
}

// The reference for a position far enough into an ideal random stream that
// every bin is decided (the first 2^(L+2) symbols are not counted): the bin
// probabilities and the covariance of the bin counts per counted symbol,
// exact in the limit of many symbols (the gaps of neighbouring symbols are
// dependent, so the covariance is not the multinomial one).
struct GapReference {
  int symbol_bits = 0;
  double prob[GAP_BINS] = {};
  double cov[GAP_BINS][GAP_BINS] = {};
};
const GapReference& gap_reference(int symbol_bits);

// Counts of bins over `n` counted symbols -> the whitened statistic: the
// standardized counts projected on the covariance's eigenvectors with
// eigenvalues above a floor, each divided by its eigenvalue; chi-square with
// `dof` degrees of freedom in the limit.
struct GapStatistic {
  double chi2 = 0;
  int dof = 0;
};
GapStatistic gap_statistic(const GapReference& ref, const uint64_t* counts, uint64_t n);

}  // namespace battery
