/* Subtract-with-borrow, after Marsaglia and Zaman ("A new class of random
 * number generators", Annals of Applied Probability 1(3), 1991): base
 * b = 2^32, lags r = 7 and s = 3,
 *   x_n = x_(n-3) - x_(n-7) - c  (mod 2^32),  c = 1 when the difference was
 * negative. b^7 - b^3 + 1 is prime, and the period is the order of b modulo
 * it. As with add-with-carry, the borrow is the only thing that keeps the
 * recurrence from being linear, and 2^32 = 1 (mod 3) lets it show:
 * x_n = x_(n-3) - x_(n-7) - c_(n-1) + c_n (mod 3). The battery's second
 * control for the `residue` module.
 */
#include "rngplugin.h"

typedef struct {
  uint32_t x[8]; /* x_(n-8) .. x_(n-1), x_(n-8) at index i */
  uint32_t borrow;
  uint32_t i;
} Swb;

static uint64_t splitmix64(uint64_t* s) {
  uint64_t z = (*s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

static void swb_seed(void* p, uint64_t seed) {
  Swb* g = (Swb*)p;
  uint32_t any = 0;
  for (int k = 0; k < 8; ++k) any |= g->x[k] = (uint32_t)(splitmix64(&seed) >> 32);
  g->x[0] |= any == 0; /* all zero with no borrow would stay zero */
  g->borrow = 0;
  g->i = 0;
}

static void swb_fill(void* p, uint32_t* words, size_t n) {
  Swb* g = (Swb*)p;
  uint32_t x[8], borrow = g->borrow, i = g->i;
  for (int k = 0; k < 8; ++k) x[k] = g->x[k];
  for (size_t k = 0; k < n; ++k) {
    const uint64_t difference = (uint64_t)x[(i + 5) & 7] - x[(i + 1) & 7] - borrow;
    x[i] = (uint32_t)difference;
    borrow = (uint32_t)(difference >> 63);
    words[k] = x[i];
    i = (i + 1) & 7;
  }
  for (int k = 0; k < 8; ++k) g->x[k] = x[k];
  g->borrow = borrow;
  g->i = i;
}

static const rngplugin swb_plugin = {RNGPLUGIN_VERSION, "swb", sizeof(Swb), swb_seed, swb_fill};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &swb_plugin; }
