/* The top 32 bits of a 128-bit LCG, x <- A x + C mod 2^128, with the
 * multiplier A = 0x2360ED051FC65DA44385DF649FCCF645 and increment
 * C = 0x5851F42D4C957F2D14057B7EF767814F published with the PCG family's
 * 128-bit generators (here without their output permutation: the state's
 * high 32 bits are the output). The seed is the state's low 64 bits.
 *
 * Defect class: the top bits of a power-of-two-modulus LCG with a state too
 * large for a plain lag: the k-th difference of outputs 2^j steps apart is a
 * constant plus a small carry once k (j + 2) >= 128 (order 16 at lag 64,
 * order 8 at lag 2^14); the battery's `distance` test is there for it.
 */
#include "rngplugin.h"

typedef struct {
  unsigned __int128 x;
} Lcg128;

#define LCG128_CONSTANT(hi, lo) (((unsigned __int128)(hi) << 64) | (lo))

static void lcg128_seed(void* p, uint64_t seed) { ((Lcg128*)p)->x = seed; }

static void lcg128_fill(void* p, uint32_t* words, size_t n) {
  const unsigned __int128 a = LCG128_CONSTANT(0x2360ED051FC65DA4ull, 0x4385DF649FCCF645ull);
  const unsigned __int128 c = LCG128_CONSTANT(0x5851F42D4C957F2Dull, 0x14057B7EF767814Full);
  unsigned __int128 x = ((Lcg128*)p)->x;
  for (size_t i = 0; i < n; ++i) {
    x = a * x + c;
    words[i] = (uint32_t)(x >> 96);
  }
  ((Lcg128*)p)->x = x;
}

static const rngplugin lcg128_plugin = {
    RNGPLUGIN_VERSION, "lcg128_top32", sizeof(Lcg128), lcg128_seed, lcg128_fill,
};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &lcg128_plugin; }
