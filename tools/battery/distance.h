// Power-of-two distances between words. For lags a = 2^j and orders k, the
// k-th difference D = sum_i (-1)^(k-i) C(k,i) w_(n-(k-i)a) mod 2^W, counted by
// its top 8 bits.
//
// The class: the top bits of an LCG x <- A x + C mod 2^S. Since A^(2^j) - 1
// is divisible by 2^(j+2) (A = 1 mod 4), the k-th difference of the states at
// lag 2^j is constant once k (j + 2) >= S, and that of the top bits is that
// constant plus a noise below 2^k of their last place: the top bits of D stop
// varying (a relation across any buffer of 2^j words shows the same way).
//
// The reference: D is a bijection of its newest word w_n given the older
// ones, and every word ends at most one counted difference, so for an ideal
// stream all counted differences of all (order, lag) pairs are independent
// and uniform, whatever their overlap: the counts are exactly multinomial.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/battery/tuples.h"

namespace battery {

inline constexpr int DISTANCE_CELLS = 256;  // the top 8 bits of D
// Consecutive word positions a pair takes in its turn: long enough that the
// k + 1 words behind each run stream from memory.
inline constexpr size_t DISTANCE_RUN = 256;
// The history: lags reach back at most this many words.
inline constexpr int DISTANCE_REACH_LOG2 = 20;
// A chi-square is given once every cell expects this many differences; then
// its third cumulant exceeds the chi-square's by about 1 / (2 E) (see
// docs/battery.md), which puts the tail at 1e-12 within about a third.
inline constexpr double DISTANCE_MIN_EXPECTED = 32;

struct DistancePair {
  int order;     // k
  int lag_log2;  // j: the lag is 2^j words
  constexpr uint64_t reach() const { return uint64_t(order) << lag_log2; }
};

// The pairs, in the order they take turns: orders 1, 2, 4, 8, 16, each at
// every lag whose reach k 2^j is at most 2^20, 2^19, 2^18, 2^17, 2^12.
std::span<const DistancePair> distance_pairs();

// The counts of every pair over a stream of W-bit words, read as 32-bit view
// words (W = 64: two per word, low half first; W = 8, 16: 4 or 2 words per
// view word, first lowest). Runs of DISTANCE_RUN consecutive word positions
// go to the pairs in turn, each word ending the difference of the run's pair
// (for W < 32 one run in 32 / W, so that the cost per stream byte does not
// grow); a pair skips its runs until the stream reaches back far enough.
class DistanceCounts {
 public:
  explicit DistanceCounts(int word_bits);
  void consume(std::span<const uint32_t> words);
  std::array<uint64_t, DISTANCE_CELLS> counts(size_t pair) const;
  uint64_t words() const { return bytes_ / unit_; }

 private:
  void write(const unsigned char* bytes, size_t n);
  void count_run(uint64_t first);

  int word_bits_;
  size_t unit_;          // bytes per word
  uint64_t ring_words_;  // history kept, a reach plus a run
  uint64_t turn_stride_;
  // The last ring_words_ words, then a copy of the first DISTANCE_RUN, so
  // that every run of a lag is contiguous.
  std::vector<unsigned char> ring_;
  uint64_t bytes_ = 0;
  uint64_t next_run_ = 0;  // the first position of the next run to count
  std::vector<NarrowCounts> counts_;  // per pair, two interleaved tables
};

// The result of one order: the lags' chi-squares (255 degrees of freedom,
// two-sided) where every cell expects DISTANCE_MIN_EXPECTED; the smallest p
// with Sidak's correction for the number of lags, exact since the lags'
// counts are independent.
struct DistanceOrderResult {
  int order = 0;
  int lags = 0;           // lags with a chi-square
  int worst_lag_log2 = 0;
  double chi2 = 0;        // the worst lag's
  double p = 1;
};
std::vector<DistanceOrderResult> distance_results(const DistanceCounts& counts);

// Pearson's chi-square of equiprobable counts and its two-sided p-value; p is
// 1 and `valid` false below DISTANCE_MIN_EXPECTED per cell.
struct DistanceChiSquare {
  uint64_t n = 0;
  double chi2 = 0;
  double p = 1;
  bool valid = false;
};
DistanceChiSquare distance_chi_square(const std::array<uint64_t, DISTANCE_CELLS>& counts);

}  // namespace battery
