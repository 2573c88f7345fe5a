// Overlapping tuples of symbols from a small alphabet whose probabilities are
// known exactly (weight classes, residues, classes of bit counts), and the
// statistics of their counts.
//
// A table of t-tuples counts, for every position i of the symbol stream from
// the t-th symbol on, the cell sum_{j<t} s_(i-j) d^j: the newest symbol in
// the lowest digit. The s-tuples (s <= t) ending at the same positions are
// its marginals over the oldest digits.
//
// The statistic of length s is the chi-square of the newest symbol given the
// s - 1 before it,
//   X_s = sum_u sum_b (N(u b) - N(u.) p_b)^2 / (N(u.) p_b),
// N(u b) the count of s-tuple u b and N(u.) = sum_b N(u b). Whatever came
// before, the newest symbol of an ideal stream is drawn afresh with the
// probabilities p, so for each prefix u the deviations are martingale
// differences with the multinomial covariance, and different prefixes are
// uncorrelated: X_s is asymptotically chi-square with d^(s-1) (d - 1) degrees
// of freedom (Good's difference Q_s - Q_(s-1) to first order). X_1 is
// Pearson's statistic of the symbol frequencies. The lengths are nested, not
// independent: a prefix of s - 1 symbols is the sum of its d extensions by
// one more, so X_s holds X_(s-1) as a component; X_s - X_(s-1) is the
// independent part, with d^(s-2) (d - 1)^2 degrees of freedom.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace battery {

struct TupleStatistic {
  int length = 0;      // s
  double chi2 = 0;     // X_s
  double dof = 0;      // d^(s-1) (d - 1)
  double p = 1;        // two-sided: counts too even are as suspect as too uneven
  bool valid = false;  // the rarest cell expects chi2_min_expected(dof) tuples
};

// The fewest counts the rarest cell must expect before a chi-square of `dof`
// degrees of freedom is reported, so that its tail is right to about 1.3
// times at p = 1e-12 (where a FAIL begins). A cell expecting E contributes a
// third cumulant of 8 + 22 / E where the chi-square has 8 (the moments of a
// Poisson count), so the statistic's skewness is (1 + 2 / E) times the
// chi-square's, sqrt(8 / dof); by the Edgeworth expansion the tail beyond
// z = 7 standard deviations is then off by a factor 1 + (2 / E) sqrt(8 / dof)
// z^3 / 6, 1.3 at E = 1100 / sqrt(dof). Never fewer than 5, the classical rule.
inline double chi2_min_expected(double dof) { return std::max(5.0, 1100 / std::sqrt(dof)); }

// X_s for every s in `lengths` (each from 1 to t), from a table of d^t
// t-tuple counts and the symbol probabilities p[0..d).
std::vector<TupleStatistic> tuple_statistics(const uint64_t* counts, int d, int t, const double* p,
                                             const std::vector<int>& lengths);

// d^t, the cells of a table.
constexpr size_t tuple_cells(int d, int t) { return t == 0 ? 1 : size_t(d) * tuple_cells(d, t - 1); }

// Counts in 16-bit cells, small enough to stay in the first-level cache,
// added into 64-bit totals before any cell can wrap.
class NarrowCounts {
 public:
  explicit NarrowCounts(size_t cells) : narrow_(cells, 0), wide_(cells, 0) {}
  uint16_t* cells() { return narrow_.data(); }
  size_t size() const { return narrow_.size(); }
  // Before up to `increments` increments (at most 65535): flushes first if a
  // cell could wrap.
  void reserve(uint32_t increments) {
    if (pending_ + increments > 65535u) make_room(increments);
    pending_ += increments;
  }
  void flush();
  // The totals so far: wide plus narrow.
  std::vector<uint64_t> totals() const;

 private:
  // pending_ bounds every cell. When the increments would pass 65535 a bound
  // of the largest cell is the tighter one while it is small: counts spread
  // over many cells are flushed far more rarely.
  void make_room(uint32_t increments);

  std::vector<uint16_t> narrow_;
  std::vector<uint64_t> wide_;
  uint32_t pending_ = 0;
};

}  // namespace battery
