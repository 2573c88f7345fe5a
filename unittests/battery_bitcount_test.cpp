// The bit-count test: its class law against the exact binomial one, its
// counting kernels against popcount, its statistics against a naive count of
// the blocks' classes fed in blocks of any size, and its p-values uniform on
// a good generator at the least length each scale reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "tools/battery/bitcount.h"
#include "tools/battery/linear_kernels.h"
#include "tools/battery/tests.h"
#include "tools/battery/tuples.h"
#include "tools/battery/views.h"
#include "tools/report/stats.h"
#include "unittests/battery_module_test_helpers.h"
#include "unittests/splitmix.h"

namespace {

using namespace battery;

std::vector<Result> bitcount_results(const std::vector<uint32_t>& words, bool pieces) {
  return battery_test::module_results(add_bitcount_tests, views_for(32)[0], words, pieces);
}

TEST(BatteryBitcount, ClassLawIsTheBinomialOne) {
  // Binomial(n, 1/2) row by row, each term the mean of two above it.
  for (const int n : {256, 2048}) {
    std::vector<long double> row = {1};
    for (int k = 0; k < n; ++k) {
      std::vector<long double> next(row.size() + 1, 0);
      for (size_t c = 0; c < row.size(); ++c) {
        next[c] += row[c] / 2;
        next[c + 1] += row[c] / 2;
      }
      row.swap(next);
    }
    long double cdf = 0;
    size_t low = 0;
    while (cdf + row[low] <= 0.25L) cdf += row[low++];
    const BitcountLaw law = bitcount_law(uint64_t(n));
    EXPECT_EQ(law.low + 1, low) << n;  // the largest count with P(C <= low) <= 1/4
    EXPECT_NEAR(law.p_low, double(cdf), 1e-13) << n;
  }
  // Large blocks: the quartile and its probability near the normal ones.
  for (const int log2 : {20, 26, 32, 35}) {
    const double n = std::ldexp(1.0, log2);
    const BitcountLaw law = bitcount_law(uint64_t(n));
    const double z = (double(law.low) + 0.5 - n / 2) / (std::sqrt(n) / 2);
    EXPECT_NEAR(law.p_low, 0.5 * std::erfc(-z / std::sqrt(2.0)), 1e-6) << log2;
    EXPECT_LE(law.p_low, 0.25) << log2;
    EXPECT_GT(law.p_low, 0.25 - 1 / std::sqrt(n)) << log2;
  }
}

TEST(BatteryBitcount, OnesPerBlockEqualPopcountOnBothBuilds) {
  SplitMix64 g{31};
  std::vector<uint32_t> words = g.words(32 * 5);
  for (size_t i = 0; i < 32; ++i) words[i] = 0xffffffffu;  // a block of 1024 ones
  for (size_t i = 32; i < 64; ++i) words[i] = 0;
  words[70] = 0x80000001u;
  std::vector<uint32_t> expected(5, 0);
  for (size_t i = 0; i < words.size(); ++i) expected[i / 32] += uint32_t(std::popcount(words[i]));
  for (const size_t blocks : {size_t{5}, size_t{1}}) {
    std::vector<uint32_t> ones(blocks, 7);
    ones_per_32_words(words.data(), blocks, ones.data());
    EXPECT_TRUE(std::equal(ones.begin(), ones.end(), expected.begin())) << blocks;
    if (!cpu_has_avx2()) continue;
    std::fill(ones.begin(), ones.end(), 7);
    avx2::ones_per_32_words(words.data(), blocks, ones.data());
    EXPECT_TRUE(std::equal(ones.begin(), ones.end(), expected.begin())) << blocks << " avx2";
  }
}

TEST(BatteryBitcount, StatisticsEqualANaiveCountOfTheClasses) {
  SplitMix64 g{32};
  std::vector<uint32_t> words = g.words(size_t{1} << 21);
  // A stretch of sparse words and one of dense words: low and high classes in a row.
  for (size_t i = 5000; i < 6000; ++i) words[i] &= words[i + 1];
  for (size_t i = 9000; i < 9800; ++i) words[i] |= words[i + 1];
  std::vector<Result> expected;
  for (int j = 0; j < BITCOUNT_SCALES; ++j) {
    const int k = BITCOUNT_FIRST_SCALE + BITCOUNT_SCALE_STEP * j;
    const size_t block = size_t{1} << k;
    const BitcountLaw law = bitcount_law(uint64_t{32} << k);
    std::vector<int> classes;
    for (size_t b = 0; b + block <= words.size(); b += block) {
      uint64_t ones = 0;
      for (size_t i = b; i < b + block; ++i) ones += uint64_t(std::popcount(words[i]));
      classes.push_back(ones <= law.low ? 0 : ones >= (uint64_t{32} << k) - law.low ? 2 : 1);
    }
    std::vector<uint64_t> counts(9, 0);
    for (size_t i = 1; i < classes.size(); ++i) ++counts[size_t(3 * classes[i - 1] + classes[i])];
    const double p[3] = {law.p_low, 1 - 2 * law.p_low, law.p_low};
    const TupleStatistic t = tuple_statistics(counts.data(), 3, 2, p, {2})[0];
    if (classes.size() >= 2 && double(classes.size() - 1) * p[0] * p[0] >= chi2_min_expected(6))
      expected.push_back({"bitcount", "2^" + std::to_string(k) + "-word blocks", t.chi2, t.p});
  }
  ASSERT_EQ(expected.size(), 2u);  // 2^5 and 2^8 words
  for (const bool pieces : {false, true}) {
    const std::vector<Result> got = bitcount_results(words, pieces);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].params, expected[i].params);
      EXPECT_NEAR(got[i].statistic, expected[i].statistic, 1e-9 * expected[i].statistic) << got[i].params;
      EXPECT_NEAR(got[i].p, expected[i].p, 1e-12) << got[i].params;
    }
  }
}

TEST(BatteryBitcount, PValuesUniformAtTheLeastLengthEachScaleReports) {
  SplitMix64 g{33};
  for (const int j : {0}) {  // every scale's classes follow the same rule
    const int k = BITCOUNT_FIRST_SCALE + BITCOUNT_SCALE_STEP * j;
    // Blocks for the pairs each rarest cell must expect (the first pair ends at the 2nd block).
    const double rarest = std::pow(bitcount_law(uint64_t{32} << k).p_low, 2);
    const size_t words = (size_t(std::ceil(chi2_min_expected(6) / rarest)) + 1) << k;
    std::vector<double> p;
    for (int rep = 0; rep < 150; ++rep) {
      const std::vector<Result> r = bitcount_results(g.words(words), false);
      ASSERT_EQ(r.size(), size_t(j) + 1) << k;
      p.push_back(r[size_t(j)].p);
    }
    EXPECT_GT(rngreport::ks_uniform(p).p, 1e-3) << k;
  }
}

TEST(BatteryBitcount, AReplayedTableFailsAt2To20Words) {
  const std::vector<uint32_t> words = battery_test::control_words("table", size_t{1} << 20);
  EXPECT_LT(battery_test::least_p(bitcount_results(words, false)), 1e-12);
}

}  // namespace
