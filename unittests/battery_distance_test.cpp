// The power-of-two distance test: its counts against differences taken by
// hand at every word width, its p-values uniform on a good generator at the
// least length each lag is reported, and the top bits of LCGs caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/battery/distance.h"
#include "tools/battery/tests.h"
#include "tools/battery/views.h"
#include "tools/report/stats.h"
#include "unittests/battery_module_test_helpers.h"
#include "unittests/battery_pieces.h"
#include "unittests/splitmix.h"

namespace {

using namespace battery;

uint64_t word_at(const std::vector<uint32_t>& stream, int word_bits, uint64_t i) {
  uint64_t w = 0;
  std::memcpy(&w, reinterpret_cast<const unsigned char*>(stream.data()) + i * uint64_t(word_bits / 8),
              size_t(word_bits / 8));
  return w;
}

// The counts a stream should give, the difference taken by repeated
// subtraction (no binomial coefficients): runs of DISTANCE_RUN positions in
// turn, one in 32 / W for W < 32, a pair's run skipped while it would reach
// before the stream.
std::vector<std::array<uint64_t, DISTANCE_CELLS>> naive_counts(const std::vector<uint32_t>& stream,
                                                               int word_bits) {
  const std::span<const DistancePair> pairs = distance_pairs();
  std::vector<std::array<uint64_t, DISTANCE_CELLS>> counts(pairs.size());
  const uint64_t words = uint64_t(stream.size()) * 32 / uint64_t(word_bits);
  const uint64_t stride = word_bits < 32 ? uint64_t(32 / word_bits) : 1;
  const uint64_t mask = word_bits == 64 ? ~uint64_t{0} : (uint64_t{1} << word_bits) - 1;
  for (uint64_t first = 0; first + DISTANCE_RUN <= words; first += DISTANCE_RUN) {
    const uint64_t turn = first / DISTANCE_RUN;
    if (turn % stride) continue;
    const size_t p = size_t(turn / stride % pairs.size());
    if (first < pairs[p].reach()) continue;
    for (uint64_t n = first; n < first + DISTANCE_RUN; ++n) {
      uint64_t v[17];
      for (int i = 0; i <= pairs[p].order; ++i)
        v[i] = word_at(stream, word_bits, n - (uint64_t(pairs[p].order - i) << pairs[p].lag_log2));
      for (int round = 0; round < pairs[p].order; ++round)
        for (int i = 0; i + round < pairs[p].order; ++i) v[i] = v[i + 1] - v[i];
      ++counts[p][size_t(((v[0] & mask) >> (word_bits - 8)) & 0xff)];
    }
  }
  return counts;
}

TEST(BatteryDistance, CountsEqualDifferencesByHandAtEveryWidth) {
  for (int word_bits : {8, 16, 32, 64}) {
    // Past the history's end, so that every lag wraps around the ring.
    const uint64_t words = (uint64_t{1} << (DISTANCE_REACH_LOG2 + 1)) + 3 * DISTANCE_RUN + 5;
    SplitMix64 g{uint64_t(word_bits)};
    const std::vector<uint32_t> stream = g.words(size_t(words * uint64_t(word_bits) / 32 + 1));
    DistanceCounts counts(word_bits);
    feed_in_pieces(stream, [&](std::span<const uint32_t> w) { counts.consume(w); });
    EXPECT_EQ(counts.words(), uint64_t(stream.size()) * 32 / uint64_t(word_bits));
    const auto expected = naive_counts(stream, word_bits);
    for (size_t p = 0; p < distance_pairs().size(); ++p) {
      EXPECT_EQ(counts.counts(p), expected[p]) << word_bits << " bits, pair " << p;
      uint64_t total = 0;
      for (uint64_t c : expected[p]) total += c;
      EXPECT_GT(total, 0u) << word_bits << " bits, pair " << p;  // not an empty comparison
    }
  }
}

// The per-lag chi-squares are independent and uniform on a good generator,
// at the least count each is reported with (32 per cell: every lag up to
// 2^11 at 663,552 words, the largest lags at 1,712,128 words); the order
// results too.
TEST(BatteryDistance, PValuesUniformOnAGoodGenerator) {
  constexpr int SEEDS = 30;
  const uint64_t cycle = uint64_t(distance_pairs().size()) * DISTANCE_RUN;
  const uint64_t least = uint64_t(DISTANCE_MIN_EXPECTED) * DISTANCE_CELLS / DISTANCE_RUN * cycle;
  const uint64_t longest = least + (uint64_t{1} << DISTANCE_REACH_LOG2);
  std::vector<double> at_least, far_lags, orders;
  for (uint64_t seed = 1; seed <= SEEDS; ++seed) {
    SplitMix64 g{seed * 0x5851f42d4c957f2dull};
    std::vector<uint32_t> stream = g.words(size_t(least));
    DistanceCounts counts(32);
    counts.consume(stream);
    for (size_t p = 0; p < distance_pairs().size(); ++p) {
      const DistanceChiSquare x = distance_chi_square(counts.counts(p));
      if (!x.valid) continue;
      EXPECT_EQ(x.n, uint64_t(DISTANCE_MIN_EXPECTED * DISTANCE_CELLS));
      at_least.push_back(x.p);
    }
    g.fill(stream);
    counts.consume(stream);
    stream.resize(size_t(longest - 2 * least));
    g.fill(stream);
    counts.consume(stream);
    for (size_t p = 0; p < distance_pairs().size(); ++p) {
      const DistanceChiSquare x = distance_chi_square(counts.counts(p));
      if (distance_pairs()[p].reach() >= (uint64_t{1} << (DISTANCE_REACH_LOG2 - 2))) {
        EXPECT_TRUE(x.valid) << p;
        far_lags.push_back(x.p);
      }
    }
    for (const DistanceOrderResult& r : distance_results(counts)) orders.push_back(r.p);
  }
  EXPECT_GT(at_least.size(), size_t{SEEDS * 20});
  EXPECT_EQ(orders.size(), size_t{SEEDS * 5});
  EXPECT_GT(rngreport::ks_uniform(at_least).p, 1e-3);
  EXPECT_GT(rngreport::ks_uniform(far_lags).p, 1e-3);
  EXPECT_GT(rngreport::ks_uniform(orders).p, 1e-3);
}

// Top bits of LCGs x <- A x + C mod 2^S read as streams of 8-, 16-, 32- and
// 64-bit words, found within 2^20 words of the stream's width (of 32 bits for
// the narrower ones, which count one run in 32 / W); a good generator read
// the same ways is not.
struct Lcg {
  int state_bits;
  unsigned __int128 a, c;
  int out_bits;   // the top bits taken, written one after another
  int word_bits;  // the width the stream is read at
};

std::vector<uint32_t> lcg_stream(const Lcg& l, size_t stream_words, uint64_t seed) {
  std::vector<uint32_t> words(stream_words);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(words.data());
  const unsigned __int128 mask =
      l.state_bits == 128 ? ~(unsigned __int128)0 : (((unsigned __int128)1 << l.state_bits) - 1);
  unsigned __int128 x = seed;
  for (size_t at = 0; at < stream_words * 4; at += size_t(l.out_bits / 8)) {
    x = (l.a * x + l.c) & mask;
    const uint64_t out = uint64_t(x >> (l.state_bits - l.out_bits));
    std::memcpy(bytes + at, &out, size_t(l.out_bits / 8));
  }
  return words;
}

TEST(BatteryDistance, FindsTheTopBitsOfLcgsAtEveryWidth) {
  const unsigned __int128 a128 = ((unsigned __int128)0x2360ED051FC65DA4ull << 64) | 0x4385DF649FCCF645ull;
  const unsigned __int128 c128 = ((unsigned __int128)0x5851F42D4C957F2Dull << 64) | 0x14057B7EF767814Full;
  struct Case {
    const char* name;
    Lcg lcg;
  };
  const Case cases[] = {
      {"48-bit, top 16, packed in 32-bit words", {48, 0x5DEECE66Dull, 11, 16, 32}},
      {"48-bit, top 16, as 16-bit words", {48, 0x5DEECE66Dull, 11, 16, 16}},
      {"64-bit, top 32", {64, 6364136223846793005ull, 1442695040888963407ull, 32, 32}},
      {"64-bit, top 8, as 8-bit words", {64, 6364136223846793005ull, 1442695040888963407ull, 8, 8}},
      {"128-bit, top 64, as 64-bit words", {128, a128, c128, 64, 64}},
  };
  for (const Case& c : cases) {
    const int word_bits = c.lcg.word_bits;
    const size_t WORDS = (size_t{1} << 20) * size_t(std::max(word_bits, 32)) / 32;  // 32-bit words
    const std::vector<uint32_t> stream = lcg_stream(c.lcg, WORDS, 12345);
    std::vector<Result> results =
        battery_test::module_results(add_distance_tests, views_for(word_bits)[0], stream, false);
    ASSERT_FALSE(results.empty()) << c.name;
    double least = 1;
    for (const Result& r : results) {
      EXPECT_EQ(r.test, "distance");
      least = std::min(least, r.p);
    }
    EXPECT_LT(least, 1e-12) << c.name;

    SplitMix64 g{7};
    TestList good;
    add_distance_tests(views_for(word_bits)[0], good);
    good[0]->consume(g.words(WORDS));
    results.clear();
    good[0]->results(results);
    ASSERT_FALSE(results.empty()) << c.name;
    for (const Result& r : results) EXPECT_GT(r.p, 1e-6) << c.name << " good " << r.params;
  }
  // The bit views get no distance test: a difference of packed fields mixes
  // the fields of different words.
  for (int word_bits : {8, 32, 64}) {
    const std::vector<ViewInfo> views = views_for(word_bits);
    for (size_t v = 1; v < views.size(); ++v) {
      TestList tests;
      add_distance_tests(views[v], tests);
      EXPECT_TRUE(tests.empty()) << views[v].name;
    }
  }
}

}  // namespace
