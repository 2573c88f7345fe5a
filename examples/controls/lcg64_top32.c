/* The top 32 bits of a 64-bit LCG, x <- 6364136223846793005 x +
 * 1442695040888963407 mod 2^64, the multiplier and increment Knuth published
 * for MMIX. Each step outputs the new state's high half; the seed is the
 * initial state.
 *
 * Defect class: the top bits of a power-of-two-modulus LCG: the k-th
 * difference of outputs 2^j steps apart is a constant plus a small carry
 * once k (j + 2) >= 64 (order 8 at lag 64, order 16 at lag 4); the
 * battery's `distance` test is there for it.
 */
#include "rngplugin.h"

typedef struct {
  uint64_t x;
} Lcg64;

static void lcg64_seed(void* p, uint64_t seed) { ((Lcg64*)p)->x = seed; }

static void lcg64_fill(void* p, uint32_t* words, size_t n) {
  uint64_t x = ((Lcg64*)p)->x;
  for (size_t i = 0; i < n; ++i) {
    x = 6364136223846793005ull * x + 1442695040888963407ull;
    words[i] = (uint32_t)(x >> 32);
  }
  ((Lcg64*)p)->x = x;
}

static const rngplugin lcg64_plugin = {
    RNGPLUGIN_VERSION, "lcg64_top32", sizeof(Lcg64), lcg64_seed, lcg64_fill,
};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &lcg64_plugin; }
