/* xoroshiro128+ as a plugin of 64-bit words (include/rngplugin.h), written
 * from its published description (Blackman and Vigna, "Scrambled linear
 * pseudorandom number generators", 2018; constants a = 24, b = 16, c = 37):
 * two 64-bit state words s0, s1 stepped by xors, a shift and rotations, the
 * output their sum. The step is linear over GF(2) and the sum's lowest bit
 * is s0 xor s1 in bit 0, so that bit is a linear recurrence of degree 128:
 * any test of linear complexity or binary rank on the lowest bit fails it,
 * as its authors warn. The battery's example of a 64-bit generator with a
 * low-bit defect: read as 32-bit halves, bit 0 is only every other low bit.
 *
 * The seed goes through SplitMix64 twice for the two state words, as the
 * authors advise; consecutive SplitMix64 outputs differ, so the state is
 * never all zero.
 *
 *   cc -O2 -fPIC -shared -I include -o librng_xoroshiro128plus.so examples/plugin/xoroshiro128plus.c
 */
#include "rngplugin.h"

typedef struct {
  uint64_t s0, s1;
} Xoroshiro128;

static inline uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

static uint64_t splitmix64_next(uint64_t* s) {
  uint64_t z = (*s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

static void xoroshiro128_seed(void* p, uint64_t seed) {
  Xoroshiro128* g = (Xoroshiro128*)p;
  g->s0 = splitmix64_next(&seed);
  g->s1 = splitmix64_next(&seed);
}

/* The state in locals for the whole block. */
static void xoroshiro128_fill(void* p, uint32_t* out, size_t n) {
  uint64_t* words = (uint64_t*)out;
  Xoroshiro128* g = (Xoroshiro128*)p;
  uint64_t s0 = g->s0, s1 = g->s1;
  for (size_t i = 0; i < n; ++i) {
    words[i] = s0 + s1;
    s1 ^= s0;
    s0 = rotl(s0, 24) ^ s1 ^ (s1 << 16);
    s1 = rotl(s1, 37);
  }
  g->s0 = s0;
  g->s1 = s1;
}

static const rngplugin xoroshiro128_plugin = {
    RNGPLUGIN_VERSION, "xoroshiro128+", sizeof(Xoroshiro128),
    xoroshiro128_seed, xoroshiro128_fill, 64,
};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &xoroshiro128_plugin; }
