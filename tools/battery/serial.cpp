// Good's serial test on every view: the packed bit views give nibbles
// (16 symbols, 4-tuples) or bytes (256 symbols, pairs), the whole words the
// top nibble of each word (4-tuples of four successive words).
#include "tools/battery/serial.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "tools/battery/tests.h"
#include "tools/report/stats.h"

namespace battery {

SerialStatistic serial_statistic(const TupleCounts& c, const uint64_t* spilled) {
  const int bits = c.symbol_bits;
  const int t = SERIAL_CELL_BITS / bits;
  std::vector<uint64_t> counts(c.counts, c.counts + SERIAL_CELLS);
  if (spilled)
    for (uint32_t i = 0; i < SERIAL_CELLS; ++i) counts[i] += spilled[i];
  // The first t - 1 symbols were counted after a stream of zeros; they end
  // the tuples that wrap around from the stream's end instead.
  for (int q = 0; q < t - 1; ++q) {
    --counts[serial_cell(0, c.head, bits, q)];
    ++counts[serial_cell(c.tail, c.head, bits, q)];
  }
  const uint32_t shorter_cells = SERIAL_CELLS >> bits;
  std::vector<uint64_t> shorter(shorter_cells, 0);
  unsigned __int128 sum_sq = 0, shorter_sum_sq = 0;
  for (uint32_t i = 0; i < SERIAL_CELLS; ++i) {
    sum_sq += static_cast<unsigned __int128>(counts[i]) * counts[i];
    shorter[i & (shorter_cells - 1)] += counts[i];
  }
  for (const uint64_t s : shorter) shorter_sum_sq += static_cast<unsigned __int128>(s) * s;
  // Q_k = d^k sum c^2 / n - n, so the difference needs the sums only; it is
  // exact up to the last division (d sum c^2 >= the marginal's sum).
  const unsigned __int128 numerator = SERIAL_CELLS * sum_sq - shorter_cells * shorter_sum_sq;
  SerialStatistic s;
  s.delta_q = static_cast<double>(static_cast<long double>(numerator) / c.symbols);
  s.dof = static_cast<double>(SERIAL_CELLS - shorter_cells);
  return s;
}

namespace {

enum class SymbolSource { nibbles, bytes, top_nibbles };

class SerialTest final : public Test {
 public:
  SerialTest(SymbolSource source, uint32_t stride) : source_(source) {
    counts_.symbol_bits = source == SymbolSource::bytes ? 8 : 4;
    sampler_.stride = stride;
  }

  void consume(std::span<const uint32_t> words) override {
    sampler_.each(words, [this](std::span<const uint32_t> w) {
      while (!w.empty()) {
        const std::span<const uint32_t> piece = w.first(std::min(w.size(), MAX_PIECE));
        // No 32-bit count can wrap before the table has taken 2^32 symbols.
        const uint64_t per_word = source_ == SymbolSource::top_nibbles ? 1 : 32 / counts_.symbol_bits;
        if (counts_.symbols - spilled_at_ + piece.size() * per_word >= (uint64_t{1} << 32)) spill();
        count(piece);
        w = w.subspan(piece.size());
      }
    });
  }

  void results(std::vector<Result>& out) const override {
    // At least 5 tuples expected in every cell.
    if (counts_.symbols < 5 * uint64_t{SERIAL_CELLS}) return;
    const SerialStatistic s = serial_statistic(counts_, spilled_.get());
    out.push_back({"serial", params(), s.delta_q, rngreport::chi2_two_sided(s.delta_q, s.dof)});
  }

 private:
  static constexpr size_t MAX_PIECE = size_t{1} << 24;

  void count(std::span<const uint32_t> w) {
    switch (source_) {
      case SymbolSource::nibbles: return serial_count_packed<4>(counts_, w);
      case SymbolSource::bytes: return serial_count_packed<8>(counts_, w);
      case SymbolSource::top_nibbles: return serial_count_top_nibbles(counts_, w);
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

  const char* params() const {
    switch (source_) {
      case SymbolSource::nibbles: return "nibbles 4-tuples";
      case SymbolSource::bytes: return "bytes 2-tuples";
      case SymbolSource::top_nibbles: return "top nibbles 4-tuples";
    }
    return "";
  }

  SymbolSource source_;
  BlockSampler sampler_;
  TupleCounts counts_;
  std::unique_ptr<uint64_t[]> spilled_;
  uint64_t spilled_at_ = 0;  // symbols counted at the last spill
};

}  // namespace

void add_serial_tests(const ViewInfo& view, TestList& tests) {
  SymbolSource source = SymbolSource::nibbles;
  if (view.whole_words() && view.word_bits == 32) source = SymbolSource::top_nibbles;
  else if (view.field_bits == 8 || view.whole_words()) source = SymbolSource::bytes;
  tests.push_back(std::make_unique<SerialTest>(source, serial_stride(view)));
}

}  // namespace battery
