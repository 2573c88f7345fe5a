/* The top 16 bits of the 32-bit LCG of lcg32.c (x <- 1664525 x + 1013904223
 * mod 2^32) as a plugin of 16-bit words (include/rngplugin.h). Handing out
 * only the upper half is the usual cure for a power-of-two modulus, whose bit
 * k has period 2^(k+1), but it only moves the defect up: bit j of a word is
 * bit 16 + j of the state, so the lowest bit of the words repeats every 2^17
 * words and the whole stream every 2^32. The battery's example of a 16-bit
 * generator with a defect in its low bits; the seed's low 32 bits are the
 * initial state.
 *
 *   cc -O2 -fPIC -shared -I include -o librng_lcg16.so examples/plugin/lcg16.c
 */
#include "rngplugin.h"

typedef struct {
  uint32_t x;
} Lcg16;

static void lcg16_seed(void* p, uint64_t seed) { ((Lcg16*)p)->x = (uint32_t)seed; }

static void lcg16_fill(void* p, uint32_t* out, size_t n) {
  uint16_t* words = (uint16_t*)out;
  uint32_t x = ((Lcg16*)p)->x;
  for (size_t i = 0; i < n; ++i) {
    x = 1664525u * x + 1013904223u;
    words[i] = (uint16_t)(x >> 16);
  }
  ((Lcg16*)p)->x = x;
}

static const rngplugin lcg16_plugin = {
    RNGPLUGIN_VERSION, "lcg16", sizeof(Lcg16), lcg16_seed, lcg16_fill, 16,
};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &lcg16_plugin; }
