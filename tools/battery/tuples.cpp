/*
 * Computes the chi-square statistics of overlapping tuple counts and runs the 16-bit counters that
 * hold those counts. tuple_statistics builds each shorter table from the one above it and then,
 * for each requested length, compares every newest symbol's count with what its prefix predicts.
 * NarrowCounts tracks pending_, an upper bound on every cell that reserve raises; make_room either
 * lowers it to the cells' OR or flushes the cells into the 64-bit totals.
 */
#include "tools/battery/tuples.h"

#include <algorithm>

#include "tools/report/stats.h"

namespace battery {

std::vector<TupleStatistic> tuple_statistics(const uint64_t* counts, int d, int t, const double* p,
                                             const std::vector<int>& lengths) {
  // Marginals from t down to 1: the s-tuples are the lowest s digits.
  std::vector<std::vector<uint64_t>> marginal(size_t(t) + 1);
  marginal[size_t(t)].assign(counts, counts + tuple_cells(d, t));
  for (int s = t - 1; s >= 1; --s) {
    const size_t cells = tuple_cells(d, s);
    std::vector<uint64_t>& m = marginal[size_t(s)];
    m.assign(cells, 0);
    const std::vector<uint64_t>& above = marginal[size_t(s) + 1];
    // Cell c + k of the longer table keeps the newest s digits in k, so adding every block of d^s
    // cells drops the oldest digit; for d = 3 and s = 1, cells 0, 3 and 6 all go into m[0].
    for (size_t c = 0; c < above.size(); c += cells)
      for (size_t k = 0; k < cells; ++k) m[k] += above[c + k];
  }
  uint64_t n = 0;
  for (size_t c = 0; c < tuple_cells(d, t); ++c) n += counts[c];
  const double p_min = *std::min_element(p, p + d);

  std::vector<TupleStatistic> out;
  for (const int s : lengths) {
    TupleStatistic r;
    r.length = s;
    r.dof = double(tuple_cells(d, s - 1)) * (d - 1);
    double rarest = double(n);
    for (int k = 0; k < s; ++k) rarest *= p_min;
    r.valid = rarest >= chi2_min_expected(r.dof);
    const std::vector<uint64_t>& m = marginal[size_t(s)];
    for (size_t u = 0; u < tuple_cells(d, s - 1); ++u) {
      uint64_t prefix = 0;
      for (int b = 0; b < d; ++b) prefix += m[u * size_t(d) + size_t(b)];
      // An unseen prefix expects nothing, and its terms would divide by zero.
      if (prefix == 0) continue;
      for (int b = 0; b < d; ++b) {
        const double expected = double(prefix) * p[b];
        const double dev = double(m[u * size_t(d) + size_t(b)]) - expected;
        r.chi2 += dev * dev / expected;
      }
    }
    r.p = rngreport::chi2_two_sided(r.chi2, r.dof);
    out.push_back(r);
  }
  return out;
}

void NarrowCounts::make_room(uint32_t increments) {
  // The OR of the cells bounds the largest (within a factor 2) and
  // vectorizes on any x86-64, where an unsigned 16-bit maximum does not.
  uint16_t bound = 0;
  for (const uint16_t c : narrow_) bound |= c;
  // The OR is at least every cell (3 | 5 = 7), so bound + increments <= 65535 rules out a wrap.
  if (bound > 32767u || bound + increments > 65535u) flush();
  else pending_ = bound;
}

void NarrowCounts::flush() {
  for (size_t i = 0; i < narrow_.size(); ++i) {
    wide_[i] += narrow_[i];
    narrow_[i] = 0;
  }
  // Every cell is now zero, so zero bounds them.
  pending_ = 0;
}

std::vector<uint64_t> NarrowCounts::totals() const {
  std::vector<uint64_t> t(wide_);
  for (size_t i = 0; i < narrow_.size(); ++i) t[i] += narrow_[i];
  return t;
}

}  // namespace battery
