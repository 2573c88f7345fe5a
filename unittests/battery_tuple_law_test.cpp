// The statistics of overlapping tuples of symbols with known, unequal
// probabilities: a hand count, their p-values uniform on an ideal stream for
// every tuple length, their power on a stream with one dependence, and the
// narrow counts' flush.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/battery/tuples.h"
#include "tools/report/stats.h"
#include "unittests/splitmix.h"

namespace {

using namespace battery;

// Counts the t-tuples of a symbol stream, newest symbol lowest.
std::vector<uint64_t> count_tuples(const std::vector<int>& symbols, int d, int t) {
  std::vector<uint64_t> counts(tuple_cells(d, t), 0);
  for (size_t i = size_t(t) - 1; i < symbols.size(); ++i) {
    size_t cell = 0;
    for (int j = t - 1; j >= 0; --j) cell = cell * size_t(d) + size_t(symbols[i - size_t(j)]);
    ++counts[cell];
  }
  return counts;
}

TEST(BatteryTupleLaw, HandCountOfPairs) {
  // 0 0 1 1 0 1: pairs (older, newer) 00, 01, 11, 10, 01.
  const std::vector<uint64_t> counts = count_tuples({0, 0, 1, 1, 0, 1}, 2, 2);
  EXPECT_EQ(counts, (std::vector<uint64_t>{1, 2, 1, 1}));  // cell = older * 2 + newer
  const double p[2] = {0.25, 0.75};
  const std::vector<TupleStatistic> s = tuple_statistics(counts.data(), 2, 2, p, {1, 2});
  // X_1: the newest symbols 0 1 1 0 1 against 5 * (1/4, 3/4).
  EXPECT_NEAR(s[0].chi2, std::pow(2 - 1.25, 2) / 1.25 + std::pow(3 - 3.75, 2) / 3.75, 1e-12);
  EXPECT_EQ(s[0].dof, 1);
  // X_2: after a 0 (00, 01: 1 and 2 of 3), after a 1 (10, 11: 1 and 1 of 2).
  const double after0 = std::pow(1 - 0.75, 2) / 0.75 + std::pow(2 - 2.25, 2) / 2.25;
  const double after1 = std::pow(1 - 0.5, 2) / 0.5 + std::pow(1 - 1.5, 2) / 1.5;
  EXPECT_NEAR(s[1].chi2, after0 + after1, 1e-12);
  EXPECT_EQ(s[1].dof, 2);
  EXPECT_FALSE(s[1].valid);  // far too few tuples
}

// Symbols 0, 1, 2 with the probabilities of a byte's weight below, at and
// above 4: 93, 70 and 93 in 256.
int weight_class(uint32_t byte) {
  const int w = __builtin_popcount(byte);
  return w < 4 ? 0 : w == 4 ? 1 : 2;
}

TEST(BatteryTupleLaw, PValuesUniformOnAnIdealStreamForEveryLength) {
  const double p[3] = {93 / 256.0, 70 / 256.0, 93 / 256.0};
  constexpr int T = 5;
  // The rarest 5-tuple cell just valid: (70/256)^5 n >= chi2_min_expected(2 3^4).
  const size_t n = size_t(chi2_min_expected(2 * 81) / std::pow(70 / 256.0, 5)) + T;
  SplitMix64 g{3};
  std::vector<std::vector<double>> ps(T);
  for (int rep = 0; rep < 200; ++rep) {
    std::vector<int> symbols(n);
    for (int& s : symbols) s = weight_class(g.next32() & 0xff);
    const std::vector<uint64_t> counts = count_tuples(symbols, 3, T);
    for (const TupleStatistic& s : tuple_statistics(counts.data(), 3, T, p, {1, 2, 3, 4, 5})) {
      EXPECT_TRUE(s.valid);
      ps[size_t(s.length) - 1].push_back(s.p);
    }
  }
  for (int s = 0; s < T; ++s) EXPECT_GT(rngreport::ks_uniform(ps[size_t(s)]).p, 1e-3) << "length " << s + 1;
}

TEST(BatteryTupleLaw, ADependenceOnTheThirdSymbolBackShowsFromLengthFour) {
  // Symbol i repeats symbol i - 3 one time in eight: the frequencies and the
  // pairs and triples stay ideal, the 4-tuples do not.
  const double p[3] = {93 / 256.0, 70 / 256.0, 93 / 256.0};
  SplitMix64 g{4};
  std::vector<int> symbols(200000);
  for (size_t i = 0; i < symbols.size(); ++i) {
    const uint32_t r = g.next32();
    symbols[i] = i >= 3 && (r >> 29) == 0 ? symbols[i - 3] : weight_class(r & 0xff);
  }
  const std::vector<uint64_t> counts = count_tuples(symbols, 3, 4);
  const std::vector<TupleStatistic> s = tuple_statistics(counts.data(), 3, 4, p, {1, 2, 3, 4});
  EXPECT_GT(s[0].p, 1e-4);
  EXPECT_GT(s[1].p, 1e-4);
  EXPECT_GT(s[2].p, 1e-4);
  EXPECT_LT(s[3].p, 1e-12);
}

TEST(BatteryTupleLaw, NarrowCountsKeepEveryIncrement) {
  NarrowCounts c(4);
  for (int i = 0; i < 200000; ++i) {
    c.reserve(1);
    ++c.cells()[i % 3 == 0 ? 0 : 1];
  }
  const std::vector<uint64_t> t = c.totals();
  EXPECT_EQ(t, (std::vector<uint64_t>{66667, 133333, 0, 0}));
}

}  // namespace
