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
#include <vector>

#include "tools/battery/block_sampler.h"
#include "tools/battery/test.h"
#include "tools/battery/tuples.h"

namespace battery {

inline constexpr int SERIAL_CELL_BITS = 16;
inline constexpr uint32_t SERIAL_CELLS = 1u << SERIAL_CELL_BITS;

struct TupleCounts {
  int symbol_bits = 4;       // 4 or 8; the tuple length is 16 / symbol_bits
  uint32_t counts[SERIAL_CELLS] = {};
  uint64_t symbols = 0;      // symbols counted so far
  uint32_t head = 0;         // the first 32 bits of the symbol stream
  uint32_t tail = 0;         // the last 32 bits of the symbol stream
  uint32_t phase = 0;        // stream words seen, for the top nibbles of 64-bit words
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

// Counts the tuples of the top nibble of each W-bit word (16 symbols,
// 4-tuples): the symbol stream is the top nibbles in order, `tail` its last 8
// symbols. A 32-bit stream word holds 32 / W words, first lowest; for W = 64
// the top nibble is in every 2nd stream word, `phase` says where the stream is.
inline void serial_count_top_nibbles(TupleCounts& c, std::span<const uint32_t> words, int word_bits = 32) {
  uint32_t* counts = c.counts;
  uint32_t tail = c.tail;
  uint64_t symbols = c.symbols;
  auto count = [&](uint32_t top) {  // the nibble in bits 28..31
    if (symbols < 8) c.head |= (top >> 28) << (4 * symbols);
    tail = (tail >> 4) | top;
    ++counts[tail >> SERIAL_CELL_BITS];
    ++symbols;
  };
  constexpr uint32_t TOP = 0xf0000000u;
  switch (word_bits) {
    case 8:
      for (const uint32_t w : words) {
        count((w << 24) & TOP);
        count((w << 16) & TOP);
        count((w << 8) & TOP);
        count(w & TOP);
      }
      break;
    case 16:
      for (const uint32_t w : words) {
        count((w << 16) & TOP);
        count(w & TOP);
      }
      break;
    case 64:
      for (const uint32_t w : words)
        if (c.phase++ & 1) count(w & TOP);
      break;
    default:
      for (const uint32_t w : words) count(w & TOP);
  }
  c.tail = tail;
  c.symbols = symbols;
}

// Blocks of 2^16 view words counted, one in `stride`, to stay within the
// time budget (an increment in the 256 KiB table costs about 1 ns): low1
// and the views of every 2nd and 4th word are read whole, low2 one block in
// 2, low4's nibbles (an increment per stream word) one in 4, the byte views
// (the same) one in 8, the top nibbles of the whole words one in 16.
inline uint32_t serial_stride(const ViewInfo& view) {
  return view.whole_words() ? 16 : bit_view_stride(view);
}

// The non-circular counts of the t-tuples (t = 16 / symbol_bits), newest
// symbol in the lowest digit as tuples.h counts them: the tuples that end at
// the first t - 1 symbols (counted after a stream of zeros) taken out.
// `spilled` (or null) holds counts moved out of the 32-bit table before
// they could wrap. Needs at least 32 symbols (a whole head).
std::vector<uint64_t> serial_tuples(const TupleCounts& c, const uint64_t* spilled = nullptr);

// X_1 .. X_t of the symbols (tuples.h), each uniform symbol equally likely:
// X_1 is the frequency test of the symbols, X_t the serial test proper.
std::vector<TupleStatistic> serial_statistics(const TupleCounts& c, const uint64_t* spilled = nullptr);

}  // namespace battery
