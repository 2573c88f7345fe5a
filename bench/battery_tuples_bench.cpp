// The serial, weight and birthday tests' kernels on a block of random words,
// in ns per view word, each with the symbols or the sampling stride its view
// uses. Cost per source word: all32 counts once, the bit views 1/32, 1/16,
// 1/8, 1/4 and 1/4 of it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_common.h"
#include "tools/battery/birthday.h"
#include "tools/battery/serial.h"
#include "tools/battery/weight.h"

namespace {

constexpr size_t BLOCK_WORDS = 1 << 16;

const std::vector<uint32_t>& random_block() {
  static const std::vector<uint32_t> block = [] {
    std::vector<uint32_t> b(BLOCK_WORDS);
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (uint32_t& w : b) {  // splitmix64
      uint64_t z = (x += 0x9e3779b97f4a7c15ull);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      w = static_cast<uint32_t>(z ^ (z >> 31));
    }
    return b;
  }();
  return block;
}

// Arg: 0 top nibbles (all32), 4 nibbles (low1, low2, low4), 8 bytes (low8, high8).
void BM_Serial(benchmark::State& st) {
  const auto& block = random_block();
  auto counts = std::make_unique<battery::TupleCounts>();
  counts->symbol_bits = st.range(0) == 8 ? 8 : 4;
  for (auto _ : st) {
    if (st.range(0) == 0) battery::serial_count_top_nibbles(*counts, block);
    else if (st.range(0) == 4) battery::serial_count_packed<4>(*counts, block);
    else battery::serial_count_packed<8>(*counts, block);
    benchmark::DoNotOptimize(counts->counts);
  }
  set_ns_per_item(st, "ns/word", BLOCK_WORDS);
}
BENCHMARK(BM_Serial)->Arg(0)->Arg(4)->Arg(8);

void BM_Weight(benchmark::State& st) {
  const auto& block = random_block();
  auto sums = std::make_unique<battery::WeightSums>();
  for (auto _ : st) {
    battery::weight_count(*sums, block);
    benchmark::DoNotOptimize(sums->lag_sum);
  }
  set_ns_per_item(st, "ns/word", BLOCK_WORDS);
}
BENCHMARK(BM_Weight);

// Arg: the view's bits per source word, which sets the sampling stride.
void BM_Birthday(benchmark::State& st) {
  const auto& block = random_block();
  const battery::ViewInfo view{"", static_cast<int>(st.range(0)), 0};
  const uint32_t stride = battery::birthday_stride(view);
  std::vector<uint32_t> birthdays(battery::BIRTHDAY_M), scratch(battery::BIRTHDAY_M);
  uint64_t repeated = 0;
  for (auto _ : st) {
    for (size_t b = 0; b < BLOCK_WORDS / battery::BIRTHDAY_M; b += stride) {
      std::copy_n(block.data() + b * battery::BIRTHDAY_M, battery::BIRTHDAY_M, birthdays.data());
      repeated += battery::repeated_spacings(birthdays.data(), scratch.data(), battery::BIRTHDAY_M);
    }
    benchmark::DoNotOptimize(repeated);
  }
  set_ns_per_item(st, "ns/word", BLOCK_WORDS);
}
BENCHMARK(BM_Birthday)->Arg(32)->Arg(8)->Arg(4)->Arg(2)->Arg(1);

}  // namespace
