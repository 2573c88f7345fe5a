// The power-of-two distance test on the whole words: k-th differences of
// words 2^j apart, k = 1, 2, 4, 8, 16, counted by their top 8 bits; one
// result per order, its worst lag with Sidak's correction.
#include "tools/battery/distance.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "tools/battery/linear_kernels.h"
#include "tools/battery/tests.h"
#include "tools/report/grade.h"
#include "tools/report/stats.h"

namespace battery {

namespace {

constexpr int ORDERS[] = {1, 2, 4, 8, 16};
// Orders 8 and 16 reach states of 135 and 167 bits at their largest lags
// (k (j + 2) >= S - 7 fixes a top bit); the low orders go as far as the
// history for relations across whole buffers.
constexpr int MAX_LAG_LOG2[] = {20, 18, 16, 14, 8};

constexpr size_t pair_count() {
  size_t n = 0;
  for (int j : MAX_LAG_LOG2) n += size_t(j) + 1;
  return n;
}

constexpr auto make_pairs() {
  std::array<DistancePair, pair_count()> pairs{};
  size_t n = 0;
  for (size_t o = 0; o < std::size(ORDERS); ++o)
    for (int j = 0; j <= MAX_LAG_LOG2[o]; ++j) pairs[n++] = {ORDERS[o], j};
  return pairs;
}
constexpr auto PAIRS = make_pairs();
static_assert([] {
  for (const DistancePair& p : PAIRS)
    if (p.reach() > (uint64_t{1} << DISTANCE_REACH_LOG2)) return false;
  return true;
}());

// (-1)^(K-i) C(K, i), modulo the word.
template <int K, class Wide>
constexpr std::array<Wide, K + 1> difference_coefficients() {
  std::array<Wide, K + 1> c{};
  uint64_t binomial = 1;
  for (int i = 0; i <= K; ++i) {
    c[i] = (K - i) % 2 ? Wide(0) - Wide(binomial) : Wide(binomial);
    binomial = binomial * uint64_t(K - i) / uint64_t(i + 1);
  }
  return c;
}

template <class Word>
inline Word load(const unsigned char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The differences ending at DISTANCE_RUN consecutive positions, src[i] the
// words (K - i) lags back, into two tables in turn (a repeated cell then
// does not wait on its own store).
template <class Word, int K>
[[gnu::always_inline]] inline void count_differences(const unsigned char* const* src, uint16_t* cells) {
  using Wide = std::conditional_t<sizeof(Word) == 8, uint64_t, uint32_t>;
  constexpr int SHIFT = 8 * int(sizeof(Word)) - 8;
  constexpr std::array<Wide, K + 1> c = difference_coefficients<K, Wide>();
  const unsigned char* s[K + 1];
  for (int i = 0; i <= K; ++i) s[i] = src[i];
  Wide d[DISTANCE_RUN];
  for (size_t t = 0; t < DISTANCE_RUN; ++t) {
    const size_t at = t * sizeof(Word);
    Wide sum;
    if constexpr (K % 2 == 0) {
      // C(K, i) = C(K, K - i) with the same sign: half the products.
      sum = c[K / 2] * Wide(load<Word>(s[K / 2] + at));
#pragma GCC unroll 8
      for (int i = 0; i < K / 2; ++i)
        sum += c[i] * (Wide(load<Word>(s[i] + at)) + Wide(load<Word>(s[K - i] + at)));
    } else {
      sum = Wide(load<Word>(s[1] + at)) - Wide(load<Word>(s[0] + at));
      static_assert(K == 1);
    }
    d[t] = sum;
  }
  for (size_t t = 0; t < DISTANCE_RUN; t += 2) {
    ++cells[uint8_t(d[t] >> SHIFT)];
    ++cells[DISTANCE_CELLS + uint8_t(d[t + 1] >> SHIFT)];
  }
}

template <class Word>
[[gnu::always_inline]] inline void count_order(int order, const unsigned char* const* src, uint16_t* cells) {
  switch (order) {
    case 1: return count_differences<Word, 1>(src, cells);
    case 2: return count_differences<Word, 2>(src, cells);
    case 4: return count_differences<Word, 4>(src, cells);
    case 8: return count_differences<Word, 8>(src, cells);
    default: return count_differences<Word, 16>(src, cells);
  }
}

[[gnu::always_inline]] inline void count_run_words(int word_bits, int order, const unsigned char* const* src,
                                                   uint16_t* cells) {
  switch (word_bits) {
    case 8: return count_order<uint8_t>(order, src, cells);
    case 16: return count_order<uint16_t>(order, src, cells);
    case 32: return count_order<uint32_t>(order, src, cells);
    default: return count_order<uint64_t>(order, src, cells);
  }
}

// Built twice: the baseline has no vector multiply of 32-bit lanes, which
// the high orders spend most of their time on.
void count_run_baseline(int word_bits, int order, const unsigned char* const* src, uint16_t* cells) {
  count_run_words(word_bits, order, src, cells);
}
__attribute__((target("avx2"))) void count_run_avx2(int word_bits, int order,
                                                    const unsigned char* const* src, uint16_t* cells) {
  count_run_words(word_bits, order, src, cells);
}

}  // namespace

std::span<const DistancePair> distance_pairs() { return PAIRS; }

DistanceCounts::DistanceCounts(int word_bits)
    : word_bits_(word_bits),
      unit_(size_t(word_bits) / 8),
      ring_words_((uint64_t{1} << DISTANCE_REACH_LOG2) + DISTANCE_RUN),
      turn_stride_(word_bits < 32 ? uint64_t(32 / word_bits) : 1),
      ring_((ring_words_ + DISTANCE_RUN) * unit_),
      counts_(PAIRS.size(), NarrowCounts(2 * DISTANCE_CELLS)) {}

void DistanceCounts::write(const unsigned char* bytes, size_t n) {
  const uint64_t ring_bytes = ring_words_ * unit_;
  const uint64_t mirror_bytes = DISTANCE_RUN * unit_;
  while (n > 0) {
    const uint64_t at = bytes_ % ring_bytes;
    const size_t take = size_t(std::min<uint64_t>(n, ring_bytes - at));
    std::memcpy(ring_.data() + at, bytes, take);
    if (at < mirror_bytes)
      std::memcpy(ring_.data() + ring_bytes + at, bytes, size_t(std::min<uint64_t>(take, mirror_bytes - at)));
    bytes_ += take;
    bytes += take;
    n -= take;
  }
}

void DistanceCounts::count_run(uint64_t first) {
  const uint64_t turn = first / DISTANCE_RUN;
  if (turn % turn_stride_ != 0) return;
  const size_t pair = size_t(turn / turn_stride_ % PAIRS.size());
  const DistancePair& dp = PAIRS[pair];
  if (first < dp.reach()) return;  // the run's first difference would start before the stream
  const unsigned char* src[17];
  for (int i = 0; i <= dp.order; ++i) {
    const uint64_t from = first - (uint64_t(dp.order - i) << dp.lag_log2);
    src[i] = ring_.data() + (from % ring_words_) * unit_;
  }
  NarrowCounts& c = counts_[pair];
  c.reserve(DISTANCE_RUN);
  if (cpu_has_avx2())
    count_run_avx2(word_bits_, dp.order, src, c.cells());
  else
    count_run_baseline(word_bits_, dp.order, src, c.cells());
}

void DistanceCounts::consume(std::span<const uint32_t> words) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(words.data());
  size_t left = words.size() * sizeof(uint32_t);
  while (left > 0) {
    const uint64_t run_end = (next_run_ + DISTANCE_RUN) * unit_;
    const size_t take = size_t(std::min<uint64_t>(left, run_end - bytes_));
    write(bytes, take);
    bytes += take;
    left -= take;
    if (bytes_ == run_end) {
      count_run(next_run_);
      next_run_ += DISTANCE_RUN;
    }
  }
}

std::array<uint64_t, DISTANCE_CELLS> DistanceCounts::counts(size_t pair) const {
  const std::vector<uint64_t> t = counts_[pair].totals();
  std::array<uint64_t, DISTANCE_CELLS> c{};
  for (int i = 0; i < DISTANCE_CELLS; ++i) c[size_t(i)] = t[size_t(i)] + t[size_t(DISTANCE_CELLS + i)];
  return c;
}

DistanceChiSquare distance_chi_square(const std::array<uint64_t, DISTANCE_CELLS>& counts) {
  DistanceChiSquare r;
  for (uint64_t c : counts) r.n += c;
  const double expected = double(r.n) / DISTANCE_CELLS;
  if (expected < DISTANCE_MIN_EXPECTED) return r;
  for (uint64_t c : counts) r.chi2 += (double(c) - expected) * (double(c) - expected) / expected;
  r.p = rngreport::chi2_two_sided(r.chi2, DISTANCE_CELLS - 1);
  r.valid = true;
  return r;
}

std::vector<DistanceOrderResult> distance_results(const DistanceCounts& counts) {
  std::vector<DistanceOrderResult> out;
  for (int order : ORDERS) {
    DistanceOrderResult r;
    r.order = order;
    double worst = 2;
    for (size_t i = 0; i < PAIRS.size(); ++i) {
      if (PAIRS[i].order != order) continue;
      const DistanceChiSquare x = distance_chi_square(counts.counts(i));
      if (!x.valid) continue;
      ++r.lags;
      if (x.p < worst) worst = x.p, r.worst_lag_log2 = PAIRS[i].lag_log2, r.chi2 = x.chi2;
    }
    if (r.lags == 0) continue;
    r.p = rngreport::sidak(worst, r.lags);
    out.push_back(r);
  }
  return out;
}

namespace {

class DistanceTest final : public Test {
 public:
  explicit DistanceTest(int word_bits) : counts_(word_bits) {}

  void consume(std::span<const uint32_t> words) override { counts_.consume(words); }

  void results(std::vector<Result>& out) const override {
    for (const DistanceOrderResult& r : distance_results(counts_)) {
      char params[40];
      std::snprintf(params, sizeof params, "order %d lag 2^%d of %d", r.order, r.worst_lag_log2, r.lags);
      out.push_back({"distance", params, r.chi2, r.p});
    }
  }

 private:
  DistanceCounts counts_;
};

}  // namespace

// On the whole words only: a difference of packed bit fields mixes fields of
// different words, and the carries the class leaves in the top bits would
// be cut off.
void add_distance_tests(const ViewInfo& view, TestList& tests) {
  if (view.whole_words()) tests.push_back(std::make_unique<DistanceTest>(view.word_bits));
}

}  // namespace battery
