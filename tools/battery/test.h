// A battery test: a small state machine over the blocks of one view of the
// stream. It never sees the source; it consumes blocks in order and can
// report its results at any length. Tests of one view share the view's
// blocks read-only, so independent tests may run on different threads and
// their results never depend on how many threads there are.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace battery {

struct Result {
  std::string test;    // the test's short name: "rank", "lincomp", "gap", ...
  std::string params;  // what tells apart the results of one test: "32x32", "bit 0 stride 4"
  double statistic = 0;
  double p = 1;  // the graded p-value: small when the stream looks unlike a random one
};

// What a test knows of the view it reads.
struct ViewInfo {
  const char* name;     // "all32", "low1", "low2", "low4", "low8", "high8"
  int bits_per_source;  // bits each source word gives the view: 32, 1, 2, 4, 8, 8
  uint64_t key;         // distinct per view: seeds the uniforms of randomized p-values
  // A hash of the stream's first words, set when the first block arrives
  // (null or 0 outside a battery): streams that differ get independent
  // uniforms, the same stream the same ones.
  const uint64_t* stream_key = nullptr;
};

class Test {
 public:
  virtual ~Test() = default;
  // The next words of the view, in order; blocks have any size, a multiple
  // of no particular number.
  virtual void consume(std::span<const uint32_t> words) = 0;
  // Appends the results at the length consumed so far; a test that has not
  // seen enough yet for a valid reference distribution appends nothing.
  virtual void results(std::vector<Result>& out) const = 0;
};

using TestList = std::vector<std::unique_ptr<Test>>;

}  // namespace battery
