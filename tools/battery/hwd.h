// Hamming-weight dependency: does the weight of the next unit of the stream
// (a byte, or a whole word) depend on the weights of the units before it?
// Small chaotic generators and hashes with too little mixing pass on the
// weights of nearby bytes and words.
//
// Each unit's weight h is binomial(u, 1/2) and falls in a class: below,
// middle (|h - u/2| <= delta) or above. One table per unit size counts the
// cells (context, h), the context being the classes of the K units before.
// From it:
//  - the mean shift: per context c, T_c = sum (h - u/2) / sqrt(n_c u / 4).
//    Whatever the context, the next weight of an ideal stream is drawn
//    afresh, so the T_c are standardized martingale sums, asymptotically
//    independent normals. An orthonormal transform over the contexts (the
//    K-th tensor power of the basis constant / linear / quadratic in one
//    unit's class, orthonormal under the class probabilities) turns them into
//    coordinates Z_a, again independent normals, each the projection of the
//    conditional mean onto one interaction of the units before;
//  - the class tuples: the chi-square X_s of the newest class given the
//    s - 1 before (tuples.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/battery/hwd_kernels.h"
#include "tools/battery/tuples.h"

namespace battery {

// Units of context: seven bytes (8-byte tuples), five words; each table
// stays in the first-level cache (3^7 x 9 and 3^5 x 65 16-bit cells at most).
inline constexpr int HWD_BYTE_CONTEXT = 7;
inline constexpr int HWD_WORD_CONTEXT = 5;

// P(h) for h binomial(u, 1/2), h = 0..u.
std::vector<double> hwd_weight_law(int unit_bits);

// The middle band: the delta whose class |h - u/2| <= delta has the
// probability closest to 1/3, so that no class is rare.
constexpr int hwd_delta(int unit_bits) {
  double p[65] = {};
  p[0] = 1;
  for (int i = 0; i < unit_bits; ++i) p[0] /= 2;
  for (int h = 0; h < unit_bits; ++h) p[h + 1] = p[h] * double(unit_bits - h) / double(h + 1);
  int best = 0;
  double best_distance = 2, middle = 0;
  for (int delta = 0; delta < unit_bits / 2; ++delta) {
    middle += delta == 0 ? p[unit_bits / 2] : p[unit_bits / 2 - delta] + p[unit_bits / 2 + delta];
    const double distance = middle > 1.0 / 3 ? middle - 1.0 / 3 : 1.0 / 3 - middle;
    if (distance < best_distance) best_distance = distance, best = delta;
  }
  return best;
}

struct HwdUnit {
  int bits = 8;     // u
  int context = 7;  // K
  int delta = 0;
  double p[3] = {};  // the class probabilities: below, middle, above
  size_t contexts() const { return tuple_cells(3, context); }
  size_t cells() const { return contexts() * size_t(bits + 1); }
};
HwdUnit hwd_unit(int unit_bits, int context);

// The cells of one unit size, counted as the units arrive.
struct HwdCounts {
  explicit HwdCounts(const HwdUnit& u) : unit(u), counts(u.cells()) {}
  HwdUnit unit;
  NarrowCounts counts;
  uint8_t history[HWD_HISTORY] = {};  // the classes of the last K units, oldest first
  uint64_t units = 0;                 // units seen; the first K only start the context
  uint32_t pending = 0;               // the low half of a 64-bit word cut by a block's end
  bool has_pending = false;
};

// Counts the bytes of the stream (a unit of 8 bits, HWD_BYTE_CONTEXT).
void hwd_count_bytes(HwdCounts& c, std::span<const uint8_t> bytes, HwdScratch& s);
// Counts the words of c.unit.bits (16, 32 or 64; HWD_WORD_CONTEXT) in
// 32-bit view words.
void hwd_count_words(HwdCounts& c, std::span<const uint32_t> view, HwdScratch& s);

struct HwdStatistics {
  bool valid = false;  // the (K+1)-tuples of classes are valid (tuples.h)
  uint64_t units = 0;  // counted
  std::vector<double> z;  // Z_a, a's base-3 digit j the basis function of the unit j + 1 back
  double z_max = 0;       // max |Z_a|
  double p_max = 1;       // its p-value, Sidak over the 3^K coordinates
  double chi2_low = 0;    // sum of Z_a^2 over the a of order <= 2 (at most two units back)
  double dof_low = 0;
  double p_low = 1;  // two-sided
  std::vector<TupleStatistic> tuples;  // X_s for s = 1..K+1
};
HwdStatistics hwd_statistics(const HwdUnit& unit, const uint64_t* cells);

}  // namespace battery
