// Good's serial test on every view: the packed bit views give nibbles
// (16 symbols, 4-tuples) or bytes (256 symbols, pairs), the whole words the
// top nibble of each word (4-tuples of four successive words).
#include "tools/battery/serial.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "tools/battery/tests.h"
#include "tools/report/stats.h"

namespace battery {

std::vector<uint64_t> serial_tuples(const TupleCounts& c, const uint64_t* spilled) {
  const int bits = c.symbol_bits;
  const int t = SERIAL_CELL_BITS / bits;
  std::vector<uint64_t> counts(c.counts, c.counts + SERIAL_CELLS);
  if (spilled)
    for (uint32_t i = 0; i < SERIAL_CELLS; ++i) counts[i] += spilled[i];
  for (int q = 0; q < t - 1; ++q) --counts[serial_cell(0, c.head, bits, q)];
  // The table's cell holds the newest symbol in its highest digit: the
  // symbols of a cell in reverse order are its bytes swapped, and for
  // nibbles the nibbles of each byte swapped too.
  static_assert(SERIAL_CELL_BITS == 16);
  std::vector<uint64_t> tuples(SERIAL_CELLS);
  for (uint32_t cell = 0; cell < SERIAL_CELLS; ++cell) {
    uint32_t reversed = ((cell & 0xff) << 8) | (cell >> 8);
    if (bits == 4) reversed = ((reversed & 0x0f0f) << 4) | ((reversed >> 4) & 0x0f0f);
    tuples[reversed] = counts[cell];
  }
  return tuples;
}

std::vector<TupleStatistic> serial_statistics(const TupleCounts& c, const uint64_t* spilled) {
  const int d = 1 << c.symbol_bits;
  const int t = SERIAL_CELL_BITS / c.symbol_bits;
  const std::vector<uint64_t> tuples = serial_tuples(c, spilled);
  const std::vector<double> p(size_t(d), 1.0 / d);
  std::vector<int> lengths;
  for (int s = 1; s <= t; ++s) lengths.push_back(s);
  return tuple_statistics(tuples.data(), d, t, p.data(), lengths);
}

namespace {

enum class SymbolSource { nibbles, bytes, top_nibbles };

class SerialTest final : public Test {
 public:
  SerialTest(SymbolSource source, uint32_t stride, int word_bits) : source_(source), word_bits_(word_bits) {
    counts_.symbol_bits = source == SymbolSource::bytes ? 8 : 4;
    sampler_.stride = stride;
    // Whole 2^16-word blocks: a read block brings the 256 KiB table back into
    // the cache, which only many increments pay for.
    sampler_.block_words = size_t{1} << 16;
  }

  void consume(std::span<const uint32_t> words) override {
    sampler_.each(words, [this](std::span<const uint32_t> w) {
      while (!w.empty()) {
        const std::span<const uint32_t> piece = w.first(std::min(w.size(), MAX_PIECE));
        // No 32-bit count can wrap before the table has taken 2^32 symbols.
        const uint64_t per_word = source_ == SymbolSource::top_nibbles ? 4 : 32 / counts_.symbol_bits;
        if (counts_.symbols - spilled_at_ + piece.size() * per_word >= (uint64_t{1} << 32)) spill();
        count(piece);
        w = w.subspan(piece.size());
      }
    });
  }

  void results(std::vector<Result>& out) const override {
    if (counts_.symbols < 32) return;
    for (const TupleStatistic& s : serial_statistics(counts_, spilled_.get())) {
      if (!s.valid) continue;
      char params[40];
      std::snprintf(params, sizeof params, "%s %d-tuples", name(), s.length);
      out.push_back({"serial", params, s.chi2, s.p});
    }
  }

 private:
  static constexpr size_t MAX_PIECE = size_t{1} << 24;

  void count(std::span<const uint32_t> w) {
    switch (source_) {
      case SymbolSource::nibbles: return serial_count_packed<4>(counts_, w);
      case SymbolSource::bytes: return serial_count_packed<8>(counts_, w);
      case SymbolSource::top_nibbles: return serial_count_top_nibbles(counts_, w, word_bits_);
    }
  }

  // Moves the 32-bit counts into 64-bit ones, made at the first spill (after
  // 2^32 symbols: a good generator's cells hold about 2^16 each by then).
  void spill() {
    if (!spilled_) spilled_ = std::make_unique<uint64_t[]>(SERIAL_CELLS);
    for (uint32_t i = 0; i < SERIAL_CELLS; ++i) {
      spilled_[i] += counts_.counts[i];
      counts_.counts[i] = 0;
    }
    spilled_at_ = counts_.symbols;
  }

  const char* name() const {
    switch (source_) {
      case SymbolSource::nibbles: return "nibbles";
      case SymbolSource::bytes: return "bytes";
      case SymbolSource::top_nibbles: return "top nibbles";
    }
    return "";
  }

  SymbolSource source_;
  int word_bits_;
  BlockSampler sampler_;
  TupleCounts counts_;
  std::unique_ptr<uint64_t[]> spilled_;
  uint64_t spilled_at_ = 0;  // symbols counted at the last spill
};

}  // namespace

void add_serial_tests(const ViewInfo& view, TestList& tests) {
  SymbolSource source = SymbolSource::nibbles;
  if (view.whole_words()) source = SymbolSource::top_nibbles;
  else if (view.field_bits == 8) source = SymbolSource::bytes;
  tests.push_back(std::make_unique<SerialTest>(source, serial_stride(view), view.word_bits));
}

}  // namespace battery
