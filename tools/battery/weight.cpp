// The Hamming-weight dependency test on every view: the lagged products of
// centred word weights, lags 1..8, as a chi-square of the eight standardized
// lag sums and as one normal sum over all lags.
#include "tools/battery/weight.h"

#include <cmath>
#include <memory>

#include "tools/battery/linear_kernels.h"
#include "tools/battery/tests.h"
#include "tools/report/stats.h"

namespace battery {

WeightStatistic weight_statistic(const WeightSums& s) {
  WeightStatistic r;
  double all_sum = 0, all_products = 0;
  for (int j = 1; j <= WEIGHT_LAGS; ++j) {
    const double products = s.words > uint64_t(j) ? double(s.words - j) : 0;
    if (products == 0) continue;
    const double z = double(s.lag_sum[j]) / (8 * std::sqrt(products));
    r.chi_square += z * z;
    all_sum += double(s.lag_sum[j]);
    all_products += products;
  }
  if (all_products > 0) r.z_all = all_sum / (8 * std::sqrt(all_products));
  return r;
}

void weight_count_baseline(WeightSums& s, std::span<const uint32_t> words) { weight_count(s, words); }
__attribute__((target("avx2"))) void weight_count_avx2(WeightSums& s, std::span<const uint32_t> words) {
  weight_count(s, words);
}

namespace {

// Below this many words the normal limit is not yet trusted.
constexpr uint64_t WEIGHT_MIN_WORDS = uint64_t{1} << 15;

class WeightTest final : public Test {
 public:
  explicit WeightTest(uint32_t stride) { sampler_.stride = stride; }

  void consume(std::span<const uint32_t> words) override {
    sampler_.each(words, [this](std::span<const uint32_t> w) {
      avx2_ ? weight_count_avx2(sums_, w) : weight_count_baseline(sums_, w);
    });
  }

  void results(std::vector<Result>& out) const override {
    if (sums_.words < WEIGHT_MIN_WORDS) return;
    const WeightStatistic s = weight_statistic(sums_);
    out.push_back({"weight", "lags 1-8", s.chi_square,
                   rngreport::chi2_two_sided(s.chi_square, WEIGHT_LAGS)});
    out.push_back({"weight", "lags 1-8 sum", s.z_all, std::erfc(std::fabs(s.z_all) / std::sqrt(2.0))});
  }

 private:
  BlockSampler sampler_;
  WeightSums sums_;
  bool avx2_ = cpu_has_avx2();
};

}  // namespace

// The whole words only: in a bit view a word's weight is the ones of a field
// over 32 / b words, whose dependence at the lags of successive blocks the
// bit-count test sees.
void add_weight_tests(const ViewInfo& view, TestList& tests) {
  if (!view.whole_words()) return;
  tests.push_back(std::make_unique<WeightTest>(weight_stride(view)));
}

}  // namespace battery
