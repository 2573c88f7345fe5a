// The bit-count test on every view: the ones in successive blocks of 2^k view
// words for k = 5, 8, 11, ... (each block eight of the one before), each count
// classified low, middle or high by the binomial law, and at each scale the
// overlapping pairs of successive classes. Ones that drift over some span (a
// weakly mixed counter, a bias that wanders) make neighbouring counts too
// alike and their spread too wide at the scales of that span; a replayed
// buffer makes blocks one buffer apart equal. The statistic of a scale is X_2
// of the pairs (tuples.h), the chi-square of each class given the one before:
// it holds X_1, the classes' frequencies, as a component, and is
// asymptotically chi-square with 6 degrees of freedom.
#include "tools/battery/bitcount.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "tools/battery/linear_kernels.h"
#include "tools/battery/tests.h"
#include "tools/battery/tuples.h"
#include "tools/report/stats.h"

namespace battery {

BitcountLaw bitcount_law(uint64_t bits) {
  // The probabilities summed down from a count near the lower quartile by
  // the ratio of successive terms; in long double the first term keeps a
  // relative accuracy near 1e-9 up to 2^35 bits.
  const long double n = static_cast<long double>(bits);
  const long double log_scale = lgammal(n + 1) - n * logl(2.0L);
  auto pmf = [&](int64_t c) {
    const long double k = static_cast<long double>(c);
    return expl(log_scale - lgammal(k + 1) - lgammal(n - k + 1));
  };
  int64_t c = static_cast<int64_t>(floorl(n / 2 - 0.6744897501960817L * sqrtl(n) / 2));
  long double cdf = 0;
  long double term = pmf(c);
  for (int64_t k = c; k >= 0 && term > cdf * 1e-21L; --k) {
    cdf += term;
    term *= static_cast<long double>(k) / (n - static_cast<long double>(k) + 1);
  }
  while (cdf > 0.25L) cdf -= pmf(c--);
  while (cdf + pmf(c + 1) <= 0.25L) cdf += pmf(++c);
  return {static_cast<uint64_t>(c), static_cast<double>(cdf)};
}

namespace {

constexpr size_t CELLS = tuple_cells(3, BITCOUNT_TUPLE);
constexpr size_t BASE_WORDS = size_t{1} << BITCOUNT_FIRST_SCALE;
static_assert(BASE_WORDS == 32, "the ones are counted 32 words at a time");
constexpr uint32_t GROUP = 1u << BITCOUNT_SCALE_STEP;  // blocks of a scale in one of the next
constexpr size_t CHUNK = 256;                          // base blocks per pass

struct Scale {
  BitcountLaw law;
  bool known = false;  // the law is computed when the first block arrives
  uint64_t blocks = 0;
  uint8_t recent[BITCOUNT_TUPLE - 1] = {};  // the classes of the last blocks, oldest first
  // Tuple counts in two tables taken in turn: a cell counted twice in a row
  // waits on no store.
  uint64_t counts[2][CELLS] = {};
  // The ones of the next scale's block being filled, and its blocks so far.
  uint64_t partial = 0;
  uint32_t parts = 0;
};

class BitcountTest final : public Test {
 public:
  void consume(std::span<const uint32_t> words) override {
    while (pending_words_ > 0 && !words.empty()) {  // a base block begun before
      pending_ones_ += uint32_t(std::popcount(words[0]));
      words = words.subspan(1);
      if (++pending_words_ == BASE_WORDS) {
        feed(0, &pending_ones_, 1);
        pending_words_ = 0;
        pending_ones_ = 0;
      }
    }
    while (words.size() >= BASE_WORDS) {
      const size_t blocks = std::min(words.size() / BASE_WORDS, CHUNK);
      uint32_t ones[CHUNK];
      count_ones_(words.data(), blocks, ones);
      feed(0, ones, blocks);
      words = words.subspan(blocks * BASE_WORDS);
    }
    for (const uint32_t w : words) pending_ones_ += uint32_t(std::popcount(w));
    pending_words_ += words.size();
  }

  void results(std::vector<Result>& out) const override {
    for (int j = 0; j < BITCOUNT_SCALES; ++j) {
      const Scale& s = scales_[size_t(j)];
      if (!s.known) continue;
      uint64_t counts[CELLS];
      for (size_t c = 0; c < CELLS; ++c) counts[c] = s.counts[0][c] + s.counts[1][c];
      const double p[3] = {s.law.p_low, 1 - 2 * s.law.p_low, s.law.p_low};
      const uint64_t pairs = s.blocks - std::min<uint64_t>(s.blocks, BITCOUNT_TUPLE - 1);
      const TupleStatistic t = tuple_statistics(counts, 3, BITCOUNT_TUPLE, p, {BITCOUNT_TUPLE})[0];
      if (!t.valid || pairs == 0) continue;
      char params[32];
      std::snprintf(params, sizeof params, "2^%d-word blocks", scale_log2(j));
      out.push_back({"bitcount", params, t.chi2, t.p});
    }
  }

 private:
  static int scale_log2(int j) { return BITCOUNT_FIRST_SCALE + BITCOUNT_SCALE_STEP * j; }

  // Classifies n successive block counts of scale j, counts the tuples they
  // end, and sums them into the next scale's blocks.
  template <class Count>
  void feed(int j, const Count* ones, size_t n) {
    Scale& s = scales_[size_t(j)];
    if (!s.known) {
      s.law = bitcount_law(uint64_t{32} << scale_log2(j));
      s.known = true;
    }
    const Count low = Count(s.law.low), high = Count((uint64_t{32} << scale_log2(j)) - s.law.low);
    // The classes, after the last BEFORE ones from before.
    constexpr size_t BEFORE = BITCOUNT_TUPLE - 1;
    uint8_t cls[CHUNK + BEFORE];
    std::copy(s.recent, s.recent + BEFORE, cls);
    for (size_t i = 0; i < n; ++i) cls[i + BEFORE] = uint8_t((ones[i] > low) + (ones[i] >= high));
    // Oldest class in the highest digit; the first tuple ends at block BITCOUNT_TUPLE.
    uint8_t cell[CHUNK];
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = 0;
      for (size_t q = 0; q <= BEFORE; ++q) c = uint8_t(3 * c + cls[i + q]);
      cell[i] = c;
    }
    const size_t first = s.blocks >= BEFORE ? 0 : std::min(n, size_t(BEFORE - s.blocks));
    for (size_t i = first; i < n; ++i) ++s.counts[i & 1][cell[i]];
    std::copy(cls + n, cls + n + BEFORE, s.recent);
    s.blocks += n;
    if (j + 1 == BITCOUNT_SCALES) return;
    uint64_t coarse[CHUNK / GROUP + 1];
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
      s.partial += ones[i];
      if (++s.parts == GROUP) {
        coarse[m++] = s.partial;
        s.partial = 0;
        s.parts = 0;
      }
    }
    if (m > 0) feed(j + 1, coarse, m);
  }

  void (*count_ones_)(const uint32_t*, size_t, uint32_t*) = cpu_has_avx2() ? avx2::ones_per_32_words : ones_per_32_words;
  std::array<Scale, BITCOUNT_SCALES> scales_;
  uint32_t pending_ones_ = 0;  // a base block begun in an earlier span
  size_t pending_words_ = 0;
};

}  // namespace

// Per-byte counts of 8 words in two registers: pairs, nibbles (at most 4
// each, 8 for the two registers added), bytes (at most 16); the shifts carry
// nothing across the lanes that the masks keep. Four of them add up to at
// most 64 a byte, summed by psadbw.
void ones_per_32_words(const uint32_t* words, size_t blocks, uint32_t* ones) {
  const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0f);
  for (size_t b = 0; b < blocks; ++b) {
    __m128i bytes = _mm_setzero_si128();
    for (int q = 0; q < 4; ++q) {
      const __m128i* p = reinterpret_cast<const __m128i*>(words + b * 32 + size_t(q) * 8);
      __m128i x = _mm_loadu_si128(p), y = _mm_loadu_si128(p + 1);
      x = _mm_sub_epi8(x, _mm_and_si128(_mm_srli_epi16(x, 1), m1));
      y = _mm_sub_epi8(y, _mm_and_si128(_mm_srli_epi16(y, 1), m1));
      x = _mm_add_epi8(_mm_and_si128(x, m2), _mm_and_si128(_mm_srli_epi16(x, 2), m2));
      y = _mm_add_epi8(_mm_and_si128(y, m2), _mm_and_si128(_mm_srli_epi16(y, 2), m2));
      const __m128i s = _mm_add_epi8(x, y);
      bytes = _mm_add_epi8(bytes, _mm_add_epi8(_mm_and_si128(s, m4), _mm_and_si128(_mm_srli_epi16(s, 4), m4)));
    }
    const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
    ones[b] = uint32_t(_mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums))));
  }
}

namespace avx2 {

// Each nibble's count from a table by pshufb (at most 4 a nibble, 8 a byte),
// four registers added (at most 32 a byte), summed by psadbw.
__attribute__((target("avx2"))) void ones_per_32_words(const uint32_t* words, size_t blocks, uint32_t* ones) {
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                         0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low_nibbles = _mm256_set1_epi8(0x0f);
  for (size_t b = 0; b < blocks; ++b) {
    __m256i bytes = _mm256_setzero_si256();
    for (int q = 0; q < 4; ++q) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + b * 32 + size_t(q) * 8));
      bytes = _mm256_add_epi8(bytes, _mm256_shuffle_epi8(table, _mm256_and_si256(x, low_nibbles)));
      bytes = _mm256_add_epi8(bytes, _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(x, 4), low_nibbles)));
    }
    const __m256i s = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
    const __m128i sums = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    ones[b] = uint32_t(_mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums))));
  }
}

}  // namespace avx2

void add_bitcount_tests(const ViewInfo&, TestList& tests) { tests.push_back(std::make_unique<BitcountTest>()); }

}  // namespace battery
