/* The top 16 bits of a 48-bit LCG, x <- 0x5DEECE66D x + 11 mod 2^48: the
 * recurrence of the drand48 family as the POSIX description of drand48,
 * lrand48 and their kin gives it (Java's java.util.Random uses the same).
 * Each step outputs bits 32..47 of the new state; the stream packs two
 * 16-bit outputs per 32-bit word, the first in the low half, which is byte
 * for byte the stream of its 16-bit words. The seed sets the state as
 * srand48 does: its low 32 bits above 0x330E.
 *
 * Defect class: the top bits of a power-of-two-modulus LCG. Since
 * A^(2^j) = 1 mod 2^(j+2), the k-th difference of the outputs 2^j steps
 * apart is a constant plus a small carry once k (j + 2) >= 48; the
 * battery's `distance` test is there for it.
 */
#include "rngplugin.h"

typedef struct {
  uint64_t x;
} Lcg48;

#define LCG48_MASK ((1ull << 48) - 1)

static void lcg48_seed(void* p, uint64_t seed) {
  ((Lcg48*)p)->x = (((seed & 0xffffffffull) << 16) | 0x330Eu) & LCG48_MASK;
}

static void lcg48_fill(void* p, uint32_t* words, size_t n) {
  uint64_t x = ((Lcg48*)p)->x;
  for (size_t i = 0; i < n; ++i) {
    x = (0x5DEECE66Dull * x + 11u) & LCG48_MASK;
    const uint32_t first = (uint32_t)(x >> 32);
    x = (0x5DEECE66Dull * x + 11u) & LCG48_MASK;
    words[i] = first | (uint32_t)(x >> 32) << 16;
  }
  ((Lcg48*)p)->x = x;
}

static const rngplugin lcg48_plugin = {
    RNGPLUGIN_VERSION, "lcg48_top16", sizeof(Lcg48), lcg48_seed, lcg48_fill,
};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &lcg48_plugin; }
