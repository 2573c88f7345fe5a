// The battery: every view of the stream, every test on every view, fed block
// by block, on as many threads as asked. Results do not depend on the number
// of threads: each test sees the same words in the same order, and only one
// thread at a time touches a test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/battery/test.h"
#include "tools/battery/views.h"
#include "tools/report/grade.h"

namespace battery {

// Source words per block: the first summary (2^20 words) is 16 blocks.
inline constexpr size_t BLOCK_WORDS = size_t{1} << 16;

// Blocks a caller of Battery::begin() holds at once: with several threads the
// tests may trail the newest block by BLOCKS_HELD - 2 blocks.
inline constexpr size_t BLOCKS_HELD = 6;

struct GradedResult {
  std::string test, view, params;
  double statistic = 0;
  double p = 1;
  rngreport::Verdict grade = rngreport::Verdict::normal;
};

class Battery {
 public:
  // A stream of `word_bits`-bit words (8, 16, 32 or 64), each bit-reversed
  // before the views when `reverse_bits`.
  explicit Battery(int threads, int word_bits = 32, bool reverse_bits = false);
  ~Battery();
  Battery(const Battery&) = delete;
  Battery& operator=(const Battery&) = delete;

  // The next BLOCK_WORDS stream words (32-bit: the stream's bytes, whatever
  // the word width; fewer only for the last block of a stream that ended: a
  // multiple of VIEW_GRANULE of them is used, the rest dropped).
  // begin() packs the views and sets the tests going on the worker threads,
  // which may still be reading the block when later blocks begin: the words
  // must stay untouched until finish() or results() returns, or until
  // BLOCKS_HELD - 1 later calls of begin() have returned, so that the caller
  // can fill its next blocks meanwhile (a ring of BLOCKS_HELD blocks). With
  // one thread, begin() does the work.
  void begin(const uint32_t* words, size_t n);
  // Returns once the tests have read every block begun.
  void finish();
  void consume(const uint32_t* words, size_t n) {
    begin(words, n);
    finish();
  }

  // Every test's results at the words consumed so far, graded against each
  // other, in a fixed order (view, then test).
  std::vector<GradedResult> results() const;

  size_t test_count() const;
  size_t view_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace battery
