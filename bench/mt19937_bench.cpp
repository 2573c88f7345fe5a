// MT19937: the standard library's generator, to compare with our draw
// (BM_RawDraw<Mt> in draws_bench.cpp, one mt_next32 per word), and one
// regeneration, scalar and SSE2, in ns.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/bench_common.h"
#include "generators/mt19937.h"

namespace {

constexpr uint32_t DRAWS = 1 << 20;

// The same number of words as BM_RawDraw.
void BM_StdMt19937(benchmark::State& st) {
  std::mt19937 standard;
  for (auto _ : st) {
    uint32_t sink = 0;
    for (uint32_t i = 0; i < DRAWS; ++i) sink ^= static_cast<uint32_t>(standard());
    benchmark::DoNotOptimize(sink);
  }
  set_ns_per_draw(st, DRAWS);
}
BENCHMARK(BM_StdMt19937);

template <void (*Regenerate)(MtState&)>
void BM_MtRegenerate(benchmark::State& st) {
  MtState s;
  mt_seed(s, 5489);
  for (auto _ : st) {
    Regenerate(s);
    benchmark::DoNotOptimize(s.words);
  }
}
BENCHMARK(BM_MtRegenerate<mt_regenerate>)->Name("BM_MtRegenerate/scalar");
BENCHMARK(BM_MtRegenerate<mt_regenerate_sse2>)->Name("BM_MtRegenerate/sse2");

// The two side by side, in ns per regeneration (ratio = SSE2 / scalar). The
// scalar one is kept from being vectorized (mt19937.cpp).
constexpr int REGENERATIONS = 256;
MtState scalar_state;
MtState sse2_state;

template <void (*Regenerate)(MtState&), MtState& s>
void regenerations() {
  for (int i = 0; i < REGENERATIONS; ++i) {
    Regenerate(s);
    benchmark::DoNotOptimize(s.words);
  }
}

void BM_MtRegenerateSideBySide(benchmark::State& st) {
  mt_seed(scalar_state, 5489);
  mt_seed(sse2_state, 5489);
  time_side_by_side(st, "scalar ns", regenerations<mt_regenerate, scalar_state>, "sse2 ns",
                    regenerations<mt_regenerate_sse2, sse2_state>, REGENERATIONS);
}
BENCHMARK(BM_MtRegenerateSideBySide);

}  // namespace
