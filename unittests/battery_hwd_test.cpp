// The Hamming-weight dependency test: its counts against a naive count for
// every word width, the baseline and AVX2 loops against each other, the
// transform on tables made by hand, its p-values uniform on a good generator
// at the least length it reports, and dependences found at their lag.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/battery/hwd.h"
#include "tools/battery/linear_kernels.h"
#include "tools/battery/tests.h"
#include "tools/battery/views.h"
#include "tools/report/stats.h"
#include "unittests/battery_module_test_helpers.h"
#include "unittests/splitmix.h"

namespace {

using namespace battery;

// The weights of the units of `unit_bits` of a stream of 32-bit words, in
// stream order (a 64-bit word's low half first, a 16-bit or 8-bit unit's
// lowest first).
std::vector<int> unit_weights(const std::vector<uint32_t>& words, int unit_bits) {
  std::vector<int> w;
  if (unit_bits == 64) {
    for (size_t i = 0; i + 1 < words.size(); i += 2) w.push_back(std::popcount(words[i]) + std::popcount(words[i + 1]));
    return w;
  }
  const uint32_t mask = unit_bits == 32 ? ~0u : (1u << unit_bits) - 1;
  for (const uint32_t x : words)
    for (int k = 0; k < 32 / unit_bits; ++k) w.push_back(std::popcount((x >> (unit_bits * k)) & mask));
  return w;
}

// The cells counted by definition: unit i from the K-th on, its context the
// classes of the K units before, the newest in the lowest digit.
std::vector<uint64_t> naive_cells(const HwdUnit& u, const std::vector<int>& weights) {
  std::vector<uint64_t> cells(u.cells(), 0);
  auto cls = [&](int h) { return h < u.bits / 2 - u.delta ? 0 : h > u.bits / 2 + u.delta ? 2 : 1; };
  for (size_t i = size_t(u.context); i < weights.size(); ++i) {
    size_t context = 0;
    for (int j = u.context; j >= 1; --j) context = 3 * context + size_t(cls(weights[i - size_t(j)]));
    ++cells[context * size_t(u.bits + 1) + size_t(weights[i])];
  }
  return cells;
}

TEST(BatteryHwd, MiddleBandAndClassProbabilitiesFollowTheBinomialLaw) {
  const struct {
    int bits, delta;
    double middle;
  } cases[] = {
      {8, 0, 70 / 256.0},                              // P(h = 4)
      {16, 0, 12870 / 65536.0},                        // P(h = 8)
      {32, 1, (601080390 + 2 * 565722720) / 4294967296.0},  // P(15 <= h <= 17)
      {64, 1, 0.2920192458652360},                     // P(31 <= h <= 33)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hwd_delta(c.bits), c.delta) << c.bits;
    const HwdUnit u = hwd_unit(c.bits, 3);
    EXPECT_NEAR(u.p[1], c.middle, 1e-14) << c.bits;
    EXPECT_NEAR(u.p[0], u.p[2], 1e-15) << c.bits;
    EXPECT_NEAR(u.p[0] + u.p[1] + u.p[2], 1.0, 1e-15) << c.bits;
  }
}

TEST(BatteryHwd, CountsEqualANaiveCountForEveryWordWidth) {
  // 70,000 stream words: the byte table's 16-bit cells are made room for
  // several times. Weights 0 and 32 at the start, in the context.
  SplitMix64 g{21};
  std::vector<uint32_t> words = g.words(70000);
  words[3] = 0;
  words[4] = 0xffffffffu;
  for (const int width : {8, 16, 32, 64}) {
    const bool bytes_only = width == 8;
    HwdCounts bytes(hwd_unit(8, HWD_BYTE_CONTEXT));
    auto wide = std::make_unique<HwdCounts>(hwd_unit(bytes_only ? 16 : width, HWD_WORD_CONTEXT));
    auto scratch = std::make_unique<HwdScratch>();
    // Pieces of 1, 3, 7, ... view words: 64-bit words cut in the middle.
    size_t i = 0;
    for (size_t piece = 1; i < words.size(); piece = piece * 2 + 1) {
      const size_t n = std::min(piece % 5001 + 1, words.size() - i);
      const std::span<const uint32_t> w(words.data() + i, n);
      hwd_count_bytes(bytes, {reinterpret_cast<const uint8_t*>(w.data()), 4 * n}, *scratch);
      if (!bytes_only) hwd_count_words(*wide, w, *scratch);
      i += n;
    }
    EXPECT_EQ(bytes.counts.totals(), naive_cells(bytes.unit, unit_weights(words, 8))) << width;
    if (!bytes_only) {
      EXPECT_EQ(wide->counts.totals(), naive_cells(wide->unit, unit_weights(words, width))) << width;
    }
  }
}

TEST(BatteryHwd, BaselineAndAvx2LoopsGiveTheSameCells) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2";
  // The same cells, in any order within a chunk (the counts do not see it).
  SplitMix64 g{22};
  std::vector<uint32_t> words = g.words(2 * HWD_CHUNK);
  words[5] = 0xff00ff00u;
  auto a = std::make_unique<HwdScratch>(), b = std::make_unique<HwdScratch>();
  const uint8_t history[HWD_HISTORY] = {2, 0, 1, 2, 2, 1, 0, 1, 2, 0, 0, 1, 2, 1, 0, 2};
  auto same = [&](size_t n) {
    std::vector<uint16_t> x(a->cell, a->cell + n), y(b->cell, b->cell + n);
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
  };
  for (const size_t n : {HWD_CHUNK, size_t{37}, size_t{100}}) {
    std::memcpy(a->cls, history, HWD_HISTORY);
    std::memcpy(b->cls, history, HWD_HISTORY);
    hwd_kernels::byte_cells(reinterpret_cast<const uint8_t*>(words.data()), n, *a);
    hwd_avx2::byte_cells(reinterpret_cast<const uint8_t*>(words.data()), n, *b);
    EXPECT_TRUE(same(n)) << "bytes " << n;
    constexpr int K = HWD_WORD_CONTEXT;
    hwd_kernels::word_cells<16, K, hwd_delta(16)>(words.data(), n - n % 2, *a);
    hwd_avx2::word_cells(16, words.data(), n - n % 2, *b);
    EXPECT_TRUE(same(n - n % 2)) << "16-bit words " << n;
    hwd_kernels::word_cells<32, K, hwd_delta(32)>(words.data(), n, *a);
    hwd_avx2::word_cells(32, words.data(), n, *b);
    EXPECT_TRUE(same(n)) << "32-bit words " << n;
    hwd_kernels::word_cells<64, K, hwd_delta(64)>(words.data(), n, *a);
    hwd_avx2::word_cells(64, words.data(), n, *b);
    EXPECT_TRUE(same(n)) << "64-bit words " << n;
  }
}

TEST(BatteryHwd, AMeanShiftLinearInOneUnitsClassIsOneCoordinate) {
  // Bytes with two units of context, each context counted in proportion to
  // its probability (n_c = 10 * 256^2 p_c, class weights 93, 70, 93), and
  // after a byte of class c the next weights sum to n_c (c - 1) / 10 above
  // 4 n_c. The transform puts all of it on the coordinate linear in that
  // unit's class (digit j = 1, the other 0):
  //   Z = (1/10) sqrt(10 * 256^2 / 2) E[phi_1(c) (c - 1)] = 25.6 sqrt(5) sqrt(2 * 93 / 256).
  const HwdUnit u = hwd_unit(8, 2);
  const uint64_t weight[3] = {93, 70, 93};
  for (const int back : {1, 2}) {
    std::vector<uint64_t> cells(u.cells(), 0);
    for (size_t c = 0; c < 9; ++c) {
      const uint64_t n = 10 * weight[c % 3] * weight[c / 3];
      const size_t cls = back == 1 ? c % 3 : c / 3;
      const uint64_t shifted = cls == 1 ? 0 : n / 10;
      cells[c * 9 + 4] = n - shifted;
      cells[c * 9 + (cls == 2 ? 5 : 3)] += shifted;
    }
    const HwdStatistics s = hwd_statistics(u, cells.data());
    const size_t expected = back == 1 ? 1 : 3;
    const double z = 25.6 * std::sqrt(5.0) * std::sqrt(2 * 93 / 256.0);
    for (size_t a = 0; a < 9; ++a) EXPECT_NEAR(s.z[a], a == expected ? z : 0, 1e-9) << back << " " << a;
    EXPECT_NEAR(s.z_max, z, 1e-9);
    EXPECT_EQ(s.units, 10u * 256 * 256);
  }
  // A shift far in the tail keeps its p-value: nine coordinates give
  // 9 P(|N| > z) where 1 - (1 - P)^9 would round to zero.
  std::vector<uint64_t> cells(u.cells(), 0);
  for (size_t c = 0; c < 9; ++c) cells[c * 9 + 4] = 2000;  // T = 0 but in two contexts
  cells[9 * 0 + 4] -= 1200;
  cells[9 * 0 + 3] += 1200;  // T_0 = -1200 / sqrt(4000) = -19
  cells[9 * 8 + 4] -= 1200;
  cells[9 * 8 + 5] += 1200;  // T_8 = +19
  const HwdStatistics s = hwd_statistics(u, cells.data());
  EXPECT_GT(s.z_max, 15);
  const double q = std::erfc(s.z_max / std::sqrt(2.0));
  EXPECT_GT(s.p_max, 0);
  EXPECT_NEAR(s.p_max / (9 * q), 1.0, 1e-5);
}

// Words of a generator through the module on the whole words of W-bit
// words; the results by their parameters.
std::vector<Result> module_results(int word_bits, const std::vector<uint32_t>& words) {
  return battery_test::module_results(add_hwd_tests, views_for(word_bits)[0], words, false);
}

// Stream words until the (K+1)-tuples of a unit of `bits` are valid: the
// least length the test reports that unit at.
size_t least_words(int bits, int context) {
  const HwdUnit u = hwd_unit(bits, context);
  const double rarest = std::pow(std::min(u.p[0], u.p[1]), context + 1);
  const double units = std::ceil(chi2_min_expected(2 * std::pow(3.0, context)) / rarest) + context;
  return size_t(std::ceil(units * bits / 32));
}

TEST(BatteryHwd, ResultsOnlyOnceValidAndPValuesUniformOnAGoodGenerator) {
  const size_t bytes_words = least_words(8, HWD_BYTE_CONTEXT);
  for (const int width : {32, 64}) {
    const size_t word_words = least_words(width, HWD_WORD_CONTEXT);
    SplitMix64 g{uint64_t(100 + width)};
    // Below the first unit's least length nothing; at it that unit's five results.
    const size_t first = std::min(bytes_words, word_words), both = std::max(bytes_words, word_words);
    EXPECT_TRUE(module_results(width, g.words(first - 2)).empty()) << width;
    std::vector<Result> r = module_results(width, g.words(first + 2));
    ASSERT_EQ(r.size(), 5u) << width;
    EXPECT_EQ(r[0].params, word_words < bytes_words ? "words mean shift max" : "bytes mean shift max");
    // Where both units are valid all ten, each uniform over 150 runs.
    std::vector<std::vector<double>> p(10);
    for (int rep = 0; rep < 150; ++rep) {
      r = module_results(width, g.words(both + 2));
      ASSERT_EQ(r.size(), 10u) << width;
      for (size_t k = 0; k < r.size(); ++k) p[k].push_back(r[k].p);
    }
    for (size_t k = 0; k < p.size(); ++k)
      EXPECT_GT(rngreport::ks_uniform(p[k]).p, 1e-3) << width << " " << r[k].params;
  }
  // Bytes are the only units of a stream of bytes.
  SplitMix64 g{8};
  const std::vector<Result> r = module_results(8, g.words(bytes_words + 2));
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].params, "bytes mean shift max");
  EXPECT_EQ(r[4].params, "bytes class 8-tuples");
}

TEST(BatteryHwd, DependencesShowOnTheCoordinateOfTheirLag) {
  // One unit in eight takes the weight of the unit `back` before it: bytes
  // copied (the byte 3 back), or words rotated (the word 1 back).
  const struct {
    int unit_bits, back;
    size_t coordinate;  // linear in the class of the unit `back` before
  } cases[] = {{8, 3, 9}, {32, 1, 1}, {32, 4, 27}};
  for (const auto& c : cases) {
    SplitMix64 g{uint64_t(c.unit_bits * 10 + c.back)};
    std::vector<uint32_t> words = g.words(size_t{1} << 16);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(words.data());
    const size_t units = words.size() * 32 / size_t(c.unit_bits);
    for (size_t i = size_t(c.back); i < units; ++i) {
      if (g.next() % 8) continue;
      if (c.unit_bits == 8) bytes[i] = bytes[i - size_t(c.back)];
      else words[i] = std::rotl(words[i - size_t(c.back)], int(g.next() % 32));
    }
    HwdCounts counts(hwd_unit(c.unit_bits, c.unit_bits == 8 ? HWD_BYTE_CONTEXT : HWD_WORD_CONTEXT));
    auto scratch = std::make_unique<HwdScratch>();
    if (c.unit_bits == 8) hwd_count_bytes(counts, {bytes, 4 * words.size()}, *scratch);
    else hwd_count_words(counts, words, *scratch);
    const std::vector<uint64_t> cells = counts.counts.totals();
    const HwdStatistics s = hwd_statistics(counts.unit, cells.data());
    EXPECT_LT(s.p_max, 1e-12) << c.unit_bits << " " << c.back;
    EXPECT_EQ(std::fabs(s.z[c.coordinate]), s.z_max) << c.unit_bits << " " << c.back;
  }
}

}  // namespace
