// One test module on one view, in ns per stream word (the view's words of 2^16
// stream words of a good generator, consumed 64 times: cache-warm, so below
// what BM_BatteryModule measures in the battery's traffic), and the bit-count
// test's two popcount kernels side by side.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_common.h"
#include "tools/battery/bitcount.h"
#include "tools/battery/linear_kernels.h"
#include "tools/battery/tests.h"
#include "tools/battery/views.h"

namespace {

constexpr size_t STREAM_WORDS = size_t{1} << 16;

std::vector<uint32_t> good_words(size_t n) {
  std::vector<uint32_t> w(n);
  uint64_t x = 0x9e3779b97f4a7c15ull;
  for (uint32_t& v : w) {  // splitmix64
    uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    v = static_cast<uint32_t>(z ^ (z >> 31));
  }
  return w;
}

// range(0): the module's index in the module table; range(1): the view's
// index in views_for(32), where the module runs. The label names both.
void BM_ModuleOnView(benchmark::State& st) {
  const battery::TestModule& module = battery::test_modules()[size_t(st.range(0))];
  const battery::ViewInfo view = battery::views_for(32)[size_t(st.range(1))];
  const std::vector<uint32_t> stream = good_words(STREAM_WORDS);
  std::vector<uint32_t> packed(battery::view_words(view, STREAM_WORDS));
  battery::pack_view(view, stream.data(), STREAM_WORDS, packed.data());
  battery::TestList tests;
  module.add(view, tests);
  for (auto _ : st) {
    for (auto& t : tests) t->consume(packed);
  }
  st.SetLabel(std::string(module.name) + " " + view.name);
  set_ns_per_item(st, "ns/word", double(STREAM_WORDS));
}

void module_view_args(benchmark::internal::Benchmark* b) {
  const auto modules = battery::test_modules();
  for (size_t m = 0; m < modules.size(); ++m) {
    if (std::strcmp(modules[m].name, "residue") != 0 && std::strcmp(modules[m].name, "bitcount") != 0 &&
        std::strcmp(modules[m].name, "float") != 0)
      continue;
    const std::vector<battery::ViewInfo> views = battery::views_for(32);
    for (size_t v = 0; v < views.size(); ++v) {
      battery::TestList tests;
      modules[m].add(views[v], tests);
      if (!tests.empty()) b->Args({int64_t(m), int64_t(v)});
    }
  }
}
BENCHMARK(BM_ModuleOnView)->Apply(module_view_args);

// The ones in runs of 32 words: baseline and AVX2, in ns per word.
void BM_BitcountOnes(benchmark::State& st) {
  if (!battery::cpu_has_avx2()) {
    st.SkipWithError("this processor lacks AVX2");
    return;
  }
  const std::vector<uint32_t> words = good_words(STREAM_WORDS);
  std::vector<uint32_t> ones(STREAM_WORDS / 32);
  time_side_by_side(
      st, "baseline", [&] { battery::ones_per_32_words(words.data(), ones.size(), ones.data()); }, "avx2",
      [&] { battery::avx2::ones_per_32_words(words.data(), ones.size(), ones.data()); }, double(STREAM_WORDS));
  benchmark::DoNotOptimize(ones.data());
}
BENCHMARK(BM_BitcountOnes);

}  // namespace
