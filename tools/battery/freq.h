// Plain frequencies: the ones at every bit position of the view's words, and
// on the whole words the frequencies of their bytes and 16-bit halves, each
// by its position in the word. The serial test's longer tuples cancel these
// first-order frequencies, so a bit that is set slightly more often than not
// is this test's to find.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <memory>
#include <span>

#include "tools/battery/test.h"

namespace battery {

// The ones at each bit position of a stream of 32-bit words, apart for the
// four words of every aligned group of four (position lane * 32 + bit, lane
// = word index mod 4): a 128-bit lane per group. Sixteen vectors at a time
// go through a carry-save adder tree into bit-sliced counts (ones, twos,
// fours, eights), and its carries of sixteen into byte counters, flushed
// into the totals before they can wrap.
class BitPositionCounts {
 public:
  void add(std::span<const uint32_t> words);
  // The ones so far at each of the 128 positions.
  void totals(uint64_t out[128]) const;
  uint64_t words() const { return words_; }

 private:
  void add_scalar(uint32_t word);
  void flush_bytes();

  __m128i ones_ = _mm_setzero_si128(), twos_ = _mm_setzero_si128(), fours_ = _mm_setzero_si128(),
          eights_ = _mm_setzero_si128();
  __m128i sixteens_[8] = {};  // byte k of vector b: the carries of sixteen at bit b of byte k
  int rounds_ = 0;             // carries added to the byte counters since their flush
  uint64_t totals_[128] = {};
  uint64_t words_ = 0;
};

// The test of one view, the whole words' 16-bit halves read one block of
// 2^16 stream words in `halves_stride` (the battery's is add_freq_tests).
std::unique_ptr<Test> make_freq_test(const ViewInfo& view, uint32_t halves_stride);

}  // namespace battery
