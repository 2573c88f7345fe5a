// Birthday spacings: m birthdays in a year of N days, here m consecutive view
// words in a year of 2^32 days. Sorted, they leave m - 1 spacings; Y, the
// number of spacings equal to another one (m - 1 minus the number of
// distinct spacings), is asymptotically Poisson with mean m^3 / (4N).
#pragma once
#include <cstddef>
#include <cstdint>

#include "tools/battery/test.h"

namespace battery {

inline constexpr int BIRTHDAY_LOG_M = 12;
inline constexpr size_t BIRTHDAY_M = size_t{1} << BIRTHDAY_LOG_M;  // birthdays per sample
inline constexpr double BIRTHDAY_DAYS = 4294967296.0;              // N = 2^32

// Sorts n words below 2^(Passes Bits) by counting passes over Bits bits
// each, lowest first; returns where the sorted words are (`words` or
// `scratch`, the other overwritten). Linear time on any input: a constant
// stream costs what a random one does.
template <int Passes, int Bits>
inline uint32_t* radix_sort(uint32_t* words, uint32_t* scratch, size_t n) {
  constexpr uint32_t BUCKETS = uint32_t{1} << Bits, MASK = BUCKETS - 1;
  uint32_t count[Passes][BUCKETS] = {};
  for (size_t i = 0; i < n; ++i)
    for (int pass = 0; pass < Passes; ++pass) ++count[pass][(words[i] >> (Bits * pass)) & MASK];
  uint32_t* from = words;
  uint32_t* to = scratch;
  for (int pass = 0; pass < Passes; ++pass) {
    uint32_t start = 0;
    for (uint32_t b = 0; b < BUCKETS; ++b) {
      const uint32_t c = count[pass][b];
      count[pass][b] = start;
      start += c;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint32_t w = from[i];
      to[count[pass][(w >> (Bits * pass)) & MASK]++] = w;
    }
    uint32_t* t = from;
    from = to;
    to = t;
  }
  return from;
}

// Any 32-bit words: three passes of 11 bits.
inline uint32_t* radix_sort32(uint32_t* words, uint32_t* scratch, size_t n) {
  return radix_sort<3, 11>(words, scratch, n);
}

// Y of one sample of n birthdays; `birthdays` and `scratch` (n words each)
// are overwritten.
inline uint32_t repeated_spacings(uint32_t* birthdays, uint32_t* scratch, size_t n) {
  if (n < 3) return 0;
  const uint32_t* sorted = radix_sort32(birthdays, scratch, n);
  uint32_t largest = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    birthdays[i] = sorted[i + 1] - sorted[i];
    largest = largest > birthdays[i] ? largest : birthdays[i];
  }
  // The spacings of random birthdays average 2^32 / n: below 2^24 nearly
  // always for n = 4096, and then two passes sort them.
  const uint32_t* spacings = largest < (uint32_t{1} << 24) ? radix_sort<2, 12>(birthdays, scratch, n - 1)
                                                           : radix_sort32(birthdays, scratch, n - 1);
  uint32_t repeated = 0;
  for (size_t i = 1; i + 1 < n; ++i) repeated += spacings[i] == spacings[i - 1];
  return repeated;
}

// One block of BIRTHDAY_M view words in `stride` is a sample, so that the
// sorting stays within the time budget: every view sorts one sample per
// 2^19 stream words (all32 one block in 128), or every block of a view with
// fewer words.
inline uint32_t birthday_stride(const ViewInfo& view) {
  const double per_word = 128 * view.volume();
  return per_word >= 1 ? static_cast<uint32_t>(per_word) : 1;
}

// The mean of Y for m independent uniform birthdays in N days, to a relative
// error far below 1e-5 for m = 4096, N = 2^32: the expected number of equal
// pairs among the m - 1 spacings, m (m-1) (m-2) / (4N), less the expected
// number of equal triples, m (m-1)^2 (m-2) (m-3) / (18 N^2) (a spacing value
// that occurs c times adds c - 1 = C(c,2) - C(c,3) + ... to Y).
double birthday_mean(double m, double days);

}  // namespace battery
