// Feeding a battery test its words in blocks of irregular sizes, as the
// battery never promises a size.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Feeds `words` in blocks of irregular sizes (2, 4, 8, 16, ..., wrapping
// below 998 words; odd sizes among them).
template <class Consume>
void feed_in_pieces(const std::vector<uint32_t>& words, Consume&& consume) {
  size_t i = 0;
  for (size_t piece = 1; i < words.size(); piece = piece * 2 + 1) {
    const size_t n = std::min(piece % 997 + 1, words.size() - i);
    consume(std::span<const uint32_t>(words.data() + i, n));
    i += n;
  }
}
