/*
 * Computes the tails and densities behind the report's p-values from exp, log and lgamma alone,
 * plus two hashes that give reproducible keyed uniforms. gamma_p and gamma_q share a power series
 * and a Lentz continued fraction, choosing by whether x is below a + 1. The Poisson and chi-square
 * functions go through that pair, and the binomial tails go through beta_inc's continued fraction.
 * ks_uniform relies on kolmogorov_sf.
 */
#include "tools/report/stats.h"

#include <algorithm>
#include <cmath>

namespace rngreport {

namespace {

// EPS stops an iteration once a step changes the result by less than about one part in 10^16; TINY
// stands in for a denominator that would otherwise be zero in the Lentz recurrences.
constexpr double EPS = 1e-16;
constexpr double TINY = 1e-300;
// Caps every loop below; a sum that has not met EPS by then returns its last partial value.
constexpr int MAX_ITERATIONS = 1000000;

// x^a e^-x / Gamma(a), the common factor of both gamma tails.
double gamma_prefactor(double a, double x) {
  // Taken in logs so that a large a or x does not overflow before the division by Gamma(a).
  return std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// P(a, x) by its power series; converges quickly for x < a + 1.
double gamma_p_series(double a, double x) {
  double term = 1.0 / a;
  double sum = term;
  for (int n = 1; n < MAX_ITERATIONS; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * EPS) break;
  }
  return sum * gamma_prefactor(a, x);
}

// Q(a, x) by its continued fraction (modified Lentz); for x >= a + 1.
double gamma_q_fraction(double a, double x) {
  double b = x + 1.0 - a;
  // Starting c at 1/TINY makes the first c = b + an / c effectively b.
  double c = 1.0 / TINY;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < MAX_ITERATIONS; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < TINY) d = TINY;
    c = b + an / c;
    if (std::fabs(c) < TINY) c = TINY;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < EPS) break;
  }
  return h * gamma_prefactor(a, x);
}

// The continued fraction of I_x(a, b), for x < (a + 1) / (a + b + 2).
double beta_fraction(double a, double b, double x) {
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 - qab * x / qap;
  if (std::fabs(d) < TINY) d = TINY;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m < MAX_ITERATIONS; ++m) {
    const int m2 = 2 * m;
    // Each pass applies two steps of the fraction: this even term, then the odd term below.
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < TINY) d = TINY;
    c = 1.0 + aa / c;
    if (std::fabs(c) < TINY) c = TINY;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < TINY) d = TINY;
    c = 1.0 + aa / c;
    if (std::fabs(c) < TINY) c = TINY;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < EPS) break;
  }
  return h;
}

}  // namespace

double gamma_p(double a, double x) {
  // For example, a = 2 and x = 2.5 is below 3 and takes the series, while x = 4 takes the fraction
  // and returns its complement.
  if (x <= 0) return 0;
  if (x < a + 1.0) return gamma_p_series(a, x);
  return 1.0 - gamma_q_fraction(a, x);
}

double gamma_q(double a, double x) {
  if (x <= 0) return 1;
  if (x < a + 1.0) return 1.0 - gamma_p_series(a, x);
  return gamma_q_fraction(a, x);
}

double beta_inc(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x));
  // Below this point the fraction for I_x(a, b) converges fast; above it, I_x(a, b) = 1 -
  // I_{1-x}(b, a) moves the fraction to the fast side.
  if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
  return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

double chi2_sf(double x, double dof) { return gamma_q(0.5 * dof, 0.5 * x); }

double chi2_two_sided(double x, double dof) {
  return std::min(1.0, 2 * std::min(gamma_p(0.5 * dof, 0.5 * x), gamma_q(0.5 * dof, 0.5 * x)));
}

double chi2_pdf(double x, double dof) {
  if (x <= 0) return dof == 2 ? 0.5 : 0;
  const double k = 0.5 * dof;
  return std::exp((k - 1) * std::log(x) - 0.5 * x - k * std::log(2.0) - std::lgamma(k));
}

double binom_pmf(int64_t k, int64_t n, double p) {
  if (k < 0 || k > n) return 0;
  if (p <= 0) return k == 0 ? 1 : 0;
  if (p >= 1) return k == n ? 1 : 0;
  const double dn = static_cast<double>(n), dk = static_cast<double>(k);
  return std::exp(std::lgamma(dn + 1) - std::lgamma(dk + 1) - std::lgamma(dn - dk + 1) +
                  dk * std::log(p) + (dn - dk) * std::log1p(-p));
}

double binom_cdf(int64_t k, int64_t n, double p) {
  if (k < 0) return 0;
  if (k >= n) return 1;
  if (p <= 0) return 1;
  if (p >= 1) return 0;
  // P(X <= k) = I_{1-p}(n - k, k + 1); k >= n was answered above with 1, so both beta arguments
  // are at least 1.
  return beta_inc(static_cast<double>(n - k), static_cast<double>(k + 1), 1.0 - p);
}

double binom_sf(int64_t k, int64_t n, double p) {
  if (k <= 0) return 1;
  if (k > n) return 0;
  if (p <= 0) return 0;
  if (p >= 1) return 1;
  return beta_inc(static_cast<double>(k), static_cast<double>(n - k + 1), p);
}

double binom_randomized_cdf(int64_t k, int64_t n, double p, double u) {
  // Passing k - 1 makes the first term P(X < k), and u then adds in a share of the point mass.
  return std::clamp(binom_cdf(k - 1, n, p) + u * binom_pmf(k, n, p), 0.0, 1.0);
}

double two_sided(double v) { return std::min(1.0, 2.0 * std::min(v, 1.0 - v)); }

double poisson_pmf(int64_t k, double lambda) {
  if (k < 0) return 0;
  if (lambda <= 0) return k == 0 ? 1 : 0;
  const double dk = static_cast<double>(k);
  return std::exp(-lambda + dk * std::log(lambda) - std::lgamma(dk + 1));
}

// P(X <= k) = Q(k + 1, lambda) and P(X >= k) = P(k, lambda).
double poisson_cdf(int64_t k, double lambda) {
  if (k < 0) return 0;
  return gamma_q(static_cast<double>(k) + 1, lambda);
}

double poisson_sf(int64_t k, double lambda) {
  if (k <= 0) return 1;
  return gamma_p(static_cast<double>(k), lambda);
}

double poisson_two_sided(int64_t k, double lambda, double u) {
  const double at = poisson_pmf(k, lambda);
  // below + above = 1, so the outer min keeps the smaller tail, computed directly; k = 0 gives
  // below = u e^-lambda.
  const double below = poisson_cdf(k - 1, lambda) + u * at;
  const double above = poisson_sf(k + 1, lambda) + (1 - u) * at;
  return std::min(1.0, 2.0 * std::min(below, above));
}

double fisher_statistic(const double* p, int m) {
  double sum = 0;
  // The floor keeps the log finite: a p of 0 contributes -2 ln 1e-300, about 1381.6.
  for (int i = 0; i < m; ++i) sum += -2.0 * std::log(std::max(p[i], 1e-300));
  return sum;
}

double kolmogorov_sf(double lambda) {
  if (lambda <= 0) return 1;
  if (lambda < 1.18) {
    // The theta-function form converges fast for small lambda.
    const double pi = 3.14159265358979323846;
    const double f = -pi * pi / (8 * lambda * lambda);
    double cdf = 0;
    for (int j = 1; j <= 20; ++j) cdf += std::exp(f * (2 * j - 1) * (2 * j - 1));
    return std::clamp(1.0 - std::sqrt(2 * pi) / lambda * cdf, 0.0, 1.0);
  }
  double sum = 0;
  for (int j = 1; j <= 100; ++j) {
    const double term = std::exp(-2.0 * j * j * lambda * lambda);
    // 2 sum (-1)^(j-1) exp(-2 j^2 lambda^2), stopped once a term underflows.
    sum += (j % 2 == 1) ? term : -term;
    if (term < 1e-300) break;
  }
  return std::clamp(2 * sum, 0.0, 1.0);
}

KsResult ks_uniform(std::vector<double> values) {
  KsResult r;
  const size_t n = values.size();
  if (n == 0) return r;
  std::sort(values.begin(), values.end());
  for (size_t i = 0; i < n; ++i) {
    const double v = std::clamp(values[i], 0.0, 1.0);
    // D is the largest gap between the empirical CDF and the value on either side of each step;
    // for example, sorted {0.2, 0.9} gives 0.3, then max(0.1, 0.4), so D = 0.4.
    r.d = std::max(r.d, std::max(static_cast<double>(i + 1) / n - v, v - static_cast<double>(i) / n));
  }
  const double rn = std::sqrt(static_cast<double>(n));
  // With n = 2, the factor is 1.414 + 0.12 + 0.078 = 1.612, so D = 0.4 is tested at lambda of
  // about 0.645.
  r.p = kolmogorov_sf((rn + 0.12 + 0.11 / rn) * r.d);
  return r;
}

double uniform_from_key(uint64_t key) {
  uint64_t z = key + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  // Scaling the top 53 bits by 2^-53 makes the largest result 1 - 2^-53.
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

uint64_t hash_text(const char* text, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ull ^ seed;
  // Each byte is xored in as unsigned before the multiply; the seed only changes the start value.
  for (; *text; ++text) {
    h ^= static_cast<unsigned char>(*text);
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace rngreport
