/* One round of a multiply-xorshift hash applied to a counter, as a plugin
 * (include/rngplugin.h), for the battery's Hamming-weight dependency test
 * (hwd).
 *
 * Hashing a counter gives a generator as good as the hash's mixing: integer
 * hashes and the output functions of counter-based generators alternate
 * xorshifts and multiplications by odd constants, x ^= x >> s; x *= m, for
 * several rounds, and the published 32-bit integer hash does two before a
 * last xorshift. Here the counter gets one round only:
 *   x = counter++; x = (x ^ (x >> 16)) * 0x45d9f3b; output x ^ (x >> 16)
 * A multiplication carries each bit only upward and one xorshift folds back
 * only 16 of them, so successive outputs stay close relatives: too little
 * mixing. The counter starts at the seed's low 32 bits.
 */
#include "rngplugin.h"

typedef struct {
  uint32_t counter;
} MxsCounter;

static void mxs_seed(void* p, uint64_t seed) { ((MxsCounter*)p)->counter = (uint32_t)seed; }

static void mxs_fill(void* p, uint32_t* words, size_t n) {
  uint32_t counter = ((MxsCounter*)p)->counter;
  for (size_t i = 0; i < n; ++i) {
    uint32_t x = counter++;
    x = (x ^ (x >> 16)) * 0x45d9f3bu;
    words[i] = x ^ (x >> 16);
  }
  ((MxsCounter*)p)->counter = counter;
}

static const rngplugin mxs_plugin = {
    RNGPLUGIN_VERSION, "mxs_counter", sizeof(MxsCounter), mxs_seed, mxs_fill,
};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &mxs_plugin; }
