/*
 * Builds the distributions that per-trial statistics are compared with, and turns the raw counts
 * of lag and bit-transition trials into p-values. Chi-square references wrap chi2_sf and chi2_pdf.
 * lag_trial and pair_trial split a trial into binomial components, give each one a randomized
 * discrete p-value drawn from its own component_key, and combine them by Fisher's method.
 * RunLengthReference does all its heavy work in the constructor. It sorts run lengths into normal,
 * Poisson and rare counts, diagonalizes the normal counts' covariance with the Jacobi routine,
 * convolves the rare counts, and tabulates characteristic functions that sf and pdf later invert
 * numerically.
 */
#include "tools/report/reference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "tools/report/stats.h"

namespace rngreport {

namespace {

constexpr double PI = 3.14159265358979323846;

// Mean dof and sd sqrt(2 dof): 10 dof gives mean 10 and sd about 4.47. describe returns whatever
// text the caller passed.
class ChiSquareReference : public Reference {
 public:
  ChiSquareReference(double dof, std::string what) : dof_(dof), what_(std::move(what)) {}
  double sf(double x) const override { return chi2_sf(x, dof_); }
  double pdf(double x) const override { return chi2_pdf(x, dof_); }
  double mean() const override { return dof_; }
  double sd() const override { return std::sqrt(2 * dof_); }
  std::string describe() const override { return what_; }

 private:
  double dof_;
  std::string what_;
};

// Keys of the randomized p-values of one trial: one per component.
uint64_t component_key(uint64_t key, int component) {
  // Adding 1 keeps component 0 from returning `key` unchanged. Each component multiplies the
  // constant by a different value, so each binomial draws its uniform from a distinct key.
  return key ^ (0x9e3779b97f4a7c15ull * static_cast<uint64_t>(component + 1));
}

// Merges outcome `o` (value, probability) into `into`: the probabilities add,
// the value becomes their probability-weighted mean.
void merge_into(std::pair<double, double>& into, const std::pair<double, double>& o) {
  // Example: (2, 0.1) merged with (4, 0.3) gives ((0.2 + 1.2) / 0.4, 0.4) = (3.5, 0.4).
  const double total = into.second + o.second;
  into.first = (into.first * into.second + o.first * o.second) / total;
  into.second = total;
}

}  // namespace

std::shared_ptr<const Reference> chi_square_reference(double dof, const std::string& what) {
  return std::make_shared<ChiSquareReference>(dof, what);
}

// ---- Lag test -------------------------------------------------------------

const double LAG_THRESHOLD[LAG_BANDS] = {16570.6544526712, 16591.4406538829, 16615.4025676278,
                                         16644.2855547248, 16681.8739101661};
const double LAG_NOMINAL[LAG_BANDS] = {0.15, 0.125, 0.1, 0.075, 0.05};
const double LAG_MULTIPLIER[LAG_BANDS] = {6.666666666666667, 8, 10, 13.333333333333334, 20};

double lag_batch_sf(double t, int cells) {
  // P(A + 2B > t) = integral over b of f_B(b) P(A > t - 2b), by Simpson's rule
  // over B's mean +- 40 standard deviations.
  const double dof_a = static_cast<double>(cells - 1) * (cells - 1);
  const double dof_b = cells - 1;
  // The chi-square density is zero below 0, hence the clip. For cells = 128: dof_a = 16129, dof_b
  // = 127, 40 sd of B is about 637.5, so lo = 0, hi is about 764.5 and h is about 0.19.
  const double lo = std::max(0.0, dof_b - 40 * std::sqrt(2 * dof_b));
  const double hi = dof_b + 40 * std::sqrt(2 * dof_b);
  // Simpson's rule needs an even number of intervals.
  const int intervals = 4000;
  const double h = (hi - lo) / intervals;
  double sum = 0;
  for (int i = 0; i <= intervals; ++i) {
    const double b = lo + i * h;
    // Simpson weights 1, 4, 2, 4, ..., 2, 4, 1.
    const double w = (i == 0 || i == intervals) ? 1 : (i % 2 == 1 ? 4 : 2);
    sum += w * chi2_pdf(b, dof_b) * chi2_sf(t - 2 * b, dof_a);
  }
  return sum * h / 3;
}

const double* lag_band_probabilities() {
  // Computed on the first call only, with the default 128 cells, by a function-local static.
  static const auto bands = [] {
    std::vector<double> p(LAG_BANDS);
    for (int i = 0; i < LAG_BANDS; ++i) p[i] = lag_batch_sf(LAG_THRESHOLD[i]);
    return p;
  }();
  return bands.data();
}

TrialValue lag_trial(const int (&tail_counts)[LAG_BANDS], int batches, uint64_t key,
                     const double* band_probability) {
  double p[LAG_BANDS];
  // The chain starts from all batches, with a conditional probability of 1.
  int64_t previous_count = batches;
  double previous_probability = 1;
  for (int i = 0; i < LAG_BANDS; ++i) {
    // Batches above threshold i, among those above threshold i - 1.
    const double q = band_probability[i] / previous_probability;
    const double u = uniform_from_key(component_key(key, i));
    p[i] = two_sided(binom_randomized_cdf(tail_counts[i], previous_count, q, u));
    // The next component counts only the batches that got past this threshold.
    previous_count = tail_counts[i];
    previous_probability = band_probability[i];
  }
  TrialValue v;
  // Five independent p-values give a Fisher statistic that is chi-square with 2 * 5 = 10 dof.
  v.statistic = fisher_statistic(p, LAG_BANDS);
  v.p = chi2_sf(v.statistic, 2 * LAG_BANDS);
  return v;
}

std::shared_ptr<const Reference> lag_trial_reference() {
  return chi_square_reference(2 * LAG_BANDS,
                              "Fisher's combination of 5 conditional binomial tail counts: "
                              "chi-square, 10 dof");
}

// ---- Bit-transition test --------------------------------------------------

double pair_tail_probability(int k) {
  if (k <= 0) return 1;
  if (k > 100) return 0;
  // Long double holds C(100, 50), about 1e29, together with the small terms without losing them.
  long double binomial[101];
  binomial[0] = 1;
  // Recurrence C(100, j + 1) = C(100, j) (100 - j) / (j + 1), starting from C(100, 0) = 1.
  for (int j = 0; j < 100; ++j) binomial[j + 1] = binomial[j] * (100 - j) / (j + 1);
  long double sum = 0;
  for (int j = 100; j >= k; --j) sum += binomial[j];
  // Dividing by 2^100 turns the count of bit patterns into a probability. For example, k = 100
  // gives 2^-100, about 7.9e-31.
  return static_cast<double>(std::ldexp(sum, -100));
}

TrialValue pair_trial(const int64_t (&counts)[4], double groups, int ratio, uint64_t key) {
  // Count order is 0-0, 0-1, 1-1, 1-0. The first bit decides the side, so ones = c11 + c10 and
  // zeros = c00 + c01.
  const int64_t c00 = counts[0], c01 = counts[1], c11 = counts[2], c10 = counts[3];
  const int64_t ones = c11 + c10, zeros = c00 + c01, total = ones + zeros;
  // `groups` arrives as a double and is rounded to the nearest whole trial size.
  const int64_t n = static_cast<int64_t>(std::llround(groups));
  // A group counts when the ones reach `ratio` or, with fair bits equally likely, the zeros do.
  // That gives 2T.
  const double counted = 2 * pair_tail_probability(ratio);
  double p[4];
  // Each component uses its own key index 0 to 3. Reordering the components would change every
  // randomized p-value.
  p[0] = two_sided(binom_randomized_cdf(total, n, counted, uniform_from_key(component_key(key, 0))));
  p[1] = two_sided(binom_randomized_cdf(ones, total, 0.5, uniform_from_key(component_key(key, 1))));
  p[2] = two_sided(binom_randomized_cdf(c11, ones, 0.5, uniform_from_key(component_key(key, 2))));
  p[3] = two_sided(binom_randomized_cdf(c00, zeros, 0.5, uniform_from_key(component_key(key, 3))));
  TrialValue v;
  v.statistic = fisher_statistic(p, 4);
  v.p = chi2_sf(v.statistic, 8);
  return v;
}

std::shared_ptr<const Reference> pair_trial_reference() {
  return chi_square_reference(
      8, "Fisher's combination of total, ones/zeros split and next bit on each side: "
         "chi-square, 8 dof");
}

// ---- Run-length tests -------------------------------------------------------

std::vector<double> symmetric_eigensystem(std::vector<double> a, int n, std::vector<double>& vectors) {
  // Row-major access into the working copy `a`, which the rotations overwrite in place.
  auto at = [&](int i, int j) -> double& { return a[static_cast<size_t>(i) * n + j]; };
  vectors.assign(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) vectors[static_cast<size_t>(i) * n + i] = 1;
  // At most 100 sweeps. The loop stops early once the off-diagonal squares sum below 1e-30.
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) off += at(i, j) * at(i, j);
    if (off < 1e-30) break;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        // Skipping near-zero elements also keeps theta's division finite.
        if (std::fabs(at(p, q)) < 1e-300) continue;
        const double theta = (at(q, q) - at(p, p)) / (2 * at(p, q));
        // The smaller root of t^2 + 2 theta t - 1 = 0 keeps the rotation angle at most pi/4, which
        // helps the sweeps converge.
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        // Rotating columns p, q and then rows p, q forms J^T A J. This zeroes a(p, q) and keeps
        // the matrix symmetric.
        for (int k = 0; k < n; ++k) {
          const double akp = at(k, p), akq = at(k, q);
          at(k, p) = c * akp - s * akq;
          at(k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = at(p, k), aqk = at(q, k);
          at(p, k) = c * apk - s * aqk;
          at(q, k) = s * apk + c * aqk;
        }
        // The eigenvectors accumulate as V J, so column i ends up belonging to diagonal entry i.
        for (int k = 0; k < n; ++k) {
          double* row = &vectors[static_cast<size_t>(k) * n];
          const double vkp = row[p], vkq = row[q];
          row[p] = c * vkp - s * vkq;
          row[q] = s * vkp + c * vkq;
        }
      }
    }
  }
  std::vector<double> values(n);
  // Read straight off the diagonal, in rotation order and unsorted.
  for (int i = 0; i < n; ++i) values[i] = at(i, i);
  return values;
}

std::vector<double> symmetric_eigenvalues(std::vector<double> a, int n) {
  std::vector<double> vectors;
  std::vector<double> values = symmetric_eigensystem(std::move(a), n, vectors);
  std::sort(values.begin(), values.end());
  return values;
}

RunLengthReference::RunLengthReference(double expected_1, int colors)
    : expected_1_(expected_1), colors_(colors) {
  constexpr int LENGTHS = 30;
  // Example: expected_1 = 1e6 means n = 8e6 comparisons.
  const double n = 8 * expected_1;  // comparisons
  struct Cell {
    int color, length;
    double expected;
  };
  std::vector<Cell> normal;
  struct PoissonTerm {
    std::vector<double> value, probability;
  };
  std::vector<PoissonTerm> poisson, rare;
  double poisson_var = 0, support = 0;
  for (int c = 0; c < colors; ++c) {
    double e = expected_1;
    // Each extra length halves the expectation. With expected_1 = 1e6, lengths 1 to 13 stay at or
    // above 200 (length 13 gives about 244). Lengths 14 to 20 are Poisson and lengths 21 to 30
    // fall below 1 and become rare. That is per bit value, so two colors double each group.
    for (int length = 1; length <= LENGTHS; ++length, e *= 0.5) {
      if (e >= GAUSS_MIN) {
        normal.push_back({c, length, e});
        continue;
      }
      // (O - E)^2 / E with O Poisson(E), over the counts that matter.
      PoissonTerm term;
      // The pmf follows e^-E, then p(k + 1) = p(k) E / (k + 1).
      double pmf = std::exp(-e), largest = 0;
      for (int k = 0; k < 100000; ++k) {
        // Outcomes at or below 1e-18 are dropped. The loop only stops once k is past E, where the
        // pmf can only fall.
        if (pmf > 1e-18) {
          term.value.push_back((k - e) * (k - e) / e);
          term.probability.push_back(pmf);
          // The largest value still carrying probability above 1e-14 widens the inversion range
          // through `support`.
          if (pmf > 1e-14) largest = std::max(largest, term.value.back());
        } else if (k > e) {
          break;
        }
        pmf *= e / (k + 1);
      }
      // Each (O - E)^2 / E of a Poisson count has mean 1 and variance 2 + 1/E.
      mean_ += 1;
      poisson_var += 2 + 1 / e;
      // Rare terms are left out of phi_main_ and main_mean_. They enter only through the
      // convolution below.
      if (e < RARE_MAX) {
        rare.push_back(std::move(term));
      } else {
        poisson.push_back(std::move(term));
        support += largest;
        main_mean_ += 1;
      }
    }
  }
  // Covariance of the normalized counts (O - E) / sqrt(E) of a fair bit stream.
  const int m = static_cast<int>(normal.size());
  std::vector<double> cov(static_cast<size_t>(m) * m);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      const Cell &a = normal[i], &b = normal[j];
      // root = sqrt(Ea Eb) / n, the scale shared by both covariance cases.
      const double root = std::sqrt(a.expected / n * b.expected / n);
      const int l = a.length, k = b.length;
      // Example: length 1 of one color with Ea = n/8 has variance 1 - 1 * 1/8 = 0.875.
      const double v = a.color == b.color ? (i == j ? 1.0 : 0.0) - (l + k - 1) * root
                                          : (5 - l - k) * root;
      cov[static_cast<size_t>(i) * m + j] = v;
    }
  }
  // The normal part of the statistic is the sum of w_i Z_i^2 over these eigenvalues w_i, with Z_i
  // standard normal.
  weights_ = symmetric_eigenvalues(cov, m);
  double normal_var = 0;
  for (double& w : weights_) {
    // Negative eigenvalues are set to zero, so that each weight adds a mean of w and a variance of
    // 2 w^2.
    w = std::max(w, 0.0);
    mean_ += w;
    main_mean_ += w;
    normal_var += 2 * w * w;
  }
  // The variances add because the normal and Poisson parts are independent of each other.
  sd_ = std::sqrt(normal_var + poisson_var);
  poisson_terms_ = static_cast<int>(poisson.size() + rare.size());
  rare_terms_ = static_cast<int>(rare.size());

  // The rare counts' joint distribution by successive convolution, outcomes
  // closer than 1e-3 merged and those below 1e-17 dropped.
  std::vector<std::pair<double, double>> rare_sum{{0.0, 1.0}}, next;
  for (const PoissonTerm& term : rare) {
    next.clear();
    for (const auto& [shift, probability] : rare_sum) {
      for (size_t k = 0; k < term.value.size(); ++k) {
        const double p = probability * term.probability[k];
        if (p < 1e-17) break;  // probabilities fall with k for E < 1
        next.push_back({shift + term.value[k], p});
      }
    }
    std::sort(next.begin(), next.end());
    rare_sum.clear();
    for (const auto& o : next) {
      // The merge tolerance is 1e-3 up to values of 1e6 and then grows: at 1e7 it is 0.01.
      if (!rare_sum.empty() && o.first - rare_sum.back().first <= std::max(1e-3, 1e-9 * o.first))
        merge_into(rare_sum.back(), o);
      else
        rare_sum.push_back(o);
    }
  }
  std::vector<std::pair<double, double>> low;
  double low_top = 0;
  low_mass_ = 0;
  // Outcomes up to RARE_SPLIT join the inversion in phi_low_. Those above it go to high_ and are
  // shifted through main_sf instead.
  for (const auto& o : rare_sum) {
    if (o.first > RARE_SPLIT) {
      // Far in the tail: outcomes within 0.5 of each other share one
      // inversion (an error below 1% of their probability).
      if (!high_.empty() && o.first - high_.back().first < 0.5)
        merge_into(high_.back(), o);
      else
        high_.push_back(o);
      continue;
    }
    low.push_back(o);
    low_mass_ += o.second;
    low_moment_ += o.first * o.second;
    low_top = std::max(low_top, o.first);
  }
  // Each low outcome also carries the main part, whose mean is main_mean_. That adds main_mean_
  // times the low mass to the first moment.
  low_moment_ += low_mass_ * main_mean_;

  // Tabulate the characteristic functions on a grid fine enough that the
  // inversion does not alias any of their mass.
  support += main_mean_ + 40 * std::sqrt(normal_var) + 50 + low_top;
  // invert_sf and invert_pdf return 0 from PI / step_ = support on, so `support` must exceed every
  // value the tabulated parts can reach.
  step_ = PI / support;
  constexpr int MAX_STEPS = 400000;
  for (int j = 0; j < MAX_STEPS; ++j) {
    const double u = j * step_;
    std::complex<double> log_phi = 0;
    // Each normal term contributes (1 - 2 i w u)^-1/2. Summing the logs avoids multiplying many
    // small factors.
    for (double w : weights_) log_phi += -0.5 * std::log(std::complex<double>(1, -2 * w * u));
    const double normal_modulus = std::exp(log_phi.real());
    std::complex<double> phi = std::exp(log_phi);
    for (const PoissonTerm& term : poisson) {
      std::complex<double> t = 0;
      for (size_t k = 0; k < term.value.size(); ++k)
        t += term.probability[k] * std::polar(1.0, u * term.value[k]);
      phi *= t;
    }
    phi_main_.push_back(phi);
    std::complex<double> rare_phi = 0;
    for (const auto& [shift, probability] : low) rare_phi += probability * std::polar(1.0, u * shift);
    phi_low_.push_back(phi * rare_phi);
    // The Poisson and rare factors have modulus at most 1. Once the normal modulus drops below
    // 1e-15 u, further terms phi/u of the inversion fall below 1e-15. MAX_STEPS caps the table
    // otherwise.
    if (j > 0 && normal_modulus < 1e-15 * u) break;
  }
}

double RunLengthReference::invert_sf(const std::vector<std::complex<double>>& phi, double mass,
                                     double moment, double x) const {
  // Every part is non-negative, so at x <= 0 the whole mass lies above.
  if (x <= 0) return mass;
  if (x >= PI / step_) return 0;
  // At u = 0 the term Im(e^-iux phi(u)) / u tends to moment - mass x. The trapezoid rule takes it
  // at half weight.
  double sum = 0.5 * (moment - mass * x);
  for (size_t j = 1; j < phi.size(); ++j) {
    const double u = j * step_;
    sum += (std::polar(1.0, -u * x) * phi[j]).imag() / u;
  }
  // The result is 0.5 mass plus the trapezoid sum times step/pi, clamped to [0, mass] against
  // inversion ripple.
  return std::clamp(0.5 * mass + sum * step_ / PI, 0.0, mass);
}

double RunLengthReference::invert_pdf(const std::vector<std::complex<double>>& phi, double mass,
                                      double x) const {
  if (x <= 0 || x >= PI / step_) return 0;
  // phi(0) equals the mass, taken at half trapezoid weight. The density is (1/pi) times the
  // integral of Re(e^-iux phi(u)).
  double sum = 0.5 * mass;
  for (size_t j = 1; j < phi.size(); ++j)
    sum += (std::polar(1.0, -(j * step_) * x) * phi[j]).real();
  return std::max(0.0, sum * step_ / PI);
}

double RunLengthReference::main_sf(double x) const {
  if (x <= 0) return 1;
  const double top = PI / step_;
  if (x >= top) return 0;
  // main_grid_ is mutable, so a const call fills it on first use. It runs from 0 until past the
  // mean with values below 1e-14, or up to top + 2.
  if (main_grid_.empty()) {
    // Up to where the tail has vanished below the inversion's accuracy.
    for (double g = 0; g < top + 2 * GRID; g += GRID) {
      main_grid_.push_back(invert_sf(phi_main_, 1, main_mean_, g));
      if (g > main_mean_ && main_grid_.back() < 1e-14) break;
    }
  }
  // Cubic (Catmull-Rom) interpolation between grid points.
  const double t = x / GRID;
  const size_t i = static_cast<size_t>(t);
  const double f = t - i;
  auto at = [&](size_t k) { return k < main_grid_.size() ? main_grid_[k] : 0.0; };
  const double p0 = i > 0 ? at(i - 1) : 1.0, p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
  const double v = p1 + 0.5 * f * (p2 - p0 + f * (2 * p0 - 5 * p1 + 4 * p2 - p3 +
                                                   f * (3 * (p1 - p2) + p3 - p0)));
  return std::clamp(v, 0.0, 1.0);
}

double RunLengthReference::sf(double x) const {
  // The low part is inverted directly. Each high outcome then adds its probability times P(main >
  // x - shift).
  double p = invert_sf(phi_low_, low_mass_, low_moment_, x);
  for (const auto& [shift, probability] : high_)
    p += probability * (shift >= x ? 1.0 : main_sf(x - shift));
  return std::clamp(p, 0.0, 1.0);
}

double RunLengthReference::pdf(double x) const {
  double f = invert_pdf(phi_low_, low_mass_, x);
  for (const auto& [shift, probability] : high_)
    if (shift < x) f += probability * invert_pdf(phi_main_, 1, x - shift);
  return f;
}

std::string RunLengthReference::describe() const {
  char text[256];
  // "total" for two colors, "sum" for one. The comparison count is recovered as 8 * expected_1.
  std::snprintf(text, sizeof text,
                "KaiSq %s over lengths 1-30 for %.0f comparisons: %zu correlated normal counts "
                "+ %d Poisson counts; mean %.3f, sd %.3f",
                colors_ == 2 ? "total" : "sum", 8 * expected_1_, weights_.size(), poisson_terms_,
                mean_, sd_);
  return text;
}

}  // namespace rngreport
