/* Threefry-2x32 with 9 rounds instead of 20: a counter-based generator after
 * Salmon, Moraes, Dror and Shaw ("Parallel random numbers: as easy as 1, 2,
 * 3", SC 2011), each output pair the encryption of a 64-bit counter under a
 * key by rounds of add, rotate and xor (Threefish's mix), the key injected
 * every four rounds. The authors find 13 rounds the least that passes their
 * tests and recommend 20; with 9 the counter is weakly mixed, and its
 * slowly changing high bits leave a trace in the ones of long stretches. The
 * battery's control for the `bitcount` module (ones that drift). The seed is
 * the key.
 */
#include "rngplugin.h"

#define ROUNDS 9

typedef struct {
  uint32_t key[3]; /* the two key words and their parity word */
  uint64_t counter;
  uint32_t pending; /* the second word of a pair not yet handed out */
  uint32_t has_pending;
} Threefry;

static const int ROTATION[8] = {13, 15, 26, 6, 17, 29, 16, 24};

static void threefry9_seed(void* p, uint64_t seed) {
  Threefry* g = (Threefry*)p;
  g->key[0] = (uint32_t)seed;
  g->key[1] = (uint32_t)(seed >> 32);
  g->key[2] = 0x1bd11bdau ^ g->key[0] ^ g->key[1];
  g->counter = 0;
  g->has_pending = 0;
}

static void threefry9_block(const uint32_t key[3], uint64_t counter, uint32_t out[2]) {
  uint32_t x0 = (uint32_t)counter + key[0], x1 = (uint32_t)(counter >> 32) + key[1];
  for (int r = 0; r < ROUNDS; ++r) {
    const int s = ROTATION[r % 8];
    x0 += x1;
    x1 = (x1 << s) | (x1 >> (32 - s));
    x1 ^= x0;
    if (r % 4 == 3) { /* key injection s = r / 4 + 1 */
      const uint32_t i = (uint32_t)(r / 4 + 1);
      x0 += key[i % 3];
      x1 += key[(i + 1) % 3] + i;
    }
  }
  out[0] = x0;
  out[1] = x1;
}

static void threefry9_fill(void* p, uint32_t* words, size_t n) {
  Threefry* g = (Threefry*)p;
  size_t k = 0;
  if (g->has_pending && n > 0) {
    words[k++] = g->pending;
    g->has_pending = 0;
  }
  uint32_t out[2];
  for (; k + 2 <= n; k += 2) {
    threefry9_block(g->key, g->counter++, out);
    words[k] = out[0];
    words[k + 1] = out[1];
  }
  if (k < n) {
    threefry9_block(g->key, g->counter++, out);
    words[k] = out[0];
    g->pending = out[1];
    g->has_pending = 1;
  }
}

static const rngplugin threefry9_plugin = {RNGPLUGIN_VERSION, "threefry9", sizeof(Threefry), threefry9_seed,
                                           threefry9_fill};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &threefry9_plugin; }
