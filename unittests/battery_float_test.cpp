// The floating-point test: its statistics against a naive count of each
// word's exponent and mantissa for every word width, fed in blocks of any
// size, and its p-values uniform on a good generator where its deepest
// exponent has just become valid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/battery/tests.h"
#include "tools/battery/tuples.h"
#include "tools/battery/views.h"
#include "tools/report/stats.h"
#include "unittests/battery_module_test_helpers.h"
#include "unittests/splitmix.h"

namespace {

using namespace battery;

std::vector<Result> float_results(int word_bits, const std::vector<uint32_t>& words, bool pieces) {
  return battery_test::module_results(add_float_tests, views_for(word_bits)[0], words, pieces);
}

// The results from the definition: each word's leading zeros e and the
// min(6, W - 1 - e) bits after its leading one; exponents whose every cell
// expects enough words for a chi-square of four exponents' 63 degrees of
// freedom each (tuples.h), their frequencies against 2^-(e+1) (the rest together),
// and the mantissas given the exponent by fours from the deepest exponent.
std::vector<Result> naive_results(int bits, const std::vector<uint32_t>& view) {
  std::vector<uint64_t> values;
  if (bits == 64)
    for (size_t i = 0; i + 1 < view.size(); i += 2) values.push_back(uint64_t{view[i + 1]} << 32 | view[i]);
  else
    for (const uint32_t w : view)
      for (int q = 0; q < 32 / bits; ++q) values.push_back(uint64_t{w} >> (bits * q) & ((uint64_t{1} << bits) - 1));
  auto mantissa_bits = [&](int e) { return std::min(6, bits - 1 - e); };
  std::vector<std::vector<double>> count(64, std::vector<double>(64, 0));
  for (const uint64_t v : values) {
    int e = 0;
    while (e < bits && !(v >> (bits - 1 - e) & 1)) ++e;
    if (e >= bits - 1) {
      ++count[size_t(e)][0];
      continue;
    }
    const int m = mantissa_bits(e);
    ++count[size_t(e)][size_t(v >> (bits - 1 - e - m) & ((uint64_t{1} << m) - 1))];
  }
  const double n = double(values.size());
  int exponents = 0;
  while (exponents < std::min(bits, 31) &&
         n * std::pow(2.0, -(exponents + 1 + mantissa_bits(exponents))) >= chi2_min_expected(4 * 63))
    ++exponents;
  std::vector<Result> out;
  std::vector<double> row(64, 0);
  double chi2 = 0, rest = n;
  for (int e = 0; e < exponents; ++e) {
    for (const double c : count[size_t(e)]) row[size_t(e)] += c;
    const double expected = n * std::pow(2.0, -(e + 1));
    chi2 += std::pow(row[size_t(e)] - expected, 2) / expected;
    rest -= row[size_t(e)];
  }
  chi2 += std::pow(rest - n * std::pow(2.0, -exponents), 2) / (n * std::pow(2.0, -exponents));
  out.push_back({"float", "exponents 0-" + std::to_string(exponents - 1), chi2, rngreport::chi2_two_sided(chi2, exponents)});
  for (int end = exponents; end > 0; end -= 4) {
    const int first = std::max(0, end - 4);
    double x2 = 0, dof = 0;
    for (int e = first; e < end; ++e) {
      const int m = mantissa_bits(e);
      for (int k = 0; k < (1 << m) && m > 0; ++k) {
        const double expected = row[size_t(e)] / double(1 << m);
        x2 += std::pow(count[size_t(e)][size_t(k)] - expected, 2) / expected;
      }
      dof += (1 << m) - 1;
    }
    if (dof > 0)
      out.push_back({"float", "mantissas, exponents " + std::to_string(first) + "-" + std::to_string(end - 1), x2,
                     rngreport::chi2_two_sided(x2, dof)});
  }
  return out;
}

TEST(BatteryFloat, StatisticsEqualANaiveCountOfExponentsAndMantissasForEveryWidth) {
  SplitMix64 g{41};
  for (const int bits : {8, 16, 32, 64}) {
    // Enough words for the exponents counted one by one (from 7 on) to count.
    std::vector<uint32_t> words = g.words(bits == 8 ? 8192 : size_t{1} << 20);
    // Small words now and then, and the extremes.
    for (size_t i = 0; i < words.size(); i += 97) words[i] >>= (g.next32() % 32);
    words[5] = 0;
    words[6] = 1;
    words[7] = 0xffffffffu;
    const std::vector<Result> expected = naive_results(bits, words);
    ASSERT_GE(expected.size(), 3u) << bits;
    for (const bool pieces : {false, true}) {
      const std::vector<Result> got = float_results(bits, words, pieces);
      ASSERT_EQ(got.size(), expected.size()) << bits;
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].params, expected[k].params) << bits;
        EXPECT_NEAR(got[k].statistic, expected[k].statistic, 1e-9 * expected[k].statistic) << bits << " " << got[k].params;
        EXPECT_NEAR(got[k].p, expected[k].p, 1e-12) << bits << " " << got[k].params;
      }
    }
  }
}

TEST(BatteryFloat, PValuesUniformWhereTheDeepestExponentJustCounts) {
  SplitMix64 g{42};
  // 32-bit words: exponent 2's cells just expect enough; 8-bit words: every
  // exponent counts, the last ones with fewer mantissa bits.
  const double least = chi2_min_expected(4 * 63);
  const size_t words32 = size_t(std::ceil(least * 512)), words8 = size_t(std::ceil(least * 256 / 4));
  for (const auto& [bits, words] : {std::pair{32, words32}, std::pair{8, words8}}) {
    std::vector<std::vector<double>> p;
    for (int rep = 0; rep < 200; ++rep) {
      const std::vector<Result> r = float_results(bits, g.words(words), false);
      p.resize(r.size());
      for (size_t k = 0; k < r.size(); ++k) p[k].push_back(r[k].p);
    }
    ASSERT_EQ(p.size(), bits == 32 ? 2u : 3u) << bits;
    for (size_t k = 0; k < p.size(); ++k) EXPECT_GT(rngreport::ks_uniform(p[k]).p, 1e-3) << bits << " result " << k;
  }
}

TEST(BatteryFloat, SmallWordsWithIrregularBitsFailAt2To21Words) {
  // A good stream whose words below 2^25 (one in 128) have the bit after
  // their leading one cleared: no bit position is biased by more than 1/512.
  SplitMix64 g{43};
  std::vector<uint32_t> words = g.words(size_t{1} << 21);
  for (uint32_t& w : words)
    if (w != 0 && w < (1u << 25)) w &= ~(1u << (30 - __builtin_clz(w)));
  EXPECT_LT(battery_test::least_p(float_results(32, words, false)), 1e-12);
}

}  // namespace
