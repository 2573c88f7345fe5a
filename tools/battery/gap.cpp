// The gap test on every view: the view words cut into 16-bit symbols, the distance
// back to each symbol's previous occurrence in logarithmic bins. Catches
// recurring patterns, local bias and repeats at a fixed distance. Reference:
// the bins' exact stationary covariance (neighbouring gaps are dependent),
// whitened to a chi-square after leaving out the direction of the gaps'
// near-constraint; derivation in docs/battery.md.
#include "tools/battery/gap.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/battery/block_sampler.h"
#include "tools/battery/tests.h"
#include "tools/report/reference.h"
#include "tools/report/stats.h"

namespace battery {

namespace {

// The covariance, derived in docs/battery.md. With p = 2^-L, q = 1 - p and
// G_t the gap at position t, P(G = g) = p q^(g-1); G_0 and G_k (k > 0) are
// dependent only when G_k = h reaches back past position 0 (j = h - k >= 1),
// and then P(G_0 = g, G_k = h) = P(g) P(h) rho(g, j) with
// rho = r^(min(g, j) - 1) / q for j != g, 0 for j = g, r = (1 - 2p) / q^2.
// Summed over k, the cross term for bins (b, c) is
//   M(b, c) = sum_{g in b} sum_{h in c} P(g) P(h) T(g, h),
//   T(g, h) = sum_{j=1}^{h-1} (rho(g, j) - 1),
// and the covariance per symbol is diag(P) - P P' + M + M'.
struct Edges {
  uint64_t lo[GAP_BINS], hi[GAP_BINS];  // inclusive; hi of the last bin is "infinite"
};

Edges bin_edges(int L, uint64_t last_gap) {
  Edges e;
  for (int b = 0; b < GAP_BINS; ++b) {
    e.lo[b] = b == 0 ? 1 : uint64_t{1} << (L - 7 + b);
    e.hi[b] = b == GAP_BINS - 1 ? last_gap : (uint64_t{1} << (L - 6 + b)) - 1;
  }
  return e;
}

GapReference compute_reference(int L) {
  GapReference ref;
  ref.symbol_bits = L;
  const double p = std::ldexp(1.0, -L), q = 1 - p;
  const double one_minus_r = p * p / (q * q);  // 1 - r, without cancellation
  const double log_r = std::log1p(-one_minus_r);
  // Far enough that every term beyond is below 1e-22 of the total.
  const uint64_t last_gap = static_cast<uint64_t>(std::ceil(51.0 / p));
  const Edges e = bin_edges(L, last_gap);

  // Everything by direct summation over h (no closed forms: those divide by
  // p^2 and lose digits). First the totals per bin of P(h) and (h-1) P(h),
  // and of P(h) T(g, h) for g beyond the bin.
  double tot0[GAP_BINS] = {}, tot1[GAP_BINS] = {}, below[GAP_BINS] = {};
  auto term_a = [&](double dh, double ph) {  // P(h) T(g, h) for h <= g
    const double one_minus_rh = -std::expm1((dh - 1) * log_r);
    return ph * (one_minus_rh / (one_minus_r * q) - (dh - 1));
  };
  {
    int c = 0;
    double ph = p;  // P(h) = p q^(h-1)
    for (uint64_t h = 1; h <= last_gap; ++h, ph *= q) {
      while (h > e.hi[c]) ++c;
      const double dh = static_cast<double>(h);
      tot0[c] += ph;
      tot1[c] += (dh - 1) * ph;
      below[c] += term_a(dh, ph);
    }
  }
  for (int b = 0; b < GAP_BINS; ++b) ref.prob[b] = tot0[b];

  // Then M, row by row as g runs: bins below g take `below`, bins above take
  // P(h) (c1 - g c2) + (h-1) P(h) (c2 - 1) through the totals, and g's own
  // bin splits at g, through running sums.
  double M[GAP_BINS][GAP_BINS] = {};
  double weight_sum[GAP_BINS] = {}, u[GAP_BINS] = {}, v[GAP_BINS] = {};
  double run_a = 0, run0 = 0, run1 = 0;
  int gb = 0;
  double pg = p;
  for (uint64_t g = 1; g <= last_gap; ++g, pg *= q) {
    if (g > e.hi[gb]) {
      ++gb;
      run_a = run0 = run1 = 0;
    }
    const double dg = static_cast<double>(g);
    const double rg = std::exp((dg - 1) * log_r);                          // r^(g-1)
    const double c1 = -std::expm1((dg - 1) * log_r) / (one_minus_r * q);  // (1 - r^(g-1)) / ((1-r) q)
    const double c1_minus_gc2 = c1 - dg * rg / q;
    const double c2_minus_1 = (rg - q) / q;
    run_a += term_a(dg, pg);
    run0 += pg;
    run1 += (dg - 1) * pg;
    M[gb][gb] += pg * (run_a + c1_minus_gc2 * (tot0[gb] - run0) + c2_minus_1 * (tot1[gb] - run1));
    weight_sum[gb] += pg;
    u[gb] += pg * c1_minus_gc2;
    v[gb] += pg * c2_minus_1;
  }
  for (int b = 0; b < GAP_BINS; ++b)
    for (int c = 0; c < GAP_BINS; ++c) {
      if (c < b) M[b][c] = weight_sum[b] * below[c];
      if (c > b) M[b][c] = u[b] * tot0[c] + v[b] * tot1[c];
    }
  for (int b = 0; b < GAP_BINS; ++b)
    for (int c = 0; c < GAP_BINS; ++c)
      ref.cov[b][c] = (b == c ? ref.prob[b] : 0) - ref.prob[b] * ref.prob[c] + M[b][c] + M[c][b];
  return ref;
}

// Eigen-directions of the standardized covariance below this share of the
// largest eigenvalue are left out: the counts add up to n (eigenvalue 0), and
// the gaps of a symbol nearly add up to the length (0.075). The second is a
// limit the counts reach only over many times the 2^18-symbol reach of the
// gaps: divided by its small eigenvalue it made p < 0.001 fifteen times too
// likely at 2^18 counted symbols, and still six times at 2^19. The eight
// directions near 1 are right from the least length reported.
constexpr double EIGEN_FLOOR = 0.5;

struct Whitening {
  int dof = 0;
  std::vector<double> directions;  // dof rows of GAP_BINS, each scaled by 1/sqrt(eigenvalue)
};

Whitening whitening_for(const GapReference& ref) {
  std::vector<double> c(GAP_BINS * GAP_BINS);
  for (int b = 0; b < GAP_BINS; ++b)
    for (int d = 0; d < GAP_BINS; ++d)
      c[b * GAP_BINS + d] = ref.cov[b][d] / std::sqrt(ref.prob[b] * ref.prob[d]);
  std::vector<double> vectors;
  const std::vector<double> values = rngreport::symmetric_eigensystem(c, GAP_BINS, vectors);
  double largest = 0;
  for (double v : values) largest = std::max(largest, v);
  Whitening w;
  for (int i = 0; i < GAP_BINS; ++i) {
    if (values[i] <= EIGEN_FLOOR * largest) continue;
    ++w.dof;
    for (int b = 0; b < GAP_BINS; ++b)
      w.directions.push_back(vectors[b * GAP_BINS + i] / std::sqrt(values[i]));
  }
  return w;
}

const Whitening& cached_whitening(const GapReference& ref) {
  static const Whitening w8 = whitening_for(gap_reference(8));
  static const Whitening w16 = whitening_for(gap_reference(16));
  if (ref.symbol_bits == 8) return w8;
  if (ref.symbol_bits == 16) return w16;
  static thread_local Whitening other;
  other = whitening_for(ref);
  return other;
}

}  // namespace

const GapReference& gap_reference(int symbol_bits) {
  static const GapReference r8 = compute_reference(8);
  static const GapReference r16 = compute_reference(16);
  if (symbol_bits == 8) return r8;
  if (symbol_bits == 16) return r16;
  static thread_local GapReference other;
  other = compute_reference(symbol_bits);
  return other;
}

GapStatistic gap_statistic(const GapReference& ref, const uint64_t* counts, uint64_t n) {
  const Whitening& w = cached_whitening(ref);
  double z[GAP_BINS];
  const double dn = static_cast<double>(n);
  for (int b = 0; b < GAP_BINS; ++b)
    z[b] = (static_cast<double>(counts[b]) - dn * ref.prob[b]) / std::sqrt(dn * ref.prob[b]);
  GapStatistic s;
  s.dof = w.dof;
  for (int i = 0; i < w.dof; ++i) {
    double y = 0;
    for (int b = 0; b < GAP_BINS; ++b) y += w.directions[i * GAP_BINS + b] * z[b];
    s.chi2 += y * y;
  }
  return s;
}

namespace {

// Fewest counted symbols for a result: every bin then expects hundreds.
constexpr uint64_t GAP_MIN_COUNTED = 1 << 15;

template <int L>
class GapTest final : public Test {
 public:
  explicit GapTest(uint32_t stride) {
    sampler_.stride = stride;
    sampler_.block_words = size_t{1} << 16;
    std::memset(last_, 0, sizeof last_);
    // Times start at 2^(L+2), so a symbol never seen has a gap in the last bin.
    time_ = START;
  }

  void consume(std::span<const uint32_t> words) override {
    sampler_.each(words, [this](std::span<const uint32_t> read) { count_gaps(read); });
  }

  void count_gaps(std::span<const uint32_t> words) {
    constexpr int PER_WORD = 32 / L;
    constexpr uint32_t MASK = (uint32_t{1} << L) - 1;
    size_t i = 0;
    // Burn-in: the first 2^(L+2) symbols set the table but are not counted,
    // so that every counted gap's bin is decided by the stream.
    while (i < words.size() && time_ < 2 * START) {
      uint32_t w = words[i++];
      for (int j = 0; j < PER_WORD; ++j, w >>= (L & 31)) last_[w & MASK] = time_++;
    }
    uint32_t t = time_;
    // Four histograms in turn, so that increments of one bin do not wait on
    // each other; 32-bit counts, added up at the end of the block. The bin
    // comes from a table indexed by the gap's highest set bit (never 0).
    uint32_t hist[4][GAP_BINS] = {};
    auto count = [&](uint32_t v, uint32_t* h) {
      const uint32_t gap = t - last_[v];
      last_[v] = t++;
      h[BIN_OF_LOG2[31 - __builtin_clz(gap)]]++;
    };
    constexpr int SYMBOLS = 4;  // per step: whole words, at least four symbols
    constexpr int WORDS = SYMBOLS / PER_WORD;
    for (; i + WORDS <= words.size(); i += WORDS) {
      for (int k = 0; k < WORDS; ++k) {
        uint32_t w = words[i + k];
        for (int j = 0; j < PER_WORD; ++j, w >>= (L & 31)) count(w & MASK, hist[(k * PER_WORD + j) & 3]);
      }
    }
    for (; i < words.size(); ++i) {
      uint32_t w = words[i];
      for (int j = 0; j < PER_WORD; ++j, w >>= (L & 31)) count(w & MASK, hist[j & 3]);
    }
    for (int b = 0; b < GAP_BINS; ++b) counts_[b] += uint64_t{hist[0][b]} + hist[1][b] + hist[2][b] + hist[3][b];
    time_ = t;
  }

  void results(std::vector<Result>& out) const override {
    uint64_t counts[GAP_BINS];
    uint64_t n = 0;
    for (int b = 0; b < GAP_BINS; ++b) n += counts[b] = counts_[b];
    if (n < GAP_MIN_COUNTED) return;
    const GapStatistic s = gap_statistic(gap_reference(L), counts, n);
    char params[32];
    std::snprintf(params, sizeof params, "%d-bit symbols", L);
    out.push_back({"gap", params, s.chi2, rngreport::chi2_two_sided(s.chi2, s.dof)});
  }

 private:
  static constexpr uint32_t START = uint32_t{1} << (L + 2);
  static constexpr auto BIN_OF_LOG2 = [] {
    std::array<uint8_t, 32> bins{};
    for (int k = 0; k < 32; ++k) bins[k] = static_cast<uint8_t>(gap_bin(uint32_t{1} << k, L));
    return bins;
  }();
  BlockSampler sampler_;
  uint32_t time_;
  uint64_t counts_[GAP_BINS] = {};
  uint32_t last_[1 << L];
};

}  // namespace

// Blocks of 2^16 view words read, one in `stride`, to stay within the time
// budget (a symbol costs about 1.5 ns): the whole words (two symbols a
// stream word) one block in 32, the byte views one in 8, low4 one in 4, low2
// one in 2, low1 and the views of every 2nd and 4th word whole: the lowest
// bits carry the defects this test is best at.
// Any fixed subsequence of an ideal stream is ideal, so the reference holds
// for the words read.
void add_gap_tests(const ViewInfo& view, TestList& tests) {
  const uint32_t stride = view.whole_words() ? 32 : bit_view_stride(view);
  tests.push_back(std::make_unique<GapTest<16>>(stride));
}

}  // namespace battery
