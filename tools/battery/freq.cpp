// The frequency test on every view: the ones at every bit position of the
// unit the view is made of (the W-bit word for the whole words, the field
// for a bit view), and on the whole words the bytes and the 16-bit halves by
// their place in the word.
#include "tools/battery/freq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "tools/battery/block_sampler.h"
#include "tools/battery/tests.h"
#include "tools/report/grade.h"
#include "tools/report/stats.h"

namespace battery {

namespace {

inline void csa(__m128i& high, __m128i& low, __m128i a, __m128i b, __m128i c) {
  const __m128i u = _mm_xor_si128(a, b);
  high = _mm_or_si128(_mm_and_si128(a, b), _mm_and_si128(u, c));
  low = _mm_xor_si128(u, c);
}

}  // namespace

void BitPositionCounts::add_scalar(uint32_t word) {
  uint64_t* lane = totals_ + 32 * (words_ & 3);
  for (uint32_t w = word; w != 0; w &= w - 1) ++lane[__builtin_ctz(w)];
  ++words_;
}

void BitPositionCounts::flush_bytes() {
  alignas(16) uint8_t bytes[16];
  for (int k = 0; k < 8; ++k) {
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), sixteens_[k]);
    for (int b = 0; b < 16; ++b) totals_[8 * b + k] += 16 * uint64_t{bytes[b]};
    sixteens_[k] = _mm_setzero_si128();
  }
  rounds_ = 0;
}

void BitPositionCounts::add(std::span<const uint32_t> words) {
  size_t i = 0;
  while (i < words.size() && (words_ & 3) != 0) add_scalar(words[i++]);
  const __m128i bit0 = _mm_set1_epi8(1);
  __m128i ones = ones_, twos = twos_, fours = fours_, eights = eights_;
  for (; i + 64 <= words.size(); i += 64) {
    __m128i x[16];
    for (int k = 0; k < 16; ++k) x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.data() + i + 4 * k));
    __m128i twos_a, twos_b, fours_a, fours_b, eights_a, eights_b, sixteens;
    csa(twos_a, ones, ones, x[0], x[1]);
    csa(twos_b, ones, ones, x[2], x[3]);
    csa(fours_a, twos, twos, twos_a, twos_b);
    csa(twos_a, ones, ones, x[4], x[5]);
    csa(twos_b, ones, ones, x[6], x[7]);
    csa(fours_b, twos, twos, twos_a, twos_b);
    csa(eights_a, fours, fours, fours_a, fours_b);
    csa(twos_a, ones, ones, x[8], x[9]);
    csa(twos_b, ones, ones, x[10], x[11]);
    csa(fours_a, twos, twos, twos_a, twos_b);
    csa(twos_a, ones, ones, x[12], x[13]);
    csa(twos_b, ones, ones, x[14], x[15]);
    csa(fours_b, twos, twos, twos_a, twos_b);
    csa(eights_b, fours, fours, fours_a, fours_b);
    csa(sixteens, eights, eights, eights_a, eights_b);
    // Bit k of every byte of the carries into byte counter k.
    for (int k = 0; k < 8; ++k)
      sixteens_[k] = _mm_add_epi8(sixteens_[k], _mm_and_si128(_mm_srli_epi64(sixteens, k), bit0));
    words_ += 64;
    if (++rounds_ == 255) flush_bytes();
  }
  ones_ = ones, twos_ = twos, fours_ = fours, eights_ = eights;
  for (; i < words.size(); ++i) add_scalar(words[i]);
}

void BitPositionCounts::totals(uint64_t out[128]) const {
  std::copy(totals_, totals_ + 128, out);
  const __m128i slices[4] = {ones_, twos_, fours_, eights_};
  alignas(16) uint8_t bytes[16];
  for (int k = 0; k < 8; ++k) {
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), sixteens_[k]);
    for (int b = 0; b < 16; ++b) out[8 * b + k] += 16 * uint64_t{bytes[b]};
  }
  for (int s = 0; s < 4; ++s) {
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), slices[s]);
    for (int b = 0; b < 16; ++b)
      for (int k = 0; k < 8; ++k) out[8 * b + k] += uint64_t((bytes[b] >> k) & 1) << s;
  }
}

namespace {

// The two-sided p-value of `ones` in `n` fair bits, from the normal law with
// a continuity correction: the binomial(n, 1/2) is symmetric, so the first
// correction to the normal tail is of order 1/n (below 1e-3 relative at
// p = 1e-12 for n >= 2^20), and the results start far beyond that.
double fair_bits_p(uint64_t ones, uint64_t n) {
  const double dev = std::fabs(double(ones) - 0.5 * double(n));
  if (dev <= 0.5) return 1;
  const double z = (dev - 0.5) / std::sqrt(0.25 * double(n));
  return std::erfc(z / std::sqrt(2.0));
}

// Fewest bits at a position before its count is reported.
constexpr uint64_t MIN_BITS = uint64_t{1} << 16;
// The 16-bit tables expect this many of each value before a result.
constexpr double MIN_EXPECTED = 5;

class FreqTest final : public Test {
 public:
  FreqTest(const ViewInfo& view, uint32_t halves_stride) : view_(view) {
    if (view.whole_words()) {
      halves_ = std::max(1, view.word_bits / 16);
      tables_ = std::make_unique<uint32_t[]>(size_t(halves_) << 16);
      sampler_.stride = halves_stride;
      sampler_.block_words = size_t{1} << 16;  // each read brings 256 KiB tables back
    }
  }

  void consume(std::span<const uint32_t> words) override {
    bits_.add(words);
    if (halves_ > 0) sampler_.each(words, [this](std::span<const uint32_t> w) { count_halves(w); });
  }

  void results(std::vector<Result>& out) const override {
    positions(out);
    if (halves_ > 0) values(out);
  }

 private:
  // The units whose bit positions are told apart: the W-bit word, or the field.
  int unit_bits() const { return view_.whole_words() ? view_.word_bits : view_.field_bits; }

  void positions(std::vector<Result>& out) const {
    uint64_t raw[128];
    bits_.totals(raw);
    // A 128-bit group holds 128 / u units of u bits, each bit position
    // 128 / u times.
    const int u = unit_bits();
    uint64_t ones[64] = {};
    for (int p = 0; p < 128; ++p) ones[p % u] += raw[p];
    const uint64_t per_position = bits_.words() * 32 / uint64_t(u);
    if (per_position < MIN_BITS) return;
    uint64_t all = 0;
    double worst = 1;
    int worst_at = 0;
    for (int b = 0; b < u; ++b) {
      all += ones[b];
      const double p = fair_bits_p(ones[b], per_position);
      if (p < worst) worst = p, worst_at = b;
    }
    const double n_all = double(per_position) * u;
    const double z_all = (double(all) - 0.5 * n_all) / std::sqrt(0.25 * n_all);
    out.push_back({"freq", "ones", z_all, fair_bits_p(all, per_position * uint64_t(u))});
    if (u == 1) return;
    // The most extreme position, against the smallest of u independent p-values.
    char params[40];
    std::snprintf(params, sizeof params, "worst of %d bits (bit %d)", u, worst_at);
    const double z = (double(ones[worst_at]) - 0.5 * double(per_position)) / std::sqrt(0.25 * double(per_position));
    out.push_back({"freq", params, z, rngreport::sidak(worst, u)});
  }

  // The 16-bit halves of the words, each into the table of its place in the
  // word (W = 8 and 16: one table of every 16 bits of the stream).
  void count_halves(std::span<const uint32_t> words) {
    while (!words.empty()) {
      // A 32-bit count can wrap only after 2^32 increments of one table.
      const size_t room = size_t((uint64_t{1} << 31) - since_spill_);
      const std::span<const uint32_t> piece = words.first(std::min(words.size(), room));
      uint32_t* t = tables_.get();
      if (halves_ == 1) {
        for (const uint32_t w : piece) ++t[w & 0xffff], ++t[w >> 16];
      } else if (halves_ == 2) {
        for (const uint32_t w : piece) ++t[w & 0xffff], ++t[(1 << 16) | (w >> 16)];
      } else {  // 64-bit words: halves 0, 1 in even stream words, 2, 3 in odd ones
        for (const uint32_t w : piece) {
          const size_t base = size_t(2 * (half_phase_++ & 1)) << 16;
          ++t[base | (w & 0xffff)], ++t[base + (size_t{1} << 16) + (w >> 16)];
        }
      }
      halves_counted_ += 2 * piece.size();
      since_spill_ += piece.size();
      if (since_spill_ == (uint64_t{1} << 31)) spill();
      words = words.subspan(piece.size());
    }
  }

  void spill() {
    const size_t cells = size_t(halves_) << 16;
    if (!spilled_) spilled_ = std::make_unique<uint64_t[]>(cells);
    for (size_t i = 0; i < cells; ++i) spilled_[i] += tables_[i], tables_[i] = 0;
    since_spill_ = 0;
  }

  void values(std::vector<Result>& out) const {
    const uint64_t per_table = halves_counted_ / uint64_t(halves_);
    if (double(per_table) < MIN_EXPECTED * 65536) return;
    auto count = [this](size_t i) { return tables_[i] + (spilled_ ? spilled_[i] : 0); };
    const double e16 = double(per_table) / 65536;
    double chi2_halves = 0, chi2_bytes = 0;
    // Bytes by their place in the word: low and high byte of each half;
    // W = 8: every byte is the same place, one pooled count.
    const bool pooled = view_.word_bits == 8;
    for (int h = 0; h < halves_; ++h) {
      uint64_t low[256] = {}, high[256] = {};
      for (uint32_t v = 0; v < 65536; ++v) {
        const uint64_t c = count((size_t(h) << 16) + v);
        const double dev = double(c) - e16;
        chi2_halves += dev * dev / e16;
        low[v & 0xff] += c;
        high[v >> 8] += c;
      }
      if (pooled)
        for (int b = 0; b < 256; ++b) low[b] += high[b];
      const double e8 = double(per_table) / 256 * (pooled ? 2 : 1);
      for (int b = 0; b < 256; ++b) {
        chi2_bytes += (double(low[b]) - e8) * (double(low[b]) - e8) / e8;
        if (!pooled) chi2_bytes += (double(high[b]) - e8) * (double(high[b]) - e8) / e8;
      }
    }
    const double dof_bytes = 255.0 * (pooled ? 1 : 2 * halves_), dof_halves = 65535.0 * halves_;
    out.push_back({"freq", "bytes", chi2_bytes, rngreport::chi2_two_sided(chi2_bytes, dof_bytes)});
    out.push_back({"freq", "16-bit values", chi2_halves, rngreport::chi2_two_sided(chi2_halves, dof_halves)});
  }

  ViewInfo view_;
  BitPositionCounts bits_;
  int halves_ = 0;                      // 16-bit tables: one per half of the word
  BlockSampler sampler_;
  std::unique_ptr<uint32_t[]> tables_;  // 2^16 counts per table
  std::unique_ptr<uint64_t[]> spilled_;  // counts moved out before they could wrap
  uint64_t halves_counted_ = 0;
  uint64_t since_spill_ = 0;  // stream words counted since the last spill
  uint64_t half_phase_ = 0;
};

}  // namespace

std::unique_ptr<Test> make_freq_test(const ViewInfo& view, uint32_t halves_stride) {
  return std::make_unique<FreqTest>(view, halves_stride);
}

// The 16-bit halves cost two increments in a 256 KiB table per stream word,
// about 2 ns: one block of 2^16 stream words in 8 is read to stay within
// budget. The bit positions read every word.
void add_freq_tests(const ViewInfo& view, TestList& tests) { tests.push_back(make_freq_test(view, 8)); }

}  // namespace battery
