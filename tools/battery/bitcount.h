// Bit counts at many scales: the ones in successive blocks of 2^k view words,
// each count classified below, near or above its mean by the binomial law,
// and the overlapping pairs of successive classes (tuples.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace battery {

// The classes of the ones C among `bits` ideal bits, C ~ Binomial(bits, 1/2):
// low when C <= low, high when C >= bits - low, middle otherwise; low is the
// largest count with P(C <= low) <= 1/4.
struct BitcountLaw {
  uint64_t low = 0;
  double p_low = 0;  // P(C <= low) = P(C >= bits - low)
};
BitcountLaw bitcount_law(uint64_t bits);

// Each scale's block is BITCOUNT_SCALE_STEP doublings of the one before.
// The weight test sees the weights of words up to 8 apart; the first scale's
// pairs of blocks span 64 words.
inline constexpr int BITCOUNT_FIRST_SCALE = 5;
inline constexpr int BITCOUNT_SCALE_STEP = 3;
inline constexpr int BITCOUNT_SCALES = 9;  // blocks up to 2^29 view words
inline constexpr int BITCOUNT_TUPLE = 2;    // pairs: 9 cells

// The ones in each run of 32 words, `blocks` runs: for the x86-64 baseline,
// and for AVX2 (only where cpu_has_avx2(), chosen at run time).
void ones_per_32_words(const uint32_t* words, size_t blocks, uint32_t* ones);
namespace avx2 {
void ones_per_32_words(const uint32_t* words, size_t blocks, uint32_t* ones);
}

}  // namespace battery
