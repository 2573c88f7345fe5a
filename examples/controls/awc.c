/* Add-with-carry, after Marsaglia and Zaman ("A new class of random number
 * generators", Annals of Applied Probability 1(3), 1991): base b = 2^32, lags
 * r = 8 and s = 3,
 *   x_n = x_(n-3) + x_(n-8) + c  (mod 2^32),  c = 1 when the sum reached 2^32.
 * b^8 + b^3 - 1 is prime, and the period is the order of b modulo it. Small
 * lags make it fast and its state small, and they are its defect: since
 * 2^32 = 1 (mod 3), x_n = x_(n-3) + x_(n-8) + c_(n-1) - c_n (mod 3), so the
 * residue of each word modulo 3 is tied to those of the words 3 and 8 before
 * it. The battery's control for the `residue` module.
 */
#include "rngplugin.h"

typedef struct {
  uint32_t x[8]; /* x_(n-8) .. x_(n-1), x_(n-8) at index i */
  uint32_t carry;
  uint32_t i;
} Awc;

static uint64_t splitmix64(uint64_t* s) {
  uint64_t z = (*s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

static void awc_seed(void* p, uint64_t seed) {
  Awc* g = (Awc*)p;
  uint32_t any = 0;
  for (int k = 0; k < 8; ++k) any |= g->x[k] = (uint32_t)(splitmix64(&seed) >> 32);
  g->x[0] |= any == 0; /* all zero with no carry would stay zero */
  g->carry = 0;
  g->i = 0;
}

static void awc_fill(void* p, uint32_t* words, size_t n) {
  Awc* g = (Awc*)p;
  uint32_t x[8], carry = g->carry, i = g->i;
  for (int k = 0; k < 8; ++k) x[k] = g->x[k];
  for (size_t k = 0; k < n; ++k) {
    const uint64_t sum = (uint64_t)x[(i + 5) & 7] + x[i] + carry;
    x[i] = (uint32_t)sum;
    carry = (uint32_t)(sum >> 32);
    words[k] = x[i];
    i = (i + 1) & 7;
  }
  for (int k = 0; k < 8; ++k) g->x[k] = x[k];
  g->carry = carry;
  g->i = i;
}

static const rngplugin awc_plugin = {RNGPLUGIN_VERSION, "awc", sizeof(Awc), awc_seed, awc_fill};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &awc_plugin; }
