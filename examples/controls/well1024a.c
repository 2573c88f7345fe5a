/* WELL1024a (Panneton, L'Ecuyer and Matsumoto, "Improved long-period
 * generators based on linear recurrences modulo 2", ACM TOMS 32(1), 2006):
 * a GF(2)-linear generator of 32 words (1024 bits) of state, period
 * 2^1024 - 1, written from the paper's recurrence with its parameters
 * r = 32, m1 = 3, m2 = 24, m3 = 10, T1 = M3(8), T2 = M3(-19), T3 = M3(-14),
 * T4 = M3(-11), T5 = M3(-7), T6 = M3(-13) (M3(t) v = v ^ v >> t, or
 * v ^ v << -t for negative t). The seed fills the state through SplitMix64.
 *
 * Defect class: linear dependencies at a width between the battery's matrix
 * sizes. Every output is a linear image of the 1024-bit state, so any
 * matrix of more than 1024 rows of consecutive bits has rank at most 1024,
 * where a 1024x1024 matrix shows nothing; the battery's `rank` test sees it
 * with its 1536x1536 matrices.
 */
#include "rngplugin.h"

typedef struct {
  uint32_t v[32];
  uint32_t i;
} Well1024a;

#define WELL_M3_RIGHT(t, x) ((x) ^ ((x) >> (t)))
#define WELL_M3_LEFT(t, x) ((x) ^ ((x) << (t)))

static void well_seed(void* p, uint64_t seed) {
  Well1024a* g = (Well1024a*)p;
  for (uint32_t k = 0; k < 32; ++k) {
    uint64_t z = seed + (k + 1) * 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    g->v[k] = (uint32_t)((z ^ (z >> 31)) >> 32);
  }
  g->i = 0;
}

static void well_fill(void* p, uint32_t* words, size_t n) {
  Well1024a* g = (Well1024a*)p;
  uint32_t i = g->i;
  for (size_t k = 0; k < n; ++k) {
    const uint32_t z0 = g->v[(i + 31) & 31];
    const uint32_t z1 = g->v[i] ^ WELL_M3_RIGHT(8, g->v[(i + 3) & 31]);
    const uint32_t z2 = WELL_M3_LEFT(19, g->v[(i + 24) & 31]) ^ WELL_M3_LEFT(14, g->v[(i + 10) & 31]);
    g->v[i] = z1 ^ z2;
    i = (i + 31) & 31;
    g->v[i] = WELL_M3_LEFT(11, z0) ^ WELL_M3_LEFT(7, z1) ^ WELL_M3_LEFT(13, z2);
    words[k] = g->v[i];
  }
  g->i = i;
}

static const rngplugin well_plugin = {
    RNGPLUGIN_VERSION, "well1024a", sizeof(Well1024a), well_seed, well_fill,
};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &well_plugin; }
