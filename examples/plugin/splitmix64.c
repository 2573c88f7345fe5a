/* SplitMix64 as a plugin of 64-bit words (include/rngplugin.h), written from
 * its published description (Steele, Lea and Flood, "Fast splittable
 * pseudorandom number generators", OOPSLA 2014): a Weyl sequence of step
 * 0x9e3779b97f4a7c15, each state mixed by two xorshift-multiplies and a last
 * xorshift. Fast and without a known defect at these lengths: the battery's
 * example of a good 64-bit generator.
 *
 * The seed is the initial state; seed 0 starts e220a8397b1dcdaf
 * 6e789e6aa1b965f4 06c45d188009454f.
 *
 *   cc -O2 -fPIC -shared -I include -o librng_splitmix64.so examples/plugin/splitmix64.c
 */
#include "rngplugin.h"

typedef struct {
  uint64_t s;
} SplitMix64;

static void splitmix64_seed(void* p, uint64_t seed) { ((SplitMix64*)p)->s = seed; }

/* The state in a local for the whole block. */
static void splitmix64_fill(void* p, uint32_t* out, size_t n) {
  uint64_t* words = (uint64_t*)out;
  uint64_t s = ((SplitMix64*)p)->s;
  for (size_t i = 0; i < n; ++i) {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    words[i] = z ^ (z >> 31);
  }
  ((SplitMix64*)p)->s = s;
}

static const rngplugin splitmix64_plugin = {
    RNGPLUGIN_VERSION, "splitmix64", sizeof(SplitMix64), splitmix64_seed, splitmix64_fill, 64,
};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &splitmix64_plugin; }
