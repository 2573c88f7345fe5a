// The frequency test: the positional bit counts against counting bit by bit,
// the positions and byte places of every word width, p-values uniform on a
// good generator, and a biased bit found at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/battery/freq.h"
#include "tools/battery/tests.h"
#include "tools/battery/views.h"
#include "tools/report/stats.h"
#include "unittests/splitmix.h"

namespace {

using namespace battery;

// Every block read: the sampling only chooses a subsequence of the words.
std::vector<Result> run(const ViewInfo& view, const std::vector<uint32_t>& words) {
  TestList tests;
  tests.push_back(make_freq_test(view, 1));
  // Pieces of irregular sizes, so that the vector path starts at every lane.
  size_t at = 0;
  for (size_t piece = 1; at < words.size(); piece = piece * 3 + 1) {
    const size_t n = std::min(piece % 4099 + 1, words.size() - at);
    tests[0]->consume(std::span<const uint32_t>(words.data() + at, n));
    at += n;
  }
  std::vector<Result> out;
  tests[0]->results(out);
  return out;
}

TEST(BatteryFreq, PositionCountsEqualCountingBitByBit) {
  SplitMix64 g{11};
  std::vector<uint32_t> words = g.words(64 * 300 + 37);  // past a flush of the byte counters
  for (size_t i = 0; i < words.size(); i += 7) words[i] |= 0x80000001u;  // uneven counts
  uint64_t expected[128] = {};
  for (size_t i = 0; i < words.size(); ++i)
    for (int b = 0; b < 32; ++b) expected[32 * (i % 4) + size_t(b)] += (words[i] >> b) & 1;
  BitPositionCounts c;
  size_t at = 0;
  for (size_t piece : {size_t{3}, size_t{64}, size_t{1000}, size_t{5}, words.size()}) {
    const size_t n = std::min(piece, words.size() - at);
    c.add(std::span<const uint32_t>(words.data() + at, n));
    at += n;
  }
  uint64_t got[128];
  c.totals(got);
  EXPECT_EQ(std::vector<uint64_t>(got, got + 128), std::vector<uint64_t>(expected, expected + 128));
}

TEST(BatteryFreq, ABitSetTooOftenIsNamedForEveryWidth) {
  // One bit position of every W-bit word set one time in eight more than
  // chance: the worst position is that bit, far beyond chance, on the whole
  // words; and the bytes' places see it too.
  for (const int w : {8, 16, 32, 64}) {
    SplitMix64 g{uint64_t(w)};
    std::vector<uint32_t> words = g.words(size_t{1} << 20);
    const int bit = w - 3;  // the third highest bit of the word
    const size_t per_word = size_t(w) / 8;
    for (size_t byte = 0; byte + per_word <= words.size() * 4; byte += per_word)
      if ((g.next32() & 7) == 0) reinterpret_cast<unsigned char*>(words.data())[byte + size_t(bit / 8)] |= uint8_t(1 << (bit % 8));
    std::map<std::string, Result> by_params;
    for (const Result& r : run(views_for(w)[0], words))
      by_params[r.params] = r;
    const std::string worst = "worst of " + std::to_string(w) + " bits (bit " + std::to_string(bit) + ")";
    ASSERT_EQ(by_params.count(worst), 1u) << w;
    EXPECT_LT(by_params[worst].p, 1e-30) << w;
    EXPECT_LT(by_params["bytes"].p, 1e-30) << w;
  }
}

TEST(BatteryFreq, PValuesUniformOnAGoodGenerator) {
  // At the least length the 16-bit tables report (5 of each value expected).
  SplitMix64 g{12};
  std::map<std::string, std::vector<double>> p;
  for (int rep = 0; rep < 120; ++rep) {
    const std::vector<uint32_t> words = g.words(5 * 65536 + 256);
    for (const char* name : {"all32", "low1/32", "low8/32"}) {
      const ViewInfo view = find_view(name);
      std::vector<uint32_t> packed(view_words(view, words.size()));
      pack_view(view, words.data(), words.size() / VIEW_GRANULE * VIEW_GRANULE, packed.data());
      const std::vector<uint32_t>& read = view.whole_words() ? words : packed;
      for (const Result& r : run(view, read)) {
        std::string params = r.params;
        params = params.substr(0, params.find(" (bit"));
        p[std::string(name) + " " + params].push_back(r.p);
      }
    }
  }
  EXPECT_EQ(p.size(), 7u);  // all32: ones, worst bit, bytes, 16-bit; low1: ones; low8: ones, worst bit
  for (const auto& [name, ps] : p) {
    EXPECT_EQ(ps.size(), 120u) << name;
    EXPECT_GT(rngreport::ks_uniform(ps).p, 1e-3) << name;
  }
}

}  // namespace
