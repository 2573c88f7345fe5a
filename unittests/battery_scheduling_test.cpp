// The battery's scheduling: whatever the number of threads, the block sizes
// and the gathering of small views over several blocks, every test reads its
// view's words in order, once, and gives the results it gives when it reads
// the whole view at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/battery/battery.h"
#include "tools/battery/tests.h"
#include "tools/battery/views.h"
#include "unittests/splitmix.h"

namespace {

using namespace battery;

std::vector<std::string> lines_of(const std::vector<GradedResult>& results) {
  std::vector<std::string> out;
  for (const GradedResult& r : results)
    out.push_back(r.view + " " + r.test + " " + r.params + " " + std::to_string(r.statistic) + " " +
                  std::to_string(r.p));
  return out;
}

std::vector<std::string> battery_results(const std::vector<uint32_t>& stream, int word_bits, int threads,
                                         const std::vector<size_t>& blocks) {
  Battery b(threads, word_bits);
  size_t at = 0;
  for (size_t i = 0; at < stream.size(); ++i) {
    const size_t n = std::min(blocks[i % blocks.size()], stream.size() - at);
    b.consume(stream.data() + at, n);
    at += n;
  }
  return lines_of(b.results());
}


// As the driver feeds the battery: begin() alone, each block copied into a
// ring of BLOCKS_HELD buffers, and the next buffer of the ring written over
// as soon as begin() returns, so that a test still reading a block it should
// be done with reads other words; results asked for midway too.
std::vector<std::string> ring_results(const std::vector<uint32_t>& stream, int threads) {
  Battery b(threads);
  std::vector<std::vector<uint32_t>> ring(BLOCKS_HELD, std::vector<uint32_t>(BLOCK_WORDS));
  for (size_t at = 0, k = 0; at < stream.size(); at += BLOCK_WORDS, ++k) {
    std::vector<uint32_t>& block = ring[k % BLOCKS_HELD];
    const size_t n = std::min(BLOCK_WORDS, stream.size() - at);
    std::copy(stream.begin() + at, stream.begin() + at + n, block.begin());
    b.begin(block.data(), n);
    std::vector<uint32_t>& next = ring[(k + 1) % BLOCKS_HELD];
    std::fill(next.begin(), next.end(), 0xdeadbeefu);
    if (k == 5) b.results();
  }
  return lines_of(b.results());
}

std::vector<std::string> direct_results(const std::vector<uint32_t>& stream, int word_bits) {
  std::vector<std::string> out;
  uint64_t key = 0x6a09e667f3bcc909ull;  // the battery's hash of the first words
  for (size_t i = 0; i < 64; ++i) key = (key ^ stream[i]) * 0x100000001b3ull;
  for (ViewInfo view : views_for(word_bits)) {
    view.stream_key = &key;
    std::vector<uint32_t> words(view_words(view, stream.size()));
    pack_view(view, stream.data(), stream.size(), words.data());
    for (const TestModule& m : test_modules()) {
      TestList tests;
      m.add(view, tests);
      std::vector<Result> results;
      for (auto& t : tests) {
        t->consume(words);
        t->results(results);
      }
      for (const Result& r : results)
        out.push_back(std::string(view.name) + " " + r.test + " " + r.params + " " + std::to_string(r.statistic) +
                      " " + std::to_string(r.p));
    }
  }
  return out;
}

TEST(BatteryScheduling, ResultsEqualEachTestReadingItsWholeView) {
  SplitMix64 g{21};
  const std::vector<uint32_t> stream = g.words(size_t{1} << 20);
  const std::vector<std::string> direct = direct_results(stream, 32);
  ASSERT_GT(direct.size(), 20u);
  EXPECT_EQ(battery_results(stream, 32, 1, {BLOCK_WORDS}), direct);
  EXPECT_EQ(battery_results(stream, 32, 3, {BLOCK_WORDS, VIEW_GRANULE * 3, BLOCK_WORDS / 2}), direct);
  EXPECT_EQ(battery_results(stream, 64, 2, {BLOCK_WORDS}), direct_results(stream, 64));
}

TEST(BatteryScheduling, TestsTrailingTheNewestBlockReadTheirOwnBlocks) {
  SplitMix64 g{22};
  const std::vector<uint32_t> stream = g.words(size_t{1} << 20);
  const std::vector<std::string> direct = direct_results(stream, 32);
  for (int threads : {1, 2, 3}) EXPECT_EQ(ring_results(stream, threads), direct) << threads << " threads";
}

}  // namespace
