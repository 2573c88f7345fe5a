// MT19937: the standard library's generator, to compare with our draw
// (BM_RawDraw<Mt> in draws_bench.cpp, one mt_next32 per word), one
// regeneration, scalar and SSE2, in ns, and the draw before and since the
// regeneration tempers the words.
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
    benchmark::DoNotOptimize(s.tempered);
  }
}
BENCHMARK(BM_MtRegenerate<mt_regenerate>)->Name("BM_MtRegenerate/scalar");
BENCHMARK(BM_MtRegenerate<mt_regenerate_sse2>)->Name("BM_MtRegenerate/sse2");
BENCHMARK(BM_MtRegenerate<mt_regenerate_tempered_sse2>)->Name("BM_MtRegenerate/sse2_tempered");

// The 624 new words tempered one at a time into `tempered`, kept scalar like
// the reference regeneration: the work the draw did per word before the
// regeneration tempered.
[[gnu::optimize("no-tree-vectorize")]] void temper_word_by_word(MtState& s) {
  for (int i = 0; i < MT_N; ++i) s.tempered[i] = mt_temper(s.words[i]);
}

template <void (*Regenerate)(MtState&)>
void regenerate_then_temper(MtState& s) {
  Regenerate(s);
  temper_word_by_word(s);
}

// Side by side, in ns per regeneration of 624 tempered words (ratio =
// second / first): the scalar reference regeneration and tempering against
// the draw's SSE2 regeneration that tempers; then the SSE2 regeneration of
// words only with scalar tempering, as the draw did it before, against the same.
constexpr int REGENERATIONS = 256;
MtState first_state;
MtState second_state;

template <void (*Regenerate)(MtState&), MtState& s>
void regenerations() {
  for (int i = 0; i < REGENERATIONS; ++i) {
    Regenerate(s);
    benchmark::DoNotOptimize(s.words);
    benchmark::DoNotOptimize(s.tempered);
  }
}

template <void (*First)(MtState&), void (*Second)(MtState&)>
void regenerations_side_by_side(benchmark::State& st, const char* first_name,
                                const char* second_name) {
  mt_seed(first_state, 5489);
  mt_seed(second_state, 5489);
  time_side_by_side(st, first_name, regenerations<First, first_state>, second_name,
                    regenerations<Second, second_state>, REGENERATIONS);
}

void BM_MtRegenerateSideBySide(benchmark::State& st) {
  regenerations_side_by_side<regenerate_then_temper<mt_regenerate>, mt_regenerate_tempered_sse2>(
      st, "scalar ns", "sse2 ns");
}
BENCHMARK(BM_MtRegenerateSideBySide);

void BM_MtRegenerateWordsOnlySideBySide(benchmark::State& st) {
  regenerations_side_by_side<regenerate_then_temper<mt_regenerate_sse2>,
                             mt_regenerate_tempered_sse2>(st, "words only ns", "tempering ns");
}
BENCHMARK(BM_MtRegenerateWordsOnlySideBySide);

// The draw before the regeneration tempered: mt_temper on each word as it is
// drawn, after the SSE2 regeneration of the words alone.
[[gnu::noinline]] void renew_words_only(MtState& s) {
  if (s.next_index == MT_UNSEEDED) mt_seed(s, 5489u);
  mt_regenerate_sse2(s);
  s.next_index = 0;
}

inline uint32_t next32_tempering_each(MtState& s) {
  if (s.next_index >= MT_N) [[unlikely]]
    renew_words_only(s);
  return mt_temper(s.words[s.next_index++]);
}

// Raw draws side by side, in ns per draw (ratio = today's / the draw that
// tempered word by word), both from the same seeding, the Mt family's
// cursor on its own state. The words are folded into one value so that none
// can be dropped, as in BM_RawDraw.
void tempering_each_draws() {
  uint32_t sink = 0;
  for (uint32_t i = 0; i < DRAWS; ++i) sink ^= next32_tempering_each(first_state);
  benchmark::DoNotOptimize(sink);
}

void cursor_draws() {
  Mt::Cursor draw;
  uint32_t sink = 0;
  for (uint32_t i = 0; i < DRAWS; ++i) sink ^= draw.next32();
  benchmark::DoNotOptimize(sink);
}

void BM_MtDrawSideBySide(benchmark::State& st) {
  const uint32_t key[4] = {1, 1, 1, 1};
  mt_seed_array(first_state, key, 4);
  Mt::seed(key);
  time_side_by_side(st, "tempering each ns", tempering_each_draws, "tempered ahead ns",
                    cursor_draws, DRAWS);
}
BENCHMARK(BM_MtDrawSideBySide);

}  // namespace
