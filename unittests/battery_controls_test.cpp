// The whole battery on the defects it exists for, at the lengths it must
// catch them by, and on a good generator, which must not FAIL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generators/mt19937.h"
#include "generators/rb5u.h"
#include "generators/sfmt.h"
#include "generators/xorshift128.h"
#include "tools/battery/battery.h"
#include "unittests/splitmix.h"

namespace {

using namespace battery;

// Feeds `words` words drawn by `next` through a one-thread battery; returns
// the FAIL results (test / view / params) at that length.
template <class Next>
std::vector<std::string> fails_after(uint64_t words, Next next) {
  Battery b(1);
  std::vector<uint32_t> block(BLOCK_WORDS);
  for (uint64_t done = 0; done < words; done += BLOCK_WORDS) {
    for (uint32_t& w : block) w = next();
    b.consume(block.data(), block.size());
  }
  std::vector<std::string> fails;
  for (const GradedResult& r : b.results())
    if (r.grade == rngreport::Verdict::fail) fails.push_back(r.test + " / " + r.view + " / " + r.params);
  return fails;
}

template <class F>
std::vector<std::string> family_fails_after(uint64_t words) {
  typename F::Cursor draw;
  return fails_after(words, [&] { return draw.next32(); });
}

constexpr uint64_t M20 = uint64_t{1} << 20;

TEST(BatteryControls, Lcg32FailsAt2To20Words) {
  uint32_t x = 12345;
  EXPECT_FALSE(fails_after(M20, [&] { return x = 1664525u * x + 1013904223u; }).empty());
}

TEST(BatteryControls, Xorshift128FailsAt2To20Words) {
  xor128_seed2(Xor128::state, 1, 1);
  EXPECT_FALSE(family_fails_after<Xor128>(M20).empty());
}

TEST(BatteryControls, Mt19937FailsAt2To20Words) {
  mt_seed(Mt::state, 5489);
  EXPECT_FALSE(family_fails_after<Mt>(M20).empty());
}

TEST(BatteryControls, SfmtFailsAt2To20WordsOnBothBuilds) {
  sfmt_seed(Sfmt::state, 1234);
  EXPECT_FALSE(family_fails_after<Sfmt>(M20).empty());
  sfmt_seed(SfmtSse2::state, 4321);
  EXPECT_FALSE(family_fails_after<SfmtSse2>(M20).empty());
}

TEST(BatteryControls, Rb5uFailsAt2To24Words) {
  uint32_t s0 = 0x2545f491, s1 = 0x9e3779b9;
  Rb5u::seed(s0, s1);
  EXPECT_FALSE(family_fails_after<Rb5u>(M20 << 4).empty());
}

TEST(BatteryControls, AGoodGeneratorDoesNotFail) {
  SplitMix64 g{99};
  const std::vector<std::string> fails = fails_after(M20 << 2, [&] { return g.next32(); });
  EXPECT_TRUE(fails.empty()) << fails.front();
}

}  // namespace
