// The serial run counter's wide kernel: 512 bits of the stream at a time.
//
// A run of length L or more starts at position i when bit i differs from the
// bit before it and bits i+1 .. i+L-1 do not change again. With c the change
// mask of a block and z = ~c, those starts are P_1 = c and
// P_{L+1} = P_L & (z >> L), and the runs of exactly L bits number
// |P_L| - |P_{L+1}|, split by value by counting P_L & x beside it. Each step
// is a funnel shift, two ANDs and two population counts on 8 lanes at once.
//
// The block is closed on both sides: the bits after it count as a change, so
// the run left open at its end is counted as ended there and taken back; the
// run open before it is ended by the block's first change, one scalar
// increment. Runs longer than WIDE_EXACT_LENGTHS (one run in 2^12 on random
// bits) are measured one by one from the change mask.
#include "tests/run_length.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <utility>

#define WIDE_TARGET __attribute__((target("avx512f,avx512vpopcntdq,avx512vbmi2,bmi,bmi2")))

bool wide_run_counting() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}

namespace {

constexpr int BLOCK_BITS = 32 * WIDE_BLOCK_WORDS;

// The first change of the block after position `at`; BLOCK_BITS if none.
int change_after(const uint64_t (&change)[8], int at) {
  uint64_t later = change[at / 64] & (~uint64_t{0} << (at % 64) << 1);
  for (int lane = at / 64; lane < 8; later = ++lane < 8 ? change[lane] : 0)
    if (later != 0) return 64 * lane + __builtin_ctzll(later);
  return BLOCK_BITS;
}

// The runs of more than WIDE_EXACT_LENGTHS bits that start in a block and end
// in it: `starts` marks where they start, `change` every change of the block.
// A start with no later change is the run left open, counted later.
[[gnu::noinline]] void count_long_runs(const uint64_t (&starts)[8], const uint64_t (&change)[8],
                                       const uint32_t* words, uint64_t (&total)[2][RUN_SLOTS]) {
  for (int lane = 0; lane < 8; ++lane) {
    for (uint64_t left = starts[lane]; left != 0; left &= left - 1) {
      const int start = 64 * lane + __builtin_ctzll(left);
      const int end = change_after(change, start);
      if (end == BLOCK_BITS) continue;
      const uint32_t value = words[start / 32] >> (start % 32) & 1;
      const int length = end - start;
      ++total[value][length < LONGEST_SLOT ? length : LONGEST_SLOT];
    }
  }
}

// (The masked forms of alignr, with every lane taken, spare GCC 12 its false
// warning about the undefined source of the plain ones.)
constexpr __mmask8 ALL_LANES = 0xff;

WIDE_TARGET uint64_t lane_sum(__m512i v) {
  alignas(64) uint64_t lanes[8];
  _mm512_store_si512(lanes, v);
  uint64_t sum = 0;
  for (uint64_t lane : lanes) sum += lane;
  return sum;
}

// at_least[L - 1]: the runs of L bits or more, per lane; ones_at_least the
// same for runs of 1s. L runs to K + 1, so that lengths 1 to K come out as
// differences.
struct LengthSums {
  __m512i at_least[WIDE_EXACT_LENGTHS + 1];
  __m512i ones_at_least[WIDE_EXACT_LENGTHS + 1];
};

// Adds the starts of runs of L + 1 bits or more, then narrows `starts` to the
// runs of L + 2 or more.
template <int L>
[[gnu::always_inline]] WIDE_TARGET inline void count_length(LengthSums& sums, __m512i& starts,
                                                            __m512i x, __m512i same,
                                                            __m512i same_next) {
  sums.at_least[L] = _mm512_add_epi64(sums.at_least[L], _mm512_popcnt_epi64(starts));
  sums.ones_at_least[L] =
      _mm512_add_epi64(sums.ones_at_least[L], _mm512_popcnt_epi64(_mm512_and_si512(starts, x)));
  if constexpr (L < WIDE_EXACT_LENGTHS)
    starts = _mm512_and_si512(starts, _mm512_shrdi_epi64(same, same_next, L + 1));
}

// The sums are only ever indexed by constants, so that they stay in registers.
template <int... L>
[[gnu::always_inline]] WIDE_TARGET inline void count_lengths(std::integer_sequence<int, L...>,
                                                             LengthSums& sums, __m512i& starts,
                                                             __m512i x, __m512i same,
                                                             __m512i same_next) {
  (count_length<L>(sums, starts, x, same, same_next), ...);
}

template <int... L>
[[gnu::always_inline]] WIDE_TARGET inline void add_lane_sums(std::integer_sequence<int, L...>,
                                                             const LengthSums& sums,
                                                             uint64_t (&at_least)[sizeof...(L)],
                                                             uint64_t (&ones_at_least)[sizeof...(L)]) {
  ((at_least[L] = lane_sum(sums.at_least[L]), ones_at_least[L] = lane_sum(sums.ones_at_least[L])),
   ...);
}

}  // namespace

WIDE_TARGET void count_runs_wide(const uint32_t* words, size_t blocks,
                                 uint64_t (&total)[2][RUN_SLOTS], uint32_t& open_value,
                                 uint64_t& open_length) {
  constexpr int K = WIDE_EXACT_LENGTHS;
  LengthSums sums = {};

  uint32_t value = open_value;
  uint64_t length = open_length;
  __m512i before = _mm512_set1_epi64(value != 0 ? -1 : 0);  // its top bit: the bit before
  const __m512i none = _mm512_setzero_si512();
  for (size_t block = 0; block < blocks; ++block, words += WIDE_BLOCK_WORDS) {
    const __m512i x = _mm512_loadu_si512(words);
    // Each lane with the top bit of the lane before it shifted in.
    const __m512i earlier = _mm512_mask_alignr_epi64(x, ALL_LANES, x, before, 7);
    const __m512i change = _mm512_xor_si512(x, _mm512_shldi_epi64(x, earlier, 1));
    before = x;
    const __m512i same = _mm512_ternarylogic_epi64(change, change, change, 0x55);  // ~change
    const __m512i same_next = _mm512_mask_alignr_epi64(none, ALL_LANES, none, same, 1);  // a change after the block
    __m512i starts = change;
    count_lengths(std::make_integer_sequence<int, K + 1>{}, sums, starts, x, same, same_next);

    const __mmask8 changed = _mm512_test_epi64_mask(change, change);
    if (changed == 0) [[unlikely]] {
      length += BLOCK_BITS;
      continue;
    }
    alignas(64) uint64_t change_bits[8];
    _mm512_store_si512(change_bits, change);
    const int first_lane = __builtin_ctz(changed);
    const int last_lane = 31 - __builtin_clz(changed);
    const int first = 64 * first_lane + __builtin_ctzll(change_bits[first_lane]);
    const int last = 64 * last_lane + 63 - __builtin_clzll(change_bits[last_lane]);
    const uint64_t ended = length + static_cast<uint64_t>(first);
    ++total[value][ended < LONGEST_SLOT ? ended : LONGEST_SLOT];
    value = words[WIDE_BLOCK_WORDS - 1] >> 31;
    length = static_cast<uint64_t>(BLOCK_BITS - last);
    // The open run was counted as ending with the block; take it back.
    if (length <= K) --total[value][length];
    if (_mm512_test_epi64_mask(starts, starts) != 0) [[unlikely]] {
      alignas(64) uint64_t long_starts[8];
      _mm512_store_si512(long_starts, starts);
      count_long_runs(long_starts, change_bits, words, total);
    }
  }
  open_value = value;
  open_length = length;

  uint64_t at_least[K + 1], ones_at_least[K + 1];
  add_lane_sums(std::make_integer_sequence<int, K + 1>{}, sums, at_least, ones_at_least);
  for (int l = 1; l <= K; ++l) {
    const uint64_t ones = ones_at_least[l - 1] - ones_at_least[l];
    total[1][l] += ones;
    total[0][l] += at_least[l - 1] - at_least[l] - ones;
  }
}

#else

// No 512-bit vectors outside x86-64: never called there.
bool wide_run_counting() { return false; }
void count_runs_wide(const uint32_t*, size_t, uint64_t (&)[2][RUN_SLOTS], uint32_t&, uint64_t&) {
  __builtin_trap();
}

#endif
