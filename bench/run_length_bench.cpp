// The run-length kernels in ns per draw (the raw draws are in draws_bench.cpp),
// and the serial counter against a bit-by-bit loop on the same words.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_common.h"
#include "generators/mt19937.h"
#include "generators/rb5u.h"
#include "generators/sfmt.h"
#include "generators/xorshift128.h"
#include "tests/run_length.h"
#include "unittests/run_length_reference.h"

namespace {

constexpr uint32_t DRAWS = 1 << 22;

template <class F>
void BM_Len03Kernel(benchmark::State& st) {
  if (!seed_or_skip<F>(st)) return;
  for (auto _ : st) {
    RunTables tables = {};
    len03_count<F>(tables, static_cast<int>(st.range(0)), 1, DRAWS);
    benchmark::DoNotOptimize(tables);
  }
  set_ns_per_draw(st, DRAWS);
}
BENCHMARK(BM_Len03Kernel<Xor128>)->Arg(0)->Arg(31);
BENCHMARK(BM_Len03Kernel<Mt>)->Arg(31);
BENCHMARK(BM_Len03Kernel<Sfmt>)->Arg(31);
BENCHMARK(BM_Len03Kernel<SfmtSse2>)->Arg(31);
BENCHMARK(BM_Len03Kernel<Rb5u>)->Arg(31);
BENCHMARK(BM_Len03Kernel<Rb5uSse4>)->Arg(31);

// The draw-by-draw loop with a branch per draw, for comparison.
void BM_Len03Plain(benchmark::State& st) {
  fixed_seed<Xor128>();
  for (auto _ : st) {
    PlainRunCounter plain = plain_len03<Xor128>(31, 1, DRAWS);
    benchmark::DoNotOptimize(plain);
  }
  set_ns_per_draw(st, DRAWS);
}
BENCHMARK(BM_Len03Plain);

// The kernel the programs take on this processor (the wide one where it
// runs), and the table kernel that every x86-64 runs.
template <class F, bool Table = false>
void BM_LenSerKernel(benchmark::State& st) {
  if (!seed_or_skip<F>(st)) return;
  for (auto _ : st) {
    RunTables tables = {};
    lenser_count<F>(tables, 1, DRAWS, !Table && wide_run_counting());
    benchmark::DoNotOptimize(tables);
  }
  set_ns_per_draw(st, DRAWS);
}
template <class F>
void BM_LenSerTableKernel(benchmark::State& st) {
  BM_LenSerKernel<F, true>(st);
}
BENCHMARK(BM_LenSerKernel<Xor128>);
BENCHMARK(BM_LenSerKernel<Mt>);
BENCHMARK(BM_LenSerKernel<Sfmt>);
BENCHMARK(BM_LenSerKernel<Rb5uSse4>);
BENCHMARK(BM_LenSerTableKernel<Xor128>);
BENCHMARK(BM_LenSerTableKernel<Mt>);
BENCHMARK(BM_LenSerTableKernel<Sfmt>);
BENCHMARK(BM_LenSerTableKernel<Rb5uSse4>);

// The counting alone, on the same stored words for both counters.
const std::vector<uint32_t>& stored_words() {
  static const std::vector<uint32_t> words = [] {
    std::vector<uint32_t> w(DRAWS);
    Xor128::seed(7, 7);
    for (uint32_t& x : w) x = Xor128::next32();
    return w;
  }();
  return words;
}

// Through the table kernel, or the wide one (whole blocks: DRAWS is a
// multiple of 16).
RunTables counted_by_words(const std::vector<uint32_t>& words, bool wide = false) {
  RunCounter counter;
  counter.start(0);
  size_t i = 0;
  const auto next_word = [&] { return words[i++]; };
  const uint32_t n = static_cast<uint32_t>(words.size());
  if (wide)
    counter.add_words_wide(n, next_word);
  else
    counter.add_words<BitOrder::low_first>(n, next_word);
  RunTables tables = {};
  counter.add_to(tables);
  return tables;
}

RunTables counted_bit_by_bit(const std::vector<uint32_t>& words) {
  PlainRunCounter plain;
  plain.start(0);
  for (uint32_t w : words) plain.add_word(w);
  return plain.tables;
}

bool same_tables(const RunTables& a, const RunTables& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void BM_SerialCountByWords(benchmark::State& st) {
  const std::vector<uint32_t>& words = stored_words();
  if (!same_tables(counted_by_words(words), counted_bit_by_bit(words)))
    st.SkipWithError("tables differ from the bit-by-bit count");
  for (auto _ : st) benchmark::DoNotOptimize(counted_by_words(words));
  set_ns_per_item(st, "ns/word", double(words.size()));
}
BENCHMARK(BM_SerialCountByWords);

void BM_SerialCountWide(benchmark::State& st) {
  if (!wide_run_counting()) {
    st.SkipWithError("the processor has no 512-bit population count");
    return;
  }
  const std::vector<uint32_t>& words = stored_words();
  if (!same_tables(counted_by_words(words, true), counted_bit_by_bit(words)))
    st.SkipWithError("tables differ from the bit-by-bit count");
  for (auto _ : st) benchmark::DoNotOptimize(counted_by_words(words, true));
  set_ns_per_item(st, "ns/word", double(words.size()));
}
BENCHMARK(BM_SerialCountWide);

void BM_SerialCountBitByBit(benchmark::State& st) {
  const std::vector<uint32_t>& words = stored_words();
  for (auto _ : st) benchmark::DoNotOptimize(counted_bit_by_bit(words));
  set_ns_per_item(st, "ns/word", double(words.size()));
}
BENCHMARK(BM_SerialCountBitByBit);

}  // namespace
