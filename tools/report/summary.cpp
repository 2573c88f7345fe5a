/*
 * Reduces one file's trial p-values to four second-level p-values: KS uniformity, the count inside
 * the band, and the chances of the smallest and largest values. The smallest of these sets q and
 * the verdict. An empty list returns the default Summary.
 */
#include "tools/report/summary.h"

#include <algorithm>
#include <cmath>

#include "tools/report/stats.h"

namespace rngreport {

Summary summarize(const std::vector<Trial>& trials) {
  Summary s;
  s.trials = static_cast<int>(trials.size());
  if (s.trials == 0) return s;
  std::vector<double> p;
  p.reserve(trials.size());
  for (const Trial& t : trials) {
    p.push_back(t.p);
    s.in_band += t.p >= BAND_LOW && t.p <= BAND_HIGH;
    s.min_p = std::min(s.min_p, t.p);
    s.max_p = std::max(s.max_p, t.p);
  }
  const KsResult ks = ks_uniform(p);
  s.ks_d = ks.d;
  s.ks_p = ks.p;
  const double inside = BAND_HIGH - BAND_LOW;
  s.band_fraction = static_cast<double>(s.in_band) / s.trials;
  s.band_p = std::min(1.0, 2 * std::min(binom_cdf(s.in_band, s.trials, inside),
                                        binom_sf(s.in_band, s.trials, inside)));
  const double n = s.trials;
  // Computes 1 - (1 - min_p)^n through log1p and expm1 so that a tiny min_p keeps its precision.
  s.min_p_level2 = -std::expm1(n * std::log1p(-std::min(s.min_p, 1.0 - 1e-16)));
  // Computes 1 - max_p^n; a max_p of 0 would put log at -inf, so it takes 1 instead.
  s.max_p_level2 = s.max_p <= 0 ? 1 : -std::expm1(n * std::log(s.max_p));
  if (s.max_p >= 1) s.max_p_level2 = 0;
  // The smallest of four p-values, adjusted for having looked at four.
  s.q = sidak(std::min({s.ks_p, s.band_p, s.min_p_level2, s.max_p_level2}), 4);
  s.verdict = verdict_for(s.q);
  return s;
}

}  // namespace rngreport
