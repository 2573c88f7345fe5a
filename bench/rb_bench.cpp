// Rb5u and Rb3w, both builds: one refill, in ns per refill, alone and the
// portable and SSE4.1 builds side by side (ratio = SSE4.1 / portable). Their
// draws and chi-square kernels are in draws_bench.cpp.
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"
#include "generators/rb3w.h"
#include "generators/rb5u.h"

namespace {

// One refill, the remix of every 2129th included at its natural rate.
template <class F>
void BM_RbRefill(benchmark::State& st) {
  if (!seed_or_skip<F>(st)) return;
  for (auto _ : st) {
    F::Draw::refill(F::state);
    benchmark::ClobberMemory();
  }
  set_ns_per_item(st, "ns/refill", 1);
}
BENCHMARK(BM_RbRefill<Rb5u>);
BENCHMARK(BM_RbRefill<Rb5uSse4>);
BENCHMARK(BM_RbRefill<Rb3w>);
BENCHMARK(BM_RbRefill<Rb3wSse4>);

constexpr int REFILLS = 1024;

template <class F>
void refills() {
  for (int i = 0; i < REFILLS; ++i) {
    F::Draw::refill(F::state);
    benchmark::ClobberMemory();
  }
}

template <class Portable, class Vector>
void BM_RbRefillSideBySide(benchmark::State& st) {
  if (!seed_or_skip<Portable>(st) || !seed_or_skip<Vector>(st)) return;
  time_side_by_side(st, "portable ns", refills<Portable>, "sse4 ns", refills<Vector>, REFILLS);
}
BENCHMARK(BM_RbRefillSideBySide<Rb5u, Rb5uSse4>);
BENCHMARK(BM_RbRefillSideBySide<Rb3w, Rb3wSse4>);

}  // namespace
