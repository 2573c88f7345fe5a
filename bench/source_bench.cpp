// Sources: a fill of 2^16 words from the built-in xorshift128 family (its
// cursor inlined in the fill loop) beside the same algorithm and loop behind
// the plugin interface (unittests/plugins/xor128_plugin.c, one indirect call
// per fill), in ns per word; the plugin should run at 0.9 of the built-in's
// speed or better. MT19937 and Rb5u as built-in sources and the example
// PCG32 plugin for scale. A 64-bit plugin side by side with the same loop
// built in.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "tools/source/source.h"

namespace {

constexpr size_t FILL_WORDS = size_t{1} << 16;

std::unique_ptr<WordSource> source_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return parse_source("benchmarks", static_cast<int>(argv.size()), argv.data());
}

void BM_SourceFill(benchmark::State& st, const std::string& text) {
  const std::unique_ptr<WordSource> source = source_of(text);
  alignas(64) static uint32_t block[FILL_WORDS];
  for (auto _ : st) {
    source->fill(block, FILL_WORDS);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
  }
  set_ns_per_item(st, "ns/word", FILL_WORDS);
}

const std::string plugins = SUITE_PLUGIN_DIR;
BENCHMARK_CAPTURE(BM_SourceFill, builtin_xor, std::string("xor seed2 1 1"));
BENCHMARK_CAPTURE(BM_SourceFill, plugin_xor128, "plugin " + plugins + "/librng_test_xor128.so 1");
BENCHMARK_CAPTURE(BM_SourceFill, builtin_mt, std::string("mt seed 1"));
BENCHMARK_CAPTURE(BM_SourceFill, builtin_rb5u, std::string("rb5u seed 1 1"));
BENCHMARK_CAPTURE(BM_SourceFill, plugin_pcg32, "plugin " + plugins + "/librng_pcg32.so 1");

// The loop of examples/plugin/splitmix64.c, built in: one call per block,
// as the plugin's fill is.
[[gnu::noinline]] void splitmix64_fill(uint64_t& state, uint64_t* words, size_t n) {
  uint64_t s = state;
  for (size_t i = 0; i < n; ++i) {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    words[i] = z ^ (z >> 31);
  }
  state = s;
}

// A 64-bit plugin's source against the same loop built in, in alternating
// calls: the source's fill of 2^16 32-bit words (one virtual call, then the
// plugin's loop writing its 64-bit words straight into the block) and the
// built-in loop's 2^15 64-bit words; ns per 64-bit word, and "ratio" plugin
// / built in, which should stay at most 1.05.
void BM_Plugin64SideBySide(benchmark::State& st) {
  const std::unique_ptr<WordSource> source =
      source_of("plugin " + plugins + "/librng_splitmix64.so 1");
  alignas(64) static uint32_t block[FILL_WORDS];
  alignas(64) static uint64_t built_in[FILL_WORDS / 2];
  uint64_t state = 1;
  time_side_by_side(
      st, "built-in ns",
      [&] {
        splitmix64_fill(state, built_in, FILL_WORDS / 2);
        benchmark::DoNotOptimize(built_in);
        benchmark::ClobberMemory();
      },
      "plugin ns",
      [&] {
        source->fill(block, FILL_WORDS);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
      },
      FILL_WORDS / 2);
}
BENCHMARK(BM_Plugin64SideBySide);

}  // namespace
