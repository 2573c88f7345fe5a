// The serial, weight and birthday battery tests: their statistics on small
// fixtures against hand counts and naive recomputations, their p-values
// uniform on a good generator, and the 32-bit LCG failing each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "tools/battery/birthday.h"
#include "tools/battery/linear_kernels.h"
#include "tools/battery/serial.h"
#include "tools/battery/tests.h"
#include "tools/battery/views.h"
#include "tools/battery/weight.h"
#include "tools/report/stats.h"
#include "unittests/battery_pieces.h"
#include "unittests/splitmix.h"

namespace {

using namespace battery;

ViewInfo view_named(const char* name) {
  return find_view(name);
}

std::vector<Result> results_of(const TestList& tests) {
  std::vector<Result> out;
  for (const auto& t : tests) t->results(out);
  return out;
}

// ---- Poisson and chi-square tails ------------------------------------------

TEST(BatteryStats, PoissonTailsAndTwoSidedPValues) {
  for (double lambda : {0.5, 4.0, 60.0}) {
    double cdf = 0;
    for (int k = 0; k < 200; ++k) {
      cdf += rngreport::poisson_pmf(k, lambda);
      EXPECT_NEAR(rngreport::poisson_cdf(k, lambda), cdf, 1e-12) << lambda << " " << k;
      EXPECT_NEAR(rngreport::poisson_sf(k + 1, lambda), 1 - cdf, 1e-12) << lambda << " " << k;
    }
  }
  // Tiny tails keep their relative accuracy: P(X >= 50 | 4) and P(X <= 0 | 60).
  const double upper = rngreport::poisson_sf(50, 4.0);
  double direct = 0;
  for (int k = 50; k < 120; ++k) direct += rngreport::poisson_pmf(k, 4.0);
  EXPECT_NEAR(upper / direct, 1.0, 1e-10);
  EXPECT_NEAR(rngreport::poisson_two_sided(0, 60.0, 1.0) / (2 * std::exp(-60.0)), 1.0, 1e-10);
  // Randomized: P(p <= t) = t over the whole distribution of Poisson(3).
  for (double t : {0.05, 0.3, 0.8}) {
    double mass = 0;
    for (int k = 0; k < 60; ++k) {
      // p(k, u) <= t for the u in an interval; p is piecewise linear in u.
      const int steps = 4000;
      int below = 0;
      for (int s = 0; s < steps; ++s) below += rngreport::poisson_two_sided(k, 3.0, (s + 0.5) / steps) <= t;
      mass += rngreport::poisson_pmf(k, 3.0) * below / steps;
    }
    EXPECT_NEAR(mass, t, 1e-3);
  }
  EXPECT_NEAR(rngreport::chi2_two_sided(255, 255), 2 * rngreport::chi2_sf(255, 255), 1e-12);
  EXPECT_NEAR(rngreport::chi2_two_sided(200, 255), 2 * (1 - rngreport::chi2_sf(200, 255)), 1e-12);
  EXPECT_EQ(rngreport::chi2_two_sided(0, 8), 0.0);  // too good to be random
}

// ---- Serial test ---------------------------------------------------------------

// The t-tuples of the symbol sequence counted one by one, newest lowest.
std::vector<uint64_t> naive_tuples(const std::vector<uint32_t>& symbols, int bits) {
  const int t = 16 / bits;
  std::vector<uint64_t> counts(size_t{1} << 16, 0);
  for (size_t i = size_t(t) - 1; i < symbols.size(); ++i) {
    uint32_t cell = 0;
    for (int j = t - 1; j >= 0; --j) cell = (cell << bits) | symbols[i - size_t(j)];
    ++counts[cell];
  }
  return counts;
}

TEST(BatterySerial, TuplesEqualTheSymbolsCountedOneByOne) {
  SplitMix64 g{42};
  const std::vector<uint32_t> words = g.words(3001);
  struct Case {
    int source;  // 0: top nibbles, else the packed symbols' bits
    int word_bits;
  } cases[] = {{0, 32}, {0, 8}, {0, 16}, {0, 64}, {4, 32}, {8, 32}};
  for (const Case k : cases) {
    auto c = std::make_unique<TupleCounts>();
    c->symbol_bits = k.source == 8 ? 8 : 4;
    std::vector<uint32_t> symbols;
    for (size_t i = 0; i < words.size(); ++i) {
      const uint32_t w = words[i];
      if (k.source == 0) {  // the top nibble of every W-bit word
        if (k.word_bits == 64) {
          if (i % 2 == 1) symbols.push_back(w >> 28);
        } else {
          for (int q = 0; q < 32 / k.word_bits; ++q) symbols.push_back((w >> (k.word_bits * q + k.word_bits - 4)) & 15);
        }
      } else {
        for (int q = 0; q < 32 / k.source; ++q) symbols.push_back((w >> (k.source * q)) & ((1u << k.source) - 1));
      }
    }
    feed_in_pieces(words, [&](std::span<const uint32_t> w) {
      if (k.source == 0) serial_count_top_nibbles(*c, w, k.word_bits);
      else if (k.source == 4) serial_count_packed<4>(*c, w);
      else serial_count_packed<8>(*c, w);
    });
    ASSERT_EQ(c->symbols, symbols.size());
    EXPECT_EQ(serial_tuples(*c), naive_tuples(symbols, c->symbol_bits)) << k.source << " " << k.word_bits;
  }
}

TEST(BatterySerial, ConstantAndSpilledStreamsByHand) {
  // Bytes all 7, n = 1000: every pair is 7 7. The pairs end at the n - 1
  // symbols from the second on, and every length counts those: X_1 = 255
  // (n - 1), and X_2 = 255 (n - 1) too, the one prefix seen n - 1 times.
  auto b = std::make_unique<TupleCounts>();
  b->symbol_bits = 8;
  const std::vector<uint32_t> sevens(250, 0x07070707u);
  serial_count_packed<8>(*b, sevens);
  std::vector<TupleStatistic> s = serial_statistics(*b);
  EXPECT_NEAR(s[0].chi2, 255.0 * 999, 1e-6);
  EXPECT_NEAR(s[1].chi2, 255.0 * 999, 1e-6);
  EXPECT_EQ(s[1].dof, 65280);
  // Counts spilled into 64-bit cells before they could wrap add to the rest.
  std::vector<uint64_t> spilled(SERIAL_CELLS, 0);
  spilled[0x0707] = 3 * (uint64_t{1} << 32);
  b->symbols += spilled[0x0707];
  s = serial_statistics(*b, spilled.data());
  EXPECT_NEAR(s[1].chi2 / (255.0 * double(b->symbols - 1)), 1.0, 1e-12);
}

TEST(BatterySerial, PValuesUniformOnAGoodGenerator) {
  // At the least length reported (5 tuples expected per cell), where the
  // chi-square limit is least accurate.
  SplitMix64 g{7};
  for (const char* view : {"all32", "low1/32", "low8/32"}) {
    std::map<std::string, std::vector<double>> p;
    for (int rep = 0; rep < 120; ++rep) {
      TestList tests;
      add_serial_tests(view_named(view), tests);
      const ViewInfo info = view_named(view);
      // Words per replicate: 5 * 65536 tuples, at the sampling stride.
      const size_t per_word = info.whole_words() ? 1 : info.field_bits == 8 ? 4 : 8;
      const size_t n = (5 * 65536 + 8) / per_word * serial_stride(info);
      tests[0]->consume(g.words(n));
      const auto r = results_of(tests);
      ASSERT_EQ(r.size(), info.field_bits == 8 ? 2u : 4u) << view;
      for (const Result& x : r) p[x.params].push_back(x.p);
    }
    for (const auto& [params, ps] : p) EXPECT_GT(rngreport::ks_uniform(ps).p, 1e-3) << view << " " << params;
  }
}

// ---- Weight test -----------------------------------------------------------------

TEST(BatteryWeight, LagSumsEqualANaiveSumOfProducts) {
  SplitMix64 g{3};
  std::vector<uint32_t> words = g.words(9000);
  words[17] = 0xffffffffu;  // weights of the extremes
  words[18] = 0;
  // Both builds of the loop (the battery runs the AVX2 one where it can).
  using Count = void (*)(WeightSums&, std::span<const uint32_t>);
  for (const Count count : {Count{weight_count_baseline}, Count{weight_count_avx2}}) {
    if (count == weight_count_avx2 && !cpu_has_avx2()) continue;
    WeightSums s;
    feed_in_pieces(words, [&](std::span<const uint32_t> w) { count(s, w); });
    ASSERT_EQ(s.words, words.size());
    for (int j = 1; j <= WEIGHT_LAGS; ++j) {
      int64_t naive = 0;
      for (size_t i = j; i < words.size(); ++i)
        naive += (std::popcount(words[i]) - 16) * (std::popcount(words[i - j]) - 16);
      EXPECT_EQ(s.lag_sum[j], naive) << j << (count == weight_count_avx2 ? " avx2" : " baseline");
    }
  }
  // All ones and all zeros alternating: S_j = (n - j) 256 (-1)^j.
  WeightSums a;
  std::vector<uint32_t> alternating(100);
  for (size_t i = 0; i < alternating.size(); i += 2) alternating[i] = 0xffffffffu;
  weight_count(a, alternating);
  for (int j = 1; j <= WEIGHT_LAGS; ++j) EXPECT_EQ(a.lag_sum[j], (100 - j) * 256 * (j % 2 ? -1 : 1));
  const WeightStatistic st = weight_statistic(a);
  double chi = 0;
  for (int j = 1; j <= WEIGHT_LAGS; ++j) chi += 256.0 * 256 * (100 - j) / 64;
  EXPECT_NEAR(st.chi_square, chi, 1e-6);
}

TEST(BatteryWeight, PValuesUniformOnAGoodGenerator) {
  SplitMix64 g{11};
  std::vector<double> chi, sum;
  for (int rep = 0; rep < 300; ++rep) {
    TestList tests;
    add_weight_tests(view_named("all32"), tests);
    tests[0]->consume(g.words(size_t{1} << 16));  // the whole words read one block of 4096 in two
    const auto r = results_of(tests);
    ASSERT_EQ(r.size(), 2u);
    chi.push_back(r[0].p);
    sum.push_back(r[1].p);
  }
  EXPECT_GT(rngreport::ks_uniform(chi).p, 1e-3);
  EXPECT_GT(rngreport::ks_uniform(sum).p, 1e-3);
}

// ---- Birthday spacings -------------------------------------------------------------

TEST(BatteryBirthday, RepeatedSpacingsByHand) {
  const struct {
    std::vector<uint32_t> birthdays;
    uint32_t repeated;
  } cases[] = {
      {{30, 0, 45, 10, 20}, 2},                 // spacings 10 10 10 15
      {{5, 100, 5, 5}, 1},                      // 0 0 95: equal birthdays
      {{0xffffffffu, 0, 0x80000000u}, 0},       // 2^31 and 2^31 - 1
      {{7, 1, 4, 13, 10, 16, 0xfffffff0u}, 4},  // 3 3 3 3 3 and a long one
      {{1u << 24, 0, 3u << 24, 2u << 24}, 2},   // 2^24 three times: three passes
      {{0x00fffffeu, 0, 0x007fffffu}, 1},       // 2^23 - 1 twice: two passes
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> b = c.birthdays, scratch(b.size());
    EXPECT_EQ(repeated_spacings(b.data(), scratch.data(), b.size()), c.repeated) << c.birthdays[0];
  }
  SplitMix64 g{5};
  std::vector<uint32_t> words = g.words(5000), scratch(5000);
  for (size_t i = 0; i < 500; ++i) words[i * 7] = words[i];  // ties
  std::vector<uint32_t> sorted = words;
  std::sort(sorted.begin(), sorted.end());
  const uint32_t* result = radix_sort32(words.data(), scratch.data(), words.size());
  EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), result));
}

TEST(BatteryBirthday, MeanCloseToTheClassicalOneAndPValuesUniform) {
  const double classical = 4096.0 * 4096 * 4096 / (4 * BIRTHDAY_DAYS);
  const double mean = birthday_mean(double(BIRTHDAY_M), BIRTHDAY_DAYS);
  EXPECT_NEAR(mean / classical, 1 - 3.0 / 4096 - 2.0 * 4096 * 4096 / (9 * BIRTHDAY_DAYS), 1e-5);
  // 200 runs of 16 samples on low1/128 (every block a sample): Poisson(16 mean).
  SplitMix64 g{13};
  std::vector<double> p;
  double total = 0;
  for (int rep = 0; rep < 200; ++rep) {
    TestList tests;
    add_birthday_tests(view_named("low1/128"), tests);
    tests[0]->consume(g.words(16 * BIRTHDAY_M));
    const auto r = results_of(tests);
    ASSERT_EQ(r.size(), 1u);
    p.push_back(r[0].p);
    total += r[0].statistic;
  }
  EXPECT_GT(rngreport::ks_uniform(p).p, 1e-3);
  const double expected = 200 * 16 * mean;
  EXPECT_LT(std::fabs(total - expected), 4 * std::sqrt(expected));
}

// ---- Positive control: the 32-bit LCG fails each module at 2^20 words ---------------

TEST(BatteryTuples, LcgFailsEveryModuleAt2To20Words) {
  constexpr size_t WORDS = size_t{1} << 20;
  std::vector<uint32_t> source(WORDS), packed(WORDS);
  uint32_t x = 1;
  for (uint32_t& w : source) w = x = 1664525u * x + 1013904223u;
  double worst[3] = {1, 1, 1};
  for (const ViewInfo& view : views_for(32)) {
    TestList tests[3];
    add_serial_tests(view, tests[0]);
    add_weight_tests(view, tests[1]);
    add_birthday_tests(view, tests[2]);
    pack_view(view, source.data(), WORDS, packed.data());
    const std::span<const uint32_t> words(packed.data(), view_words(view, WORDS));
    for (int m = 0; m < 3; ++m) {
      for (auto& t : tests[m]) t->consume(words);
      for (const Result& r : results_of(tests[m])) worst[m] = std::min(worst[m], r.p);
    }
  }
  for (int m = 0; m < 3; ++m) EXPECT_LT(worst[m], 1e-12) << m;
}

}  // namespace
