// The linear complexity test: Berlekamp-Massey over GF(2) on single bit
// positions of the view words, read at strides so that interleaved lanes are
// seen one at a time. A GF(2)-linear generator with k bits of state gives
// every such sequence a linear complexity of at most k, where a random
// sequence of n bits has about n / 2.
#include "tools/battery/lincomp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>

#include "tools/battery/linear_kernels.h"
#include "tools/battery/tests.h"

namespace battery {

BerlekampMassey::BerlekampMassey() : seq_(2, 0), avx2_(cpu_has_avx2()) { grow(64); }

void BerlekampMassey::append(uint64_t bits, int count) {
  if (count <= 0) return;
  if (count < 64) bits &= (uint64_t{1} << count) - 1;
  const int64_t at = appended_ + 64;
  const size_t word = size_t(at >> 6);
  const int offset = int(at & 63);
  // Two words beyond the last bit: the window loads read one word ahead.
  if (seq_.size() < word + 3) seq_.resize(std::max(word + 3, seq_.size() * 2), 0);
  seq_[word] |= bits << offset;
  if (offset + count > 64) seq_[word + 1] |= bits >> (64 - offset);
  appended_ += count;
}

void BerlekampMassey::grow(int64_t min_bits) {
  int64_t words = std::max<int64_t>(words_, 1);
  while (64 * words - 1 < min_bits) words *= 2;
  if (words == words_) return;
  const int64_t shift = words - words_;
  for (std::vector<uint64_t>* v : {&c_, &b_, &t_}) {
    std::vector<uint64_t> bigger(size_t(words + 1), 0);
    for (int64_t w = 0; w < words_; ++w) bigger[size_t(w + shift)] = (*v)[size_t(w)];
    v->swap(bigger);
  }
  if (words_ == 0) {  // C = B = 1
    c_[size_t(words - 1)] = uint64_t{1} << 63;
    b_[size_t(words - 1)] = uint64_t{1} << 63;
  }
  words_ = words;
}

// The copies' words up to those the windows of the steps before n read
// (bits already appended, final), from the first that may have been made
// while its bits were not all appended yet.
void BerlekampMassey::shift_copies(int64_t n) {
  const int64_t last = std::min<int64_t>(((n + 64) >> 6) + 2, int64_t(seq_.size()) - 1);
  for (int k = 1; k < 8; ++k) {
    std::vector<uint64_t>& copy = shifted_[k];
    if (copy.size() < size_t(last)) copy.resize(size_t(last), 0);
    for (int64_t w = shifted_words_; w < last; ++w)
      copy[size_t(w)] = (seq_[size_t(w)] >> k) | (seq_[size_t(w) + 1] << (64 - k));
  }
  shifted_words_ = std::max(shifted_words_, std::min(last, appended_ / 64));
}

void BerlekampMassey::advance(int64_t n) {
  n = std::min(n, appended_);
  if (processed_ < n) shift_copies(n);
  while (processed_ < n) {
    const int64_t i = processed_;
    if (64 * words_ - 1 < i + 1) grow(i + 1);
    const int64_t top = 64 * words_ - 1;
    // d = sum_{j=0..L} c_j s_{i-j}: coefficient j at bit top - j meets
    // sequence bit i - j, so word w of c meets the sequence from bit
    // 64 w - top + i on, at bit 64 w - top + i + 64 of seq_.
    const int64_t w_lo = (top - length_) >> 6;
    const int64_t at = i + 65 + 64 * (w_lo - words_);
    const uint64_t* c = c_.data() + w_lo;
    const int shift = int(at & 7);
    const unsigned char* s =
        reinterpret_cast<const unsigned char*>(shift == 0 ? seq_.data() : shifted_[shift].data()) + (at >> 3);
    const uint64_t acc = avx2_ ? avx2::discrepancy_bytes(c, s, words_ - w_lo)
                               : linear_kernels::discrepancy_bytes(c, s, words_ - w_lo);
    if (std::popcount(acc) & 1) {
      // C += x^q B: in reversed order B moves q bits down.
      const int64_t q = i - last_change_;
      const int64_t w0 = (top - b_length_ - q) >> 6;
      const int64_t w1 = (top - q) >> 6;
      const bool lengthens = 2 * length_ <= i;
      if (lengthens) std::copy(c_.begin() + w_lo, c_.begin() + words_, t_.begin() + w_lo);
      uint64_t* c = c_.data() + w0;
      const uint64_t* b = b_.data() + w0 + (q >> 6);
      if (avx2_)
        avx2::add_shifted(c, b, w1 - w0 + 1, int(q & 63));
      else
        linear_kernels::add_shifted(c, b, w1 - w0 + 1, int(q & 63));
      if (lengthens) {
        b_.swap(t_);  // the old C; t_ held an old B of degree <= L, now overwritten
        b_length_ = length_;
        length_ = i + 1 - length_;
        last_change_ = i;
      }
    }
    processed_ = i + 1;
  }
}

double lincomp_probability(int64_t n, int64_t l) {
  if (l < 0 || l > n) return 0;
  if (l == 0) return std::ldexp(1.0, int(-std::min<int64_t>(n, 2000)));
  if (2 * l <= n) return std::ldexp(1.0, int(std::max<int64_t>(2 * l - 1 - n, -2000)));
  return std::ldexp(1.0, int(std::max<int64_t>(n - 2 * l, -2000)));
}

namespace {

double pow2(int64_t e) { return std::ldexp(1.0, int(std::clamp<int64_t>(e, -2000, 2000))); }

// P(L <= x), for 2x <= n: 2^-n + sum_{l=1..x} 2^(2l-1-n) = (2^(2x+1-n) + 2^-n) / 3.
double lower_cdf(int64_t n, int64_t x) { return (pow2(2 * x + 1 - n) + pow2(-n)) / 3; }
// P(L >= y), for 2y > n: sum_{l=y..n} 2^(n-2l) = (2^(n-2y+2) - 2^-n) / 3.
double upper_sf(int64_t n, int64_t y) { return (pow2(n - 2 * y + 2) - pow2(-n)) / 3; }

double cdf(int64_t n, int64_t x) {  // P(L <= x)
  if (x < 0) return 0;
  if (x >= n) return 1;
  return 2 * x <= n ? lower_cdf(n, x) : 1 - upper_sf(n, x + 1);
}
double sf(int64_t n, int64_t y) {  // P(L >= y)
  if (y <= 0) return 1;
  if (y > n) return 0;
  return 2 * y > n ? upper_sf(n, y) : 1 - lower_cdf(n, y - 1);
}

}  // namespace

double lincomp_p_value(int64_t n, int64_t l, double u) {
  const double at = lincomp_probability(n, l);
  const double lower = cdf(n, l - 1) + u * at;
  const double upper = sf(n, l + 1) + (1 - u) * at;
  return std::min(1.0, 2 * std::min(lower, upper));
}

int64_t lincomp_target_bits(uint64_t source_words) {
  const int64_t grown = int64_t(4 * std::sqrt(double(source_words)));
  return std::clamp<int64_t>(grown, int64_t{1} << 16, int64_t{1} << 20);
}

namespace {

constexpr int64_t MAX_BITS = int64_t{1} << 20;
// Below this the statistic says too little to be worth a result.
constexpr int64_t MIN_BITS = 64;

struct Sequence {
  int bit;
  int stride;
};

class LincompTest final : public Test {
 public:
  explicit LincompTest(const ViewInfo& view) : view_(view) {
    if (view.whole_words()) {
      const int w = view.word_bits;
      unit_bits_ = w;
      for (const Sequence s : {Sequence{0, 1}, {0, 2}, {0, 4}, {0, 8}, {1, 1}, {w / 2, 1}, {w - 1, 1}})
        add(s);
    } else {
      // The highest bit of the view's field in the first source word of each
      // view word (the last word's, in views of every 2nd or 4th word, whose
      // first bits are the lowest view's at a stride): a different source bit
      // or stride per view, so no sequence repeats one of another view.
      const int bit = view.stride > 1 ? 31 : view.field_bits - 1;
      add({bit, 1});
      add({bit, 4});
    }
  }

  void consume(std::span<const uint32_t> words) override {
    const uint64_t begin = pos_ * 32;  // view bits
    const uint64_t end = (pos_ + words.size()) * 32;
    pos_ += words.size();
    const int64_t target = lincomp_target_bits(view_.stream_words(pos_));
    for (int k = 0; k < count_; ++k) {
      Lane& lane = lanes_[k];
      // Element i is view bit i * step + bit.
      const uint64_t step = uint64_t(lane.seq.stride) * uint64_t(unit_bits_);
      const int64_t taken = lane.bm.appended() + lane.pending_count;
      const uint64_t first = uint64_t(taken) * step + uint64_t(lane.seq.bit);
      // The elements in this block, up to MAX_BITS, gathered in locals.
      const uint64_t in_block = first < end ? (end - first + step - 1) / step : 0;
      const uint64_t n = std::min(in_block, uint64_t(MAX_BITS - taken));
      uint64_t pending = lane.pending;
      int count = lane.pending_count;
      for (uint64_t k = 0, p = first - begin; k < n; ++k, p += step) {
        pending |= uint64_t((words[p >> 5] >> (p & 31)) & 1) << count;
        if (++count == 64) {
          lane.bm.append(pending, 64);
          pending = 0;
          count = 0;
        }
      }
      lane.pending = pending;
      lane.pending_count = count;
      if (lane.bm.appended() < target && lane.pending_count > 0) {
        lane.bm.append(lane.pending, lane.pending_count);
        lane.pending = 0;
        lane.pending_count = 0;
      }
      lane.bm.advance(target);
    }
  }

  void results(std::vector<Result>& out) const override {
    for (int k = 0; k < count_; ++k) {
      const Lane& lane = lanes_[k];
      const int64_t n = lane.bm.processed();
      if (n < MIN_BITS) continue;
      char params[40];
      std::snprintf(params, sizeof params, "bit %d stride %d", lane.seq.bit, lane.seq.stride);
      const int64_t l = lane.bm.complexity();
      const double u =
          result_uniform(view_, "lincomp", params, view_.stream_words(pos_));
      out.push_back({"lincomp", params, double(l) - 0.5 * double(n), lincomp_p_value(n, l, u)});
    }
  }

 private:
  struct Lane {
    Sequence seq;
    BerlekampMassey bm;
    uint64_t pending = 0;  // bits read but not yet appended
    int pending_count = 0;
  };
  void add(Sequence s) { lanes_[count_++].seq = s; }

  ViewInfo view_;
  int unit_bits_ = 32;  // the width of the units the sequences step over
  uint64_t pos_ = 0;    // view words consumed
  Lane lanes_[8];
  int count_ = 0;
};

}  // namespace

void add_lincomp_tests(const ViewInfo& view, TestList& tests) {
  tests.push_back(std::make_unique<LincompTest>(view));
}

}  // namespace battery
