/* Wichmann and Hill's generator (Applied Statistics algorithm AS 183, 1982)
 * computed in single precision, as it was written for machines without long
 * integers: three small multiplicative congruential generators,
 *   x <- 171 x mod 30269,  y <- 172 y mod 30307,  z <- 170 z mod 30323,
 * their fractions x/30269 + y/30307 + z/30323 summed modulo 1 in float, and
 * the 32-bit word the fraction times 2^32. The sum of the weak parts is fine
 * in its leading bits; its rounding to 24 bits leaves the word's low bits
 * and, for small fractions, the bits after the leading one irregular. The
 * battery's control for the `float` module. The seed gives x, y and z.
 */
#include "rngplugin.h"

typedef struct {
  int32_t x, y, z;
} Whfloat;

static void whfloat_seed(void* p, uint64_t seed) {
  Whfloat* g = (Whfloat*)p;
  g->x = 1 + (int32_t)(seed % 30268u);
  g->y = 1 + (int32_t)((seed >> 16) % 30306u);
  g->z = 1 + (int32_t)((seed >> 32) % 30322u);
}

static void whfloat_fill(void* p, uint32_t* words, size_t n) {
  Whfloat* g = (Whfloat*)p;
  int32_t x = g->x, y = g->y, z = g->z;
  for (size_t k = 0; k < n; ++k) {
    x = 171 * x % 30269;
    y = 172 * y % 30307;
    z = 170 * z % 30323;
    float u = (float)x / 30269.0f + (float)y / 30307.0f + (float)z / 30323.0f;
    u -= (float)(int)u;
    words[k] = (uint32_t)((double)u * 4294967296.0);
  }
  g->x = x;
  g->y = y;
  g->z = z;
}

static const rngplugin whfloat_plugin = {RNGPLUGIN_VERSION, "whfloat", sizeof(Whfloat), whfloat_seed, whfloat_fill};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &whfloat_plugin; }
