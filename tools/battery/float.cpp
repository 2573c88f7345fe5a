// The floating-point view of the whole words: each W-bit word w read as the
// fraction w / 2^W, its exponent (the leading zeros e) and the FLOAT_MANTISSA
// bits after its leading one, counted jointly. For an ideal word
// P(e) = 2^-(e+1), and given e the bits below the leading one are uniform, the
// first min(FLOAT_MANTISSA, W - 1 - e) of them read here. A word with many
// leading zeros shows its low-order bits in those places: a generator whose
// small outputs are irregular (a sum or product of weak parts whose low bits
// show when the high ones are zero, a lossy conversion from floating point)
// is seen there, where the bit views see those bits diluted by every word.
//
// Results: the chi-square of the exponents' frequencies, and of the mantissas
// given the exponent for groups of four exponents, from the deepest that
// every cell expects 5 words of upward (so that a deeper exponent counts as
// soon as the length allows). The two kinds are asymptotically independent:
// the second is conditional on the exponents' counts.
//
// Whole words only: the packed bit views join fields of several words, whose
// leading zeros say nothing about any one word.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "tools/battery/tests.h"
#include "tools/battery/tuples.h"
#include "tools/report/stats.h"

namespace battery {

namespace {

constexpr int FLOAT_MANTISSA = 6;
constexpr int ROWS = 32;  // exponents 0..30, and row 31 for the smallest words
constexpr int GROUP = 4;  // exponents a result
// Most words have their leading one and 6 more bits in the top 13 bits: they
// are counted by those bits alone, in a table small enough for L1; the others
// (one in 128) get their exponent and mantissa one by one.
constexpr int TOP_BITS = 13;
constexpr uint32_t TOP_CELLS = 1u << TOP_BITS;
constexpr uint32_t SHALLOW = 1u << (TOP_BITS - 1 - FLOAT_MANTISSA);  // tops from here have e <= 6
constexpr int DEEP_SHIFT = 32 - TOP_BITS + FLOAT_MANTISSA;              // v >> DEEP_SHIFT is 0: e > 6
constexpr size_t CHUNK = 4096;

class FloatTest final : public Test {
 public:
  explicit FloatTest(int word_bits) : word_bits_(word_bits), top_(TOP_CELLS) {}

  void consume(std::span<const uint32_t> words) override {
    if (word_bits_ == 64) {
      // A 64-bit word is two view words, low half first.
      if (has_low_ && !words.empty()) {
        count64(low_, words[0]);
        words = words.subspan(1);
        has_low_ = false;
      }
      while (words.size() >= 2) {
        const size_t n = std::min(words.size() / 2, CHUNK);
        top_.reserve(uint32_t(n));
        uint16_t* top = top_.cells();
        for (size_t i = 0; i < n; ++i) ++top[words[2 * i + 1] >> (32 - TOP_BITS)];
        for (size_t i = 0; i < n; ++i)
          if (words[2 * i + 1] >> DEEP_SHIFT == 0) deep64(words[2 * i], words[2 * i + 1]);
        words_ += n;
        words = words.subspan(2 * n);
      }
      if (!words.empty()) {
        low_ = words[0];
        has_low_ = true;
      }
      return;
    }
    while (!words.empty()) {
      const size_t n = std::min(words.size(), CHUNK / size_t(32 / word_bits_));
      switch (word_bits_) {
        case 8: count_aligned<8>(words.data(), n); break;
        case 16: count_aligned<16>(words.data(), n); break;
        default: count_aligned<32>(words.data(), n); break;
      }
      words = words.subspan(n);
    }
  }

  void results(std::vector<Result>& out) const override {
    // Counts by exponent and mantissa: the shallow words from their top bits.
    std::array<std::array<uint64_t, 64>, ROWS> cells = deep_;
    const std::vector<uint64_t> top = top_.totals();
    for (uint32_t x = SHALLOW; x < TOP_CELLS; ++x) {
      const int lead = 31 - __builtin_clz(x);
      cells[size_t(TOP_BITS - 1 - lead)][(x >> (lead - FLOAT_MANTISSA)) & 63] += top[x];
    }
    const double n = double(words_);
    // The exponents whose every cell expects enough words for a group's
    // chi-square (tuples.h), from 0 on.
    const double min_expected = chi2_min_expected(GROUP * ((1 << FLOAT_MANTISSA) - 1));
    int exponents = 0;
    while (exponents < std::min(word_bits_, ROWS - 1) &&
           std::ldexp(n, -(exponents + 1 + mantissa_bits(exponents))) >= min_expected)
      ++exponents;
    if (exponents == 0) return;
    uint64_t row[ROWS] = {};
    for (int e = 0; e < exponents; ++e)
      for (const uint64_t c : cells[size_t(e)]) row[e] += c;

    double chi2 = 0;
    uint64_t shallower = 0;
    for (int e = 0; e < exponents; ++e) {
      const double expected = std::ldexp(n, -(e + 1));
      chi2 += (double(row[e]) - expected) * (double(row[e]) - expected) / expected;
      shallower += row[e];
    }
    const double rest = std::ldexp(n, -exponents);  // words with exponent `exponents` or more
    chi2 += (double(words_ - shallower) - rest) * (double(words_ - shallower) - rest) / rest;
    char params[32];
    std::snprintf(params, sizeof params, "exponents 0-%d", exponents - 1);
    out.push_back({"float", params, chi2, rngreport::chi2_two_sided(chi2, exponents)});

    for (int end = exponents; end > 0; end -= GROUP) {
      const int first = std::max(0, end - GROUP);
      double x2 = 0, dof = 0;
      for (int e = first; e < end; ++e) {
        const int bits = mantissa_bits(e);
        if (bits == 0 || row[e] == 0) continue;
        const double expected = std::ldexp(double(row[e]), -bits);
        for (uint32_t m = 0; m < (1u << bits); ++m) {
          const double dev = double(cells[size_t(e)][m << (FLOAT_MANTISSA - bits)]) - expected;
          x2 += dev * dev / expected;
        }
        dof += double((1u << bits) - 1);
      }
      if (dof == 0) continue;
      std::snprintf(params, sizeof params, "mantissas, exponents %d-%d", first, end - 1);
      out.push_back({"float", params, x2, rngreport::chi2_two_sided(x2, dof)});
    }
  }

 private:
  // The mantissa bits read below the leading one of exponent e.
  int mantissa_bits(int e) const { return std::min(FLOAT_MANTISSA, word_bits_ - 1 - e); }

  // Words of W <= 32 bits, each shifted to the top of 32 bits (a narrower
  // word's mantissa runs out of bits sooner).
  template <int W>
  void count_aligned(const uint32_t* view, size_t n) {
    constexpr int PER = 32 / W;
    top_.reserve(uint32_t(n * PER));
    uint16_t* top = top_.cells();
    if constexpr (W == 32) {
      // Sixteen words at a time: their top bits into a small buffer, from
      // which the counts are incremented, and a test for a deep word among
      // them (one group in eight has one).
      const __m128i shallow = _mm_set1_epi32(int(SHALLOW));
      alignas(16) uint32_t x[16];
      size_t i = 0;
      for (; i + 16 <= n; i += 16) {
        __m128i deep = _mm_setzero_si128();
        for (int q = 0; q < 4; ++q) {
          const __m128i t = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(view + i) + q), 32 - TOP_BITS);
          _mm_store_si128(reinterpret_cast<__m128i*>(x) + q, t);
          deep = _mm_or_si128(deep, _mm_cmpgt_epi32(shallow, t));
        }
        for (int k = 0; k < 16; ++k) ++top[x[k]];
        if (_mm_movemask_epi8(deep) != 0)
          for (size_t k = i; k < i + 16; ++k)
            if (view[k] >> DEEP_SHIFT == 0) deep32(view[k]);
      }
      for (; i < n; ++i) {
        ++top[view[i] >> (32 - TOP_BITS)];
        if (view[i] >> DEEP_SHIFT == 0) deep32(view[i]);
      }
    } else {
      for (size_t i = 0; i < n; ++i)
        for (int q = 0; q < PER; ++q) {
          const uint32_t v = (view[i] >> (W * q)) << (32 - W);
          ++top[v >> (32 - TOP_BITS)];
          if (v >> DEEP_SHIFT == 0) deep32(v);
        }
    }
    words_ += n * PER;
  }

  void deep32(uint32_t v) {
    const int e = __builtin_clz(v | 1);  // 0 and 1 share row 31, which no result reads for W = 32
    ++deep_[size_t(e)][(v << e) >> (31 - FLOAT_MANTISSA) & 63];
  }

  void deep64(uint32_t low, uint32_t high) {
    const uint64_t v = uint64_t{high} << 32 | low;
    const int e = __builtin_clzll(v | 1);
    ++deep_[size_t(std::min(e, ROWS - 1))][(v << e) >> (63 - FLOAT_MANTISSA) & 63];
  }

  void count64(uint32_t low, uint32_t high) {
    top_.reserve(1);
    ++top_.cells()[high >> (32 - TOP_BITS)];
    if (high >> DEEP_SHIFT == 0) deep64(low, high);
    ++words_;
  }

  int word_bits_;
  NarrowCounts top_;  // words by their top 13 bits (those from SHALLOW on are used)
  std::array<std::array<uint64_t, 64>, ROWS> deep_{};  // the other words by exponent and mantissa
  uint64_t words_ = 0;
  uint32_t low_ = 0;  // 64-bit words: a low half whose high half is in the next block
  bool has_low_ = false;
};

}  // namespace

void add_float_tests(const ViewInfo& view, TestList& tests) {
  if (view.whole_words()) tests.push_back(std::make_unique<FloatTest>(view.word_bits));
}

}  // namespace battery
