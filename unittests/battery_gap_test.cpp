// The gap test: bins, the reference covariance against its defining
// properties and against simulation, uniform p-values on a good generator,
// and the defect it exists for (the lowest bit of Rb5u).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "generators/rb5u.h"
#include "tools/battery/gap.h"
#include "tools/battery/tests.h"
#include "tools/battery/views.h"
#include "tools/report/stats.h"
#include "unittests/splitmix.h"

namespace {

using namespace battery;

std::vector<Result> run_gap(const ViewInfo& view, const std::vector<uint32_t>& words, size_t block) {
  TestList tests;
  add_gap_tests(view, tests);
  for (size_t i = 0; i < words.size(); i += block) {
    const size_t n = std::min(block, words.size() - i);
    for (auto& t : tests) t->consume({words.data() + i, n});
  }
  std::vector<Result> out;
  for (auto& t : tests) t->results(out);
  return out;
}

TEST(BatteryGap, BinsAreLogarithmicBetweenTheOpenEnds) {
  struct Case {
    uint32_t gap;
    int bits, bin;
  } cases[] = {{1, 16, 0},      {1023, 16, 0},      {1024, 16, 1}, {2047, 16, 1},
               {2048, 16, 2},   {(1u << 18) - 1, 16, 8}, {1u << 18, 16, 9}, {0xffffffffu, 16, 9},
               {3, 8, 0},       {4, 8, 1},          {1023, 8, 8}, {1024, 8, 9}};
  for (const Case& c : cases) EXPECT_EQ(gap_bin(c.gap, c.bits), c.bin) << c.gap << " " << c.bits;
}

TEST(BatteryGap, ReferenceIsADistributionAndCountsAddUp) {
  for (int bits : {8, 16}) {
    const GapReference& r = gap_reference(bits);
    double total = 0;
    for (double p : r.prob) total += p;
    EXPECT_NEAR(total, 1.0, 1e-12);
    // Every counted symbol lands in exactly one bin, so each row of the
    // covariance adds up to zero: a check of the whole derivation.
    for (int b = 0; b < GAP_BINS; ++b) {
      double row = 0;
      for (int c = 0; c < GAP_BINS; ++c) {
        row += r.cov[b][c];
        EXPECT_NEAR(r.cov[b][c], r.cov[c][b], 1e-15);
      }
      EXPECT_NEAR(row, 0.0, 1e-12) << bits << "-bit symbols, bin " << b;
    }
  }
}

// The covariance of the bin counts, simulated with 8-bit symbols, against
// the derived one; the multinomial covariance would miss the last bins' by
// up to 40%.
TEST(BatteryGap, CovarianceMatchesSimulation) {
  constexpr int BITS = 8, RUNS = 3000;
  constexpr uint32_t BURN_IN = 1u << (BITS + 2), COUNTED = 1u << 13;
  const GapReference& r = gap_reference(BITS);
  SplitMix64 g{42};
  std::vector<double> sum(GAP_BINS), sum2(GAP_BINS * GAP_BINS);
  for (int run = 0; run < RUNS; ++run) {
    uint32_t last[1 << BITS] = {};
    uint64_t counts[GAP_BINS] = {};
    for (uint32_t t = BURN_IN; t < 2 * BURN_IN + COUNTED; ++t) {
      const uint32_t v = static_cast<uint32_t>(g.next() >> 56);
      if (t >= 2 * BURN_IN) counts[gap_bin(t - last[v], BITS)]++;
      last[v] = t;
    }
    for (int b = 0; b < GAP_BINS; ++b) {
      sum[b] += counts[b];
      for (int c = 0; c < GAP_BINS; ++c) sum2[b * GAP_BINS + c] += double(counts[b]) * counts[c];
    }
  }
  for (int b = 0; b < GAP_BINS; ++b) {
    EXPECT_NEAR(sum[b] / RUNS / COUNTED, r.prob[b], 4 * std::sqrt(r.prob[b] / RUNS / COUNTED));
    for (int c = 0; c < GAP_BINS; ++c) {
      const double cov = (sum2[b * GAP_BINS + c] / RUNS - sum[b] / RUNS * sum[c] / RUNS) / COUNTED;
      const double scale = std::sqrt(r.cov[b][b] * r.cov[c][c]);
      // Standard error of a simulated covariance: about scale * sqrt(2 / RUNS).
      EXPECT_NEAR(cov, r.cov[b][c], 5 * scale * std::sqrt(2.0 / RUNS)) << "bins " << b << ", " << c;
    }
  }
}

TEST(BatteryGap, PValuesAreUniformOnAGoodGenerator) {
  // At the least length reported: 2^18 symbols to fill the table, 2^15
  // counted. 400 runs: the whitened direction of the gaps' near-constraint,
  // which this test once kept, showed there with a median p of 0.2.
  const ViewInfo view = find_view("low1/32");  // read whole: the random words stand for its view words
  SplitMix64 g{7};
  std::vector<uint32_t> words(((1 << 18) + (1 << 15)) / 2);
  std::vector<double> p;
  for (int run = 0; run < 400; ++run) {
    g.fill(words);
    const std::vector<Result> out = run_gap(view, words, 5000);
    ASSERT_EQ(out.size(), 1u);
    p.push_back(out[0].p);
  }
  EXPECT_GT(rngreport::ks_uniform(p).p, 1e-3);
}

TEST(BatteryGap, NothingBeforeEnoughSymbols) {
  std::vector<uint32_t> words(1 << 12, 0x12345678);
  EXPECT_TRUE(run_gap(find_view("all32"), words, 1 << 12).empty());
}

// Rb5u's lowest bit: the low1 view of 2^24 words fails the gap test, while
// a good generator's low1 view of the same length does not.
TEST(BatteryGap, CatchesTheLowestBitOfRb5u) {
  constexpr size_t WORDS = size_t{1} << 24;
  const ViewInfo low1 = find_view("low1/32");
  std::vector<uint32_t> source(WORDS), view(view_words(low1, WORDS));
  uint32_t s0 = 1, s1 = 1;
  Rb5u::seed(s0, s1);
  {
    Rb5u::Cursor draw;
    for (uint32_t& w : source) w = draw.next32();
  }
  pack_view(low1, source.data(), WORDS, view.data());
  const std::vector<Result> bad = run_gap(low1, view, 1 << 11);
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_LT(bad[0].p, 1e-12) << bad[0].statistic;

  SplitMix64 g{3};
  g.fill(source);
  pack_view(low1, source.data(), WORDS, view.data());
  const std::vector<Result> good = run_gap(low1, view, 1 << 11);
  ASSERT_EQ(good.size(), 1u);
  EXPECT_GT(good[0].p, 1e-6) << good[0].statistic;
}

}  // namespace
