// The rank and linear complexity tests in ns per view word: each module on a
// block of random words as a view of the given kind, from an empty test to
// the given length (the one-off work of the larger sizes included), and the
// kernels on their own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_common.h"
#include "tools/battery/lincomp.h"
#include "tools/battery/rank.h"
#include "tools/battery/tests.h"
#include "tools/battery/views.h"

namespace {

std::vector<uint32_t> random_words(size_t n, uint64_t seed) {
  std::vector<uint32_t> w(n);
  for (auto& x : w) {
    uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    x = uint32_t((z ^ (z >> 31)) >> 32);
  }
  return w;
}

// range(0): the view; range(1): log2 of the view words fed.
template <void (*Add)(const battery::ViewInfo&, battery::TestList&)>
void BM_Module(benchmark::State& st) {
  const battery::ViewInfo view = battery::views_for(32)[size_t(st.range(0))];
  const size_t n = size_t{1} << st.range(1);
  // 4 MiB of random words, fed over and over: the work does not depend on
  // the words, every matrix and every sequence of up to 2^17 bits is still
  // random, and the words come from the cache as a fresh block does.
  const std::vector<uint32_t> words = random_words(std::min(n, size_t{1} << 20), 1);
  constexpr size_t BLOCK = 1 << 16;
  for (auto _ : st) {
    battery::TestList tests;
    Add(view, tests);
    for (size_t at = 0; at < n; at += BLOCK)
      tests[0]->consume(std::span<const uint32_t>(words.data() + at % words.size(), BLOCK));
    std::vector<battery::Result> results;
    tests[0]->results(results);
    benchmark::DoNotOptimize(results);
  }
  st.SetLabel(view.name);
  set_ns_per_item(st, "ns/view word", double(n));
}
// Each view at the length it has when the source holds 2^28 words.
BENCHMARK(BM_Module<battery::add_rank_tests>)
    ->Args({0, 28})
    ->Args({1, 23})
    ->Args({2, 24})
    ->Args({3, 25})
    ->Args({4, 26})
    ->Args({5, 26})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Module<battery::add_lincomp_tests>)
    ->Args({0, 28})
    ->Args({1, 23})
    ->Args({2, 24})
    ->Args({3, 25})
    ->Args({4, 26})
    ->Args({5, 26})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One matrix of range(0) x range(0) bits: ns per matrix word (32 bits).
void BM_RankMatrix(benchmark::State& st) {
  const int n = int(st.range(0));
  const std::vector<uint32_t> words = random_words(size_t(n) * n / 32, 2);
  std::vector<uint64_t> m(words.size() / 2 + 1);
  for (auto _ : st) {
    std::memcpy(m.data(), words.data(), words.size() * 4);
    if (n == 32) {
      uint32_t rows[32];
      std::memcpy(rows, words.data(), sizeof rows);
      benchmark::DoNotOptimize(battery::rank_rows32(rows, n));
    } else if (n == 64) {
      benchmark::DoNotOptimize(battery::rank_rows64(m.data(), n));
    } else {
      benchmark::DoNotOptimize(battery::rank_wide(m.data(), n, n / 64));
    }
  }
  set_ns_per_item(st, "ns/word", double(words.size()));
}
BENCHMARK(BM_RankMatrix)
    ->Arg(32)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(1536)
    ->Arg(4096)
    ->Arg(6144)
    ->Arg(16384)
    ->Arg(20480)
    ->Unit(benchmark::kMillisecond);

// Berlekamp-Massey on range(0) random bits: ns per bit.
void BM_BerlekampMassey(benchmark::State& st) {
  const int64_t n = st.range(0);
  const std::vector<uint32_t> words = random_words(size_t(n / 32), 3);
  for (auto _ : st) {
    battery::BerlekampMassey bm;
    for (size_t k = 0; k < words.size(); k += 2)
      bm.append(words[k] | uint64_t{words[k + 1]} << 32, 64);
    bm.advance(n);
    benchmark::DoNotOptimize(bm.complexity());
  }
  set_ns_per_item(st, "ns/bit", double(n));
}
BENCHMARK(BM_BerlekampMassey)
    ->Arg(1 << 14)
    ->Arg(1 << 16)
    ->Arg(1 << 18)
    ->Unit(benchmark::kMillisecond);

}  // namespace
