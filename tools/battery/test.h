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

// What a test knows of the view it reads: a field of `field_bits` bits of
// every `stride`-th word of a stream of `word_bits`-bit words, packed into
// 32-bit view words (views.h). The whole words are the field of all W bits.
struct ViewInfo {
  char name[24] = "";  // "all32", "low1/32", "low1/64", "high8/64", ...
  int word_bits = 32;  // W, the source's word width: 8, 16, 32 or 64
  int field_bits = 32; // bits taken from each word read: W, or 1, 2, 4, 8
  int stride = 1;      // every stride-th word: 1, 2 or 4
  bool high = false;   // the field is the word's top bits
  uint64_t key = 0;    // distinct per view: seeds the uniforms of randomized p-values
  // A hash of the stream's first words, set when the first block arrives
  // (null or 0 outside a battery): streams that differ get independent
  // uniforms, the same stream the same ones.
  const uint64_t* stream_key = nullptr;

  bool whole_words() const { return field_bits == word_bits; }
  // View bits per stream bit: what a test of this view costs per stream word,
  // relative to the whole words.
  double volume() const { return double(field_bits) / (double(word_bits) * stride); }
  // The 32-bit stream words behind `view_words` view words.
  uint64_t stream_words(uint64_t view_words) const {
    return view_words * uint64_t(word_bits) * uint64_t(stride) / uint64_t(field_bits);
  }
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
