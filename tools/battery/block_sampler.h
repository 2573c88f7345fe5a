// Sampling a view by whole blocks: of every `stride` consecutive blocks of
// `block_words` view words a test reads the first. The words it reads, taken
// together, are a fixed subsequence of the view, so a test's reference
// distribution for independent uniform words holds for them unchanged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/battery/views.h"

namespace battery {

// The share of a bit view's blocks that a test with a table of about one
// increment per stream word reads within the budget: every block of low1 and
// of the views of every 2nd and 4th word, one in 2 of low2, one in 4 of low4,
// one in 8 of the byte views (the volume: view words per stream word).
inline uint32_t bit_view_stride(const ViewInfo& view) {
  const double v = view.volume();
  return v >= 1.0 / 4 ? 8 : v >= 1.0 / 8 ? 4 : v >= 1.0 / 16 ? 2 : 1;
}

struct BlockSampler {
  uint32_t stride = 1;
  size_t block_words = 4096;
  uint64_t position = 0;  // view words seen, read or not

  // Calls read(span) on the sampled words of `words`, in order.
  template <class Read>
  void each(std::span<const uint32_t> words, Read&& read) {
    if (stride == 1) {
      position += words.size();
      read(words);
      return;
    }
    while (!words.empty()) {
      const size_t offset = static_cast<size_t>(position % block_words);
      const size_t take = words.size() < block_words - offset ? words.size() : block_words - offset;
      if ((position / block_words) % stride == 0) read(words.first(take));
      position += take;
      words = words.subspan(take);
    }
  }
};

}  // namespace battery
