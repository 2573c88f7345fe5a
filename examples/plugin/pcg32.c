/* PCG32 as a generator plugin (include/rngplugin.h): the permuted
 * congruential generator PCG-XSH-RR with 64-bit state and 32-bit output,
 * written from its published description. The state advances as a 64-bit
 * LCG (multiplier 6364136223846793005, odd increment); each output is the
 * old state's high bits xorshifted, then rotated by its top five bits.
 *
 * The seed is the generator's initial state on stream 54, seeded as the
 * published demonstration does (state 0, one step, add the seed, one step):
 * `plugin librng_pcg32.so 42` gives the demonstration's words, starting
 * a15c02b7 7b47f409 ba1d3330.
 *
 *   cc -O2 -fPIC -shared -I include -o librng_pcg32.so examples/plugin/pcg32.c
 */
#include "rngplugin.h"

typedef struct {
  uint64_t state;
  uint64_t inc; /* odd: (stream << 1) | 1 */
} Pcg32;

#define PCG32_MULTIPLIER 6364136223846793005ull
#define PCG32_STREAM 54u

static inline uint32_t pcg32_step(uint64_t* state, uint64_t inc) {
  const uint64_t old = *state;
  *state = old * PCG32_MULTIPLIER + inc;
  const uint32_t xorshifted = (uint32_t)(((old >> 18) ^ old) >> 27);
  const uint32_t rot = (uint32_t)(old >> 59);
  return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

static void pcg32_seed(void* p, uint64_t seed) {
  Pcg32* g = (Pcg32*)p;
  g->state = 0;
  g->inc = ((uint64_t)PCG32_STREAM << 1) | 1u;
  pcg32_step(&g->state, g->inc);
  g->state += seed;
  pcg32_step(&g->state, g->inc);
}

/* The state in locals for the whole block. */
static void pcg32_fill(void* p, uint32_t* words, size_t n) {
  Pcg32* g = (Pcg32*)p;
  uint64_t state = g->state;
  const uint64_t inc = g->inc;
  for (size_t i = 0; i < n; ++i) words[i] = pcg32_step(&state, inc);
  g->state = state;
}

static const rngplugin pcg32_plugin = {
    RNGPLUGIN_VERSION, "pcg32", sizeof(Pcg32), pcg32_seed, pcg32_fill,
};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &pcg32_plugin; }
