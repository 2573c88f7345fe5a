// The serial, weight and birthday tests' kernels on a block of random words,
// in ns per view word, each with the symbols and the sampling stride of its
// view. Cost per source word: all32 counts once, low1, low2, low4, low8 and
// high8 1/32, 1/16, 1/8, 1/4 and 1/4 of their figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_common.h"
#include "tools/battery/birthday.h"
#include "tools/battery/serial.h"
#include "tools/battery/views.h"
#include "tools/battery/weight.h"

namespace {

constexpr size_t BLOCK_WORDS = 1 << 17;  // whole strides of every view: 32 samples of 4096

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

// Arg: the view's bits per source word (32 all32, 1 low1, ..., 8 low8 and
// high8), which sets the symbols and the sampling stride the view uses.
battery::ViewInfo bench_view(const benchmark::State& st) {
  const int bits = static_cast<int>(st.range(0));
  if (bits == 32) return battery::find_view("all32");
  char name[16];
  std::snprintf(name, sizeof name, "low%d/32", bits);
  return battery::find_view(name);
}

void BM_Serial(benchmark::State& st) {
  const auto& block = random_block();
  const battery::ViewInfo view = bench_view(st);
  auto counts = std::make_unique<battery::TupleCounts>();
  counts->symbol_bits = view.field_bits == 8 ? 8 : 4;
  battery::BlockSampler sampler{battery::serial_stride(view)};
  for (auto _ : st) {
    sampler.each(block, [&](std::span<const uint32_t> w) {
      if (view.whole_words()) battery::serial_count_top_nibbles(*counts, w);
      else if (view.field_bits == 8) battery::serial_count_packed<8>(*counts, w);
      else battery::serial_count_packed<4>(*counts, w);
    });
    benchmark::DoNotOptimize(counts->counts);
  }
  set_ns_per_item(st, "ns/word", BLOCK_WORDS);
}
BENCHMARK(BM_Serial)->Arg(32)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

void BM_Weight(benchmark::State& st) {
  const auto& block = random_block();
  auto sums = std::make_unique<battery::WeightSums>();
  battery::BlockSampler sampler{battery::weight_stride(bench_view(st))};
  for (auto _ : st) {
    sampler.each(block, [&](std::span<const uint32_t> w) { battery::weight_count(*sums, w); });
    benchmark::DoNotOptimize(sums->lag_sum);
  }
  set_ns_per_item(st, "ns/word", BLOCK_WORDS);
}
BENCHMARK(BM_Weight)->Arg(32)->Arg(1);

void BM_Birthday(benchmark::State& st) {
  const auto& block = random_block();
  const uint32_t stride = battery::birthday_stride(bench_view(st));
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
BENCHMARK(BM_Birthday)->Arg(32)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

}  // namespace
