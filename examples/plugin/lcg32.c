/* A 32-bit linear congruential generator as a plugin (include/rngplugin.h):
 * x <- 1664525 x + 1013904223 mod 2^32, every word the whole state. A
 * classic of textbooks and a bad generator: its bit k has period 2^(k+1), so
 * bit 0 alternates. It is here as the battery's example of a generator that
 * fails; the seed is the initial state's low 32 bits.
 *
 *   cc -O2 -fPIC -shared -I include -o librng_lcg32.so examples/plugin/lcg32.c
 */
#include "rngplugin.h"

typedef struct {
  uint32_t x;
} Lcg32;

static void lcg32_seed(void* p, uint64_t seed) { ((Lcg32*)p)->x = (uint32_t)seed; }

static void lcg32_fill(void* p, uint32_t* words, size_t n) {
  uint32_t x = ((Lcg32*)p)->x;
  for (size_t i = 0; i < n; ++i) words[i] = x = 1664525u * x + 1013904223u;
  ((Lcg32*)p)->x = x;
}

static const rngplugin lcg32_plugin = {
    RNGPLUGIN_VERSION, "lcg32", sizeof(Lcg32), lcg32_seed, lcg32_fill,
};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &lcg32_plugin; }
