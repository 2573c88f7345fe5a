// Good's serial test: overlapping t-tuples of small symbols counted in one
// table of 2^16 cells (16 symbols and 4-tuples, or 256 symbols and pairs).
// The symbols form a bit stream, each symbol `symbol_bits` wide, earliest
// symbol in the lowest bits; a cell is the 16 bits of the stream that one
// tuple covers. Counting is circular: the tuples that wrap from the end of
// the stream to its start are added when the statistic is computed, so the
// (t-1)-tuple counts are exact marginals of the t-tuple counts.
#pragma once
#include <cstdint>
#include <span>

#include "tools/battery/block_sampler.h"
#include "tools/battery/test.h"

namespace battery {

inline constexpr int SERIAL_CELL_BITS = 16;
inline constexpr uint32_t SERIAL_CELLS = 1u << SERIAL_CELL_BITS;

struct TupleCounts {
  int symbol_bits = 4;       // 4 or 8; the tuple length is 16 / symbol_bits
  uint32_t counts[SERIAL_CELLS] = {};
  uint64_t symbols = 0;      // symbols counted so far
  uint32_t head = 0;         // the first 32 bits of the symbol stream
  uint32_t tail = 0;         // the last 32 bits of the symbol stream
};

// The cell of the tuple that ends with symbol q of the 32-bit piece `word`
// of the stream, `previous` being the 32 bits before it.
inline uint32_t serial_cell(uint32_t previous, uint32_t word, int symbol_bits, int q) {
  const uint64_t x = (uint64_t{word} << 32) | previous;
  return static_cast<uint32_t>(x >> (SERIAL_CELL_BITS + symbol_bits * (q + 1))) & (SERIAL_CELLS - 1);
}

// Counts the tuples ending in each symbol of `words`, whole 32-bit pieces of
// the symbol stream (the packed bit views: every nibble or byte a symbol).
// The cells of one word are independent, so their increments overlap.
template <int SymbolBits>
inline void serial_count_packed(TupleCounts& c, std::span<const uint32_t> words) {
  constexpr int PER_WORD = 32 / SymbolBits;
  if (words.empty()) return;
  if (c.symbols == 0) c.head = words[0];
  uint32_t* counts = c.counts;
  uint32_t previous = c.tail;
  for (const uint32_t w : words) {
    const uint64_t x = (uint64_t{w} << 32) | previous;
    for (int q = 0; q < PER_WORD; ++q)
      ++counts[(x >> (SERIAL_CELL_BITS + SymbolBits * (q + 1))) & (SERIAL_CELLS - 1)];
    previous = w;
  }
  c.tail = previous;
  c.symbols += uint64_t{PER_WORD} * words.size();
}

// Counts the tuples of the top nibble of each word (16 symbols, 4-tuples):
// the symbol stream is the top nibbles in order, `tail` its last 8 symbols.
inline void serial_count_top_nibbles(TupleCounts& c, std::span<const uint32_t> words) {
  size_t i = 0;
  for (; i < words.size() && c.symbols < 8; ++i, ++c.symbols) {  // the head: 8 symbols
    c.head |= (words[i] >> 28) << (4 * c.symbols);
    c.tail = (c.tail >> 4) | (words[i] & 0xf0000000u);
    ++c.counts[c.tail >> SERIAL_CELL_BITS];
  }
  const size_t first = i;
  uint32_t* counts = c.counts;
  uint32_t tail = c.tail;
  for (; i < words.size(); ++i) {
    tail = (tail >> 4) | (words[i] & 0xf0000000u);
    ++counts[tail >> SERIAL_CELL_BITS];
  }
  c.tail = tail;
  c.symbols += words.size() - first;
}

// Blocks of 4096 view words counted, one in `stride`, to stay within the
// time budget (an increment in the 256 KiB table costs about 1 ns): low1 and
// low2 count every word, low4 and all32 one block in 2, the byte views, with
// twice low4's words per source word, one in 4.
inline uint32_t serial_stride(const ViewInfo& view) {
  if (view.field_bits == 8) return 4;
  return view.volume() >= 1.0 / 8 ? 2 : 1;
}

struct SerialStatistic {
  double delta_q = 0;  // Good's Q_t - Q_(t-1)
  double dof = 0;      // d^t - d^(t-1)
};

// Good's statistic of the circular counts: Q_t - Q_(t-1), where Q_k is
// Pearson's sum over the overlapping k-tuples, n symbols making n k-tuples.
// `spilled` (or null) holds counts moved out of the 32-bit table before
// they could wrap. Needs at least 32 symbols (a whole head).
SerialStatistic serial_statistic(const TupleCounts& c, const uint64_t* spilled = nullptr);

}  // namespace battery
