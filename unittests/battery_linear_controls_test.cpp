// Positive controls of the rank and linear complexity tests: the GF(2)-linear
// generators and the LCG fail them within 2^20 words, on every view the
// driver runs; a good generator does not.
#include <gtest/gtest.h>

#include <cstdio>

#include "unittests/battery_linear_streams.h"

namespace {

using linear_fixture::Source;

constexpr size_t WORDS = size_t{1} << 20;
constexpr size_t BLOCK = size_t{1} << 12;
constexpr double FAIL_P = 1e-12;

struct Control {
  const char* name;
  Source source;
  bool rank_fails;  // the state fits in a matrix the stream can fill
};
const Control CONTROLS[] = {
    {"xorshift128", Source::xorshift128, true},
    {"MT19937", Source::mt19937, false},
    {"SFMT-19937", Source::sfmt, false},
    {"LCG", Source::lcg, true},
};

// The first length, in source words, at which some result has p < FAIL_P.
size_t first_fail(const std::vector<linear_fixture::Found>& by_length) {
  for (size_t k = 0; k < by_length.size(); ++k)
    if (by_length[k].p < FAIL_P) return BLOCK << k;
  return 0;
}

void check(const char* module, void (*add)(const battery::ViewInfo&, battery::TestList&),
           const Control& c) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    const auto by_length = linear_fixture::smallest_p_by_length(
        add, linear_fixture::make_stream(c.source, WORDS, seed), BLOCK);
    const size_t at = first_fail(by_length);
    const linear_fixture::Found& f = by_length.back();
    std::printf("%s on %s seed %d: first p < 1e-12 at %zu words (at 2^20: %s %s %s p=%.3g)\n",
                module, c.name, int(seed), at, f.view.c_str(), f.test.c_str(), f.params.c_str(),
                f.p);
    EXPECT_NE(at, 0u) << module << " " << c.name;
  }
}

TEST(BatteryLinearControls, RankFailsSmallLinearStatesAndTheLcg) {
  for (const Control& c : CONTROLS)
    if (c.rank_fails) check("rank", battery::add_rank_tests, c);
}

TEST(BatteryLinearControls, LinearComplexityFailsEveryLinearGenerator) {
  for (const Control& c : CONTROLS) check("lincomp", battery::add_lincomp_tests, c);
}

TEST(BatteryLinearControls, GoodGeneratorPassesAtTwoToTheTwenty) {
  const auto stream = linear_fixture::make_stream(Source::splitmix, WORDS, 99);
  for (auto add : {battery::add_rank_tests, battery::add_lincomp_tests}) {
    const auto by_length = linear_fixture::smallest_p_by_length(add, stream, BLOCK);
    for (const auto& f : by_length)
      EXPECT_GT(f.p, 1e-6) << f.view << " " << f.test << " " << f.params;
  }
}

}  // namespace

namespace {

// Blocks of any size give the same results: the matrices, batches and
// sequences span block boundaries.
TEST(BatteryLinearStreaming, ResultsDoNotDependOnBlockSizes) {
  const auto stream = linear_fixture::make_stream(Source::splitmix, size_t{1} << 20, 5);
  for (auto add : {battery::add_rank_tests, battery::add_lincomp_tests}) {
    for (const char* name : {"all32", "low2/32"}) {
      const battery::ViewInfo info = battery::find_view(name);
      std::vector<uint32_t> view(battery::view_words(info, stream.size()));
      battery::pack_view(info, stream.data(), stream.size(), view.data());
      std::vector<std::vector<battery::Result>> outcomes;
      for (size_t block : {size_t{1} << 14, size_t{1}, size_t{37}, size_t{4099}}) {
        battery::TestList tests;
        add(info, tests);
        for (size_t at = 0; at < view.size(); at += block)
          for (auto& t : tests)
            t->consume(
                std::span<const uint32_t>(view.data() + at, std::min(block, view.size() - at)));
        outcomes.emplace_back();
        for (auto& t : tests) t->results(outcomes.back());
      }
      ASSERT_FALSE(outcomes[0].empty());
      if (add == battery::add_rank_tests && info.whole_words()) {
        EXPECT_EQ(outcomes[0][0].params, "32x32");  // the batched size is compared too
      }
      for (size_t k = 1; k < outcomes.size(); ++k) {
        ASSERT_EQ(outcomes[k].size(), outcomes[0].size());
        for (size_t r = 0; r < outcomes[0].size(); ++r) {
          EXPECT_EQ(outcomes[k][r].params, outcomes[0][r].params);
          EXPECT_EQ(outcomes[k][r].statistic, outcomes[0][r].statistic) << outcomes[0][r].params;
          EXPECT_EQ(outcomes[k][r].p, outcomes[0][r].p) << outcomes[0][r].params;
        }
      }
    }
  }
}

}  // namespace
