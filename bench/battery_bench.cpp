// The battery as a whole on one thread, in ns per source word, beside the
// raw draw of the family that feeds it (BM_RawDraw<Rb3w> in draws_bench):
// the battery's budget is a small multiple of the draw. Also the one-pass
// packing of the five bit views.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_common.h"
#include "generators/rb3w.h"
#include "tools/battery/battery.h"
#include "tools/battery/views.h"

namespace {

std::vector<uint32_t> rb3w_words(size_t n) {
  fixed_seed<Rb3w>();
  std::vector<uint32_t> words(n);
  Rb3w::Cursor draw;
  for (uint32_t& w : words) w = draw.next32();
  return words;
}

// A battery fed 2^22 words per iteration (a fresh battery each time, so
// tests that sample per doubling do their share of sampled work).
void BM_BatteryOneThread(benchmark::State& st) {
  const std::vector<uint32_t> words = rb3w_words(size_t{1} << 22);
  for (auto _ : st) {
    battery::Battery b(1);
    for (size_t i = 0; i < words.size(); i += battery::BLOCK_WORDS)
      b.consume(words.data() + i, battery::BLOCK_WORDS);
    benchmark::DoNotOptimize(b.results().size());
  }
  set_ns_per_item(st, "ns/word", double(words.size()));
}
BENCHMARK(BM_BatteryOneThread)->Unit(benchmark::kMillisecond);

void BM_PackViews(benchmark::State& st) {
  const std::vector<uint32_t> words = rb3w_words(battery::BLOCK_WORDS);
  const std::vector<battery::ViewInfo> views = battery::views_for(32);
  std::vector<std::vector<uint32_t>> packed(views.size());
  std::vector<uint32_t*> out(views.size(), nullptr);
  for (size_t k = 1; k < views.size(); ++k) {
    packed[k].resize(battery::view_words(views[k], words.size()));
    out[k] = packed[k].data();
  }
  for (auto _ : st) {
    battery::pack_views(views.data(), views.size(), words.data(), words.size(), out.data());
    benchmark::DoNotOptimize(out[1]);
  }
  set_ns_per_item(st, "ns/word", double(words.size()));
}
BENCHMARK(BM_PackViews);

}  // namespace
