// Residues modulo 3 of successive whole words, as overlapping tuples of up to
// RESIDUE_TUPLE residues (tuples.h). Arithmetic modulo 2^W leaves traces
// modulo 3: 2^W = 1 (mod 3) for every even W, so a carry out of the top bit
// changes a word's residue by exactly one, and a generator that adds earlier
// outputs (lagged Fibonacci, add-with-carry) ties the residue of each word to
// those of a few words before it. The residues of an ideal stream are
// independent with probabilities (k + 1, k, k) / 2^W, 3k + 1 = 2^W: residue 0
// has one value more.
//
// Whole words only: a residue is a property of a word as a number; the
// packed bit views join fields of several words, whose residue modulo 3 is
// only a weighted count of their bits, which the serial and weight tests see
// better.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "tools/battery/block_sampler.h"
#include "tools/battery/tests.h"
#include "tools/battery/tuples.h"

namespace battery {

namespace {

constexpr int RESIDUE_TUPLE = 9;  // 3^9 cells: 38 KiB of 16-bit counts, in L1
constexpr size_t RESIDUE_CELLS = tuple_cells(3, RESIDUE_TUPLE);
// X_s for these s: a dependence on the word j back shows first and most
// strongly in X_(j+1); the longer lengths cover lags 4 and 5 (X_6) and 6 to 8
// (X_9) at some loss, for fewer results.
constexpr int RESIDUE_LENGTHS[] = {1, 2, 3, 4, 6, 9};
constexpr size_t CHUNK = 2048;  // symbols per pass
// Blocks of 4096 words read, one in RESIDUE_STRIDE: the count of each tuple
// (a scattered increment, about 0.3 ns) and the residues and tuple codes
// (another 0.35 ns) would take more than the module's time budget on every
// word.
constexpr uint32_t RESIDUE_STRIDE = 2;

// 2^W mod 3 is 1, so residue 0 has one value more than 1 and 2.
void residue_probabilities(int word_bits, double p[3]) {
  const double inverse = std::ldexp(1.0, -word_bits);
  p[0] = (1 + 2 * inverse) / 3;
  p[1] = p[2] = (1 - inverse) / 3;
}

// The residues of the W-bit words packed in `n` view words (W <= 32: 32 / W
// words each, first lowest). Division by a constant compiles to a multiply.
template <int W>
void residues(const uint32_t* words, size_t n, uint16_t* out) {
  constexpr int PER = 32 / W;
  constexpr uint32_t MASK = W == 32 ? ~0u : (1u << W) - 1;
  for (size_t i = 0; i < n; ++i)
    for (int q = 0; q < PER; ++q) out[i * PER + size_t(q)] = uint16_t(((words[i] >> (W * q)) & MASK) % 3u);
}

// The residues of 32-bit words, eight at a time: 2^8 = 1 (mod 3), so a word
// has the residue of the sum of its bytes (at most 1020), and the quotient of
// that sum by 3 is its product with 0x5556 >> 16 (exact below 2^15).
template <>
void residues<32>(const uint32_t* words, size_t n, uint16_t* out) {
  const __m128i low_bytes = _mm_set1_epi16(0xff), ones = _mm_set1_epi16(1), third = _mm_set1_epi16(0x5556);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i + 4));
    a = _mm_add_epi16(_mm_and_si128(a, low_bytes), _mm_srli_epi16(a, 8));
    b = _mm_add_epi16(_mm_and_si128(b, low_bytes), _mm_srli_epi16(b, 8));
    const __m128i sum = _mm_packs_epi32(_mm_madd_epi16(a, ones), _mm_madd_epi16(b, ones));
    const __m128i quotient = _mm_mulhi_epu16(sum, third);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_sub_epi16(sum, _mm_add_epi16(quotient, _mm_add_epi16(quotient, quotient))));
  }
  for (; i < n; ++i) out[i] = uint16_t(words[i] % 3u);
}

class ResidueTest final : public Test {
 public:
  explicit ResidueTest(const ViewInfo& view) : view_(view), counts_(RESIDUE_CELLS) {
    residue_probabilities(view.word_bits, p_);
  }

  void consume(std::span<const uint32_t> words) override {
    sampler_.each(words, [this](std::span<const uint32_t> w) { count_words(w); });
  }

  void results(std::vector<Result>& out) const override {
    const std::vector<uint64_t> totals = counts_.totals();
    const std::vector<int> lengths(std::begin(RESIDUE_LENGTHS), std::end(RESIDUE_LENGTHS));
    for (const TupleStatistic& s : tuple_statistics(totals.data(), 3, RESIDUE_TUPLE, p_, lengths)) {
      if (!s.valid) continue;
      char params[24];
      std::snprintf(params, sizeof params, "mod 3 %d-tuples", s.length);
      out.push_back({"residue", params, s.chi2, s.p});
    }
  }

 private:
  // The words read, as one stream.
  void count_words(std::span<const uint32_t> words) {
    if (view_.word_bits == 64) {
      // A 64-bit word is two view words, low half first; 2^32 = 1 (mod 3).
      if (has_low_ && !words.empty()) {
        residue_[RESIDUE_TUPLE - 1] = uint16_t((uint64_t{low_} + words[0]) % 3u);
        count(1);
        words = words.subspan(1);
        has_low_ = false;
      }
      while (words.size() >= 2) {
        const size_t n = std::min(words.size() / 2, CHUNK);
        uint16_t* r = residue_ + RESIDUE_TUPLE - 1;
        for (size_t i = 0; i < n; ++i) r[i] = uint16_t((uint64_t{words[2 * i]} + words[2 * i + 1]) % 3u);
        count(n);
        words = words.subspan(2 * n);
      }
      if (!words.empty()) {
        low_ = words[0];
        has_low_ = true;
      }
      return;
    }
    const size_t per = size_t(32 / view_.word_bits);
    while (!words.empty()) {
      const size_t n = std::min(words.size(), CHUNK / per);
      uint16_t* r = residue_ + RESIDUE_TUPLE - 1;
      switch (view_.word_bits) {
        case 8: residues<8>(words.data(), n, r); break;
        case 16: residues<16>(words.data(), n, r); break;
        default: residues<32>(words.data(), n, r); break;
      }
      count(n * per);
      words = words.subspan(n);
    }
  }

  // Counts the tuples ending in the n residues after the RESIDUE_TUPLE - 1
  // kept from before, then keeps the last ones for the next pass.
  void count(size_t n) {
    // Oldest residue in the highest digit, in 16-bit lanes (3^9 - 1 fits),
    // by doubling: the pairs, the 4-tuples, then two 4-tuples and one more.
    static_assert(RESIDUE_TUPLE == 9);
    const uint16_t* __restrict r = residue_;
    uint16_t* __restrict pair = pair_;
    uint16_t* __restrict quad = quad_;
    uint16_t* __restrict cell = cell_;
    for (size_t i = 0; i < n + 7; ++i) pair[i] = uint16_t(3 * r[i] + r[i + 1]);
    for (size_t i = 0; i < n + 5; ++i) quad[i] = uint16_t(9 * pair[i] + pair[i + 2]);
    for (size_t i = 0; i < n; ++i) cell[i] = uint16_t(243 * quad[i] + 3 * quad[i + 4] + r[i + 8]);
    // The first tuple ends at the stream's RESIDUE_TUPLE-th residue.
    const size_t first = symbols_ >= RESIDUE_TUPLE - 1 ? 0 : std::min(n, size_t(RESIDUE_TUPLE - 1 - symbols_));
    counts_.reserve(uint32_t(n));
    uint16_t* cells = counts_.cells();
    for (size_t i = first; i < n; ++i) ++cells[cell[i]];
    symbols_ += n;
    std::copy(residue_ + n, residue_ + n + RESIDUE_TUPLE - 1, residue_);
  }

  ViewInfo view_;
  BlockSampler sampler_{RESIDUE_STRIDE};
  double p_[3];
  NarrowCounts counts_;
  uint64_t symbols_ = 0;
  // The last RESIDUE_TUPLE - 1 residues, then room for a chunk; the tuple
  // codes of the chunk.
  alignas(64) uint16_t residue_[RESIDUE_TUPLE - 1 + CHUNK] = {};
  alignas(64) uint16_t pair_[CHUNK + 8];
  alignas(64) uint16_t quad_[CHUNK + 8];
  alignas(64) uint16_t cell_[CHUNK];
  uint32_t low_ = 0;  // 64-bit words: a low half whose high half is in the next block
  bool has_low_ = false;
};

}  // namespace

void add_residue_tests(const ViewInfo& view, TestList& tests) {
  if (view.whole_words()) tests.push_back(std::make_unique<ResidueTest>(view));
}

}  // namespace battery
