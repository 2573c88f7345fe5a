// Linear complexity over GF(2): a streaming Berlekamp-Massey on 64-bit words
// and the exact distribution of the linear complexity of a random sequence.
#pragma once
#include <cstdint>
#include <vector>

namespace battery {

// The linear complexity L of the first n bits of a stream, the length of the
// shortest linear feedback shift register that generates them. Bits are
// appended in order; advance() runs the algorithm over the bits appended, as
// far as asked, in O(L / 64) word operations per bit.
class BerlekampMassey {
 public:
  BerlekampMassey();
  // Appends the lowest `count` bits of `bits` (count <= 64), first bit lowest.
  void append(uint64_t bits, int count);
  int64_t appended() const { return appended_; }
  // Processes bits until min(n, appended()) have been processed.
  void advance(int64_t n);
  int64_t processed() const { return processed_; }
  int64_t complexity() const { return length_; }

 private:
  void grow(int64_t min_bits);
  void shift_copies(int64_t n);

  std::vector<uint64_t> seq_;  // bit k of the sequence at bit k + 64: a zero word in front
  int64_t appended_ = 0;
  // seq_ shifted down by 1 to 7 bits (shifted_[0] unused): a window of the
  // sequence from any bit is then whole unaligned words of one of them.
  std::vector<uint64_t> shifted_[8];
  int64_t shifted_words_ = 0;  // words of the copies made from final bits
  // Connection polynomials reversed: coefficient j at bit top_ - j, with one
  // zero word above top_, so a window of the sequence lines up with them.
  std::vector<uint64_t> c_, b_, t_;
  int64_t words_ = 0;  // words below the zero word; top_ = 64 words_ - 1
  int64_t processed_ = 0;
  int64_t length_ = 0;        // L
  int64_t b_length_ = 0;      // a bound on the degree of b_
  int64_t last_change_ = -1;  // the step at which L last changed
  bool avx2_;                 // the word loops in their AVX2 build
};

// P(L = l) for a uniformly random sequence of n bits: 2^-n for l = 0,
// 2^(2l - 1 - n) for 1 <= l <= n / 2, 2^(n - 2l) for n / 2 < l <= n.
double lincomp_probability(int64_t n, int64_t l);

// The randomized two-sided p-value of an observed L: with
// v = P(L' < l) + u P(L' = l), 2 min(v, 1 - v), each tail summed in closed form.
double lincomp_p_value(int64_t n, int64_t l, double u);

// The sequence length examined once the stream holds `source_words` words:
// 2^16 bits, growing as sqrt(16 source_words) beyond 2^28 words (so the
// work per word stays constant), at most 2^20.
int64_t lincomp_target_bits(uint64_t source_words);

}  // namespace battery
