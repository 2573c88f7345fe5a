// The residue test: its statistics against a naive count of the residues'
// tuples for every word width, fed in blocks of any size; its p-values
// uniform on a good generator at the least length it reports; its controls
// failing it.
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

constexpr size_t SAMPLE_BLOCK = 4096;  // the test reads one block of 4096 view words in two

std::vector<Result> residue_results(const ViewInfo& view, const std::vector<uint32_t>& words, bool pieces) {
  return battery_test::module_results(add_residue_tests, view, words, pieces);
}

// The residues of the words the test reads, word by word.
std::vector<int> naive_residues(const std::vector<uint32_t>& view_words, int word_bits) {
  std::vector<uint32_t> read;
  for (size_t i = 0; i < view_words.size(); ++i)
    if ((i / SAMPLE_BLOCK) % 2 == 0) read.push_back(view_words[i]);
  std::vector<int> r;
  if (word_bits == 64) {
    for (size_t i = 0; i + 1 < read.size(); i += 2) r.push_back(int((uint64_t{read[i + 1]} << 32 | read[i]) % 3));
    return r;
  }
  for (const uint32_t w : read)
    for (int q = 0; q < 32 / word_bits; ++q) r.push_back(int((uint64_t{w} >> (word_bits * q) & ((uint64_t{1} << word_bits) - 1)) % 3));
  return r;
}

// P(residue) of a uniform W-bit word: counted for W <= 16, 2^W = 1 (mod 3) beyond.
std::vector<double> residue_law(int word_bits) {
  if (word_bits > 16) return {(1 + 2 * std::ldexp(1.0, -word_bits)) / 3, (1 - std::ldexp(1.0, -word_bits)) / 3,
                              (1 - std::ldexp(1.0, -word_bits)) / 3};
  std::vector<double> p(3, 0);
  for (uint32_t v = 0; v < (1u << word_bits); ++v) p[v % 3] += std::ldexp(1.0, -word_bits);
  return p;
}

TEST(BatteryResidue, StatisticsEqualANaiveCountOfTheTuplesForEveryWidth) {
  SplitMix64 g{21};
  for (const int bits : {8, 16, 32, 64}) {
    // 2^18 residues read: more than the 16-bit counts hold, enough for 9-tuples.
    const std::vector<uint32_t> words = g.words((size_t{1} << 19) * size_t(bits) / 32);
    const ViewInfo view = views_for(bits)[0];
    const std::vector<int> r = naive_residues(words, bits);
    std::vector<uint64_t> counts(tuple_cells(3, 9), 0);
    for (size_t i = 8; i < r.size(); ++i) {
      size_t cell = 0;
      for (size_t j = i - 8; j <= i; ++j) cell = cell * 3 + size_t(r[j]);
      ++counts[cell];
    }
    const std::vector<double> p = residue_law(bits);
    const std::vector<TupleStatistic> expected = tuple_statistics(counts.data(), 3, 9, p.data(), {1, 2, 3, 4, 6, 9});
    for (const bool pieces : {false, true}) {
      const std::vector<Result> got = residue_results(view, words, pieces);
      ASSERT_EQ(got.size(), expected.size()) << bits;
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].params, "mod 3 " + std::to_string(expected[k].length) + "-tuples");
        EXPECT_NEAR(got[k].statistic, expected[k].chi2, 1e-9 * expected[k].chi2) << bits << " " << got[k].params;
        EXPECT_NEAR(got[k].p, expected[k].p, 1e-9) << bits << " " << got[k].params;
      }
    }
  }
}

TEST(BatteryResidue, PValuesUniformAtTheLeastLengthReported) {
  // 8-bit words: residue 0 is 86/256 likely, so a law of thirds would show.
  SplitMix64 g{22};
  for (const int bits : {32, 8}) {
    const std::vector<double> law = residue_law(bits);
    const double rarest = std::pow(*std::min_element(law.begin(), law.end()), 9);
    // Residues for the 9-tuples' rarest cell to be valid, in whole sampled blocks.
    const size_t residues = size_t(std::ceil(chi2_min_expected(2 * std::pow(3.0, 8)) / rarest)) + 8;
    const size_t per_block = SAMPLE_BLOCK * size_t(32 / bits);
    const size_t words = 2 * SAMPLE_BLOCK * ((residues + per_block - 1) / per_block);
    std::vector<std::vector<double>> p(6);
    for (int rep = 0; rep < 100; ++rep) {
      const std::vector<Result> r = residue_results(views_for(bits)[0], g.words(words), false);
      ASSERT_EQ(r.size(), 6u) << bits;
      for (size_t k = 0; k < r.size(); ++k) p[k].push_back(r[k].p);
    }
    for (size_t k = 0; k < p.size(); ++k) EXPECT_GT(rngreport::ks_uniform(p[k]).p, 1e-3) << bits << " length " << k;
  }
}

TEST(BatteryResidue, CarryGeneratorsFailAt2To20Words) {
  for (const char* control : {"awc", "swb"}) {
    const std::vector<uint32_t> words = battery_test::control_words(control, size_t{1} << 20);
    EXPECT_LT(battery_test::least_p(residue_results(views_for(32)[0], words, false)), 1e-12) << control;
  }
}

}  // namespace
