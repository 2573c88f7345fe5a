// The battery as a whole on one thread, in ns per source word, beside the
// raw draw of the family that feeds it (BM_RawDraw<Rb3w> in draws_bench):
// the battery's budget is a small multiple of the draw. Also the one-pass
// packing of the five bit views.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_common.h"
#include "generators/rb3w.h"
#include "tools/battery/battery.h"
#include "tools/battery/tests.h"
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

namespace {

// One test module on every view of 2^26 stream words of 32 bits, in ns per
// stream word: what the module adds to the battery's time on one thread. The
// blocks are made and packed outside the timing. range(0): the module's
// index in the module table (its name is the label).
void BM_BatteryModule(benchmark::State& st) {
  const battery::TestModule& module = battery::test_modules()[size_t(st.range(0))];
  constexpr size_t WORDS = size_t{1} << 26;
  const std::vector<battery::ViewInfo> views = battery::views_for(32);
  std::vector<std::vector<uint32_t>> packed(views.size());
  std::vector<uint32_t*> out(views.size(), nullptr);
  for (size_t k = 1; k < views.size(); ++k) {
    packed[k].resize(battery::view_words(views[k], battery::BLOCK_WORDS));
    out[k] = packed[k].data();
  }
  std::vector<uint32_t> block(battery::BLOCK_WORDS);
  for (auto _ : st) {
    std::vector<battery::TestList> tests(views.size());
    for (size_t k = 0; k < views.size(); ++k) module.add(views[k], tests[k]);
    fixed_seed<Rb3w>();
    Rb3w::Cursor draw;
    for (size_t done = 0; done < WORDS; done += block.size()) {
      st.PauseTiming();
      for (uint32_t& w : block) w = draw.next32();
      battery::pack_views(views.data(), views.size(), block.data(), block.size(), out.data());
      st.ResumeTiming();
      for (size_t k = 0; k < views.size(); ++k) {
        const std::span<const uint32_t> words =
            k == 0 ? std::span<const uint32_t>(block) : std::span<const uint32_t>(out[k], battery::view_words(views[k], block.size()));
        for (auto& t : tests[k]) t->consume(words);
      }
    }
    std::vector<battery::Result> results;
    for (auto& list : tests)
      for (auto& t : list) t->results(results);
    benchmark::DoNotOptimize(results.data());
  }
  st.SetLabel(module.name);
  set_ns_per_item(st, "ns/word", double(WORDS));
}
BENCHMARK(BM_BatteryModule)
    ->DenseRange(0, int(battery::test_modules().size()) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
