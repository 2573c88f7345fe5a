/* 256 lanes of a 64-bit LCG stepped in turn, each lane's top 32 bits an
 * output: how vectorized and parallel-stream implementations of an LCG hand
 * out words (one generator per lane, seeded apart; here the MMIX multiplier
 * and increment Knuth published). Words 256 apart are successive outputs of
 * one lane. Lane i starts from SplitMix64's i-th output after the seed (lanes
 * seeded in arithmetic progression would stay in progression: the LCG is affine).
 *
 * Defect class: a relation between words a power of two apart (a buffer of
 * 2^8 words, each the LCG's next state): the k-th difference of words 2^j
 * apart is nearly constant once k (j - 8 + 2) >= 64 (order 16 at lag 2^10,
 * order 8 at lag 2^14); the battery's `distance` test is there for it.
 */
#include "rngplugin.h"

#define LANES 256

typedef struct {
  uint64_t lane[LANES];
  uint32_t next; /* the lane that gives the next word */
} Lcg64Lanes;

static void lanes_seed(void* p, uint64_t seed) {
  Lcg64Lanes* g = (Lcg64Lanes*)p;
  for (uint64_t i = 0; i < LANES; ++i) {
    uint64_t z = seed + (i + 1) * 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    g->lane[i] = z ^ (z >> 31);
  }
  g->next = 0;
}

static void lanes_fill(void* p, uint32_t* words, size_t n) {
  Lcg64Lanes* g = (Lcg64Lanes*)p;
  uint32_t next = g->next;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t x = g->lane[next] * 6364136223846793005ull + 1442695040888963407ull;
    g->lane[next] = x;
    words[i] = (uint32_t)(x >> 32);
    next = (next + 1) % LANES;
  }
  g->next = next;
}

static const rngplugin lanes_plugin = {
    RNGPLUGIN_VERSION, "lcg64_lanes", sizeof(Lcg64Lanes), lanes_seed, lanes_fill,
};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &lanes_plugin; }
