/* A generator with a plainly biased bit, the frequency test's control: the
 * outputs of a good generator (SplitMix64, as Steele, Lea and Flood
 * published it: a Weyl sequence of step 0x9e3779b97f4a7c15 through a
 * two-multiply finalizer: the high half of each 64-bit value is the
 * output), with bit 0 forced to one whenever the low byte of the unused half
 * is zero: a bit stuck at one one time in 256, as a worn hardware source or
 * a faulty combination of parts gives. Bit 0 is then set with probability
 * 1/2 + 1/512, independently of everything else; every other bit is as good
 * as the generator's own. The seed is the Weyl sequence's start.
 */
#include "rngplugin.h"

typedef struct {
  uint64_t s;
} StuckBit;

static void stuck_seed(void* p, uint64_t seed) { ((StuckBit*)p)->s = seed; }

static void stuck_fill(void* p, uint32_t* words, size_t n) {
  uint64_t s = ((StuckBit*)p)->s;
  for (size_t i = 0; i < n; ++i) {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    words[i] = (uint32_t)(z >> 32) | ((z & 0xff) == 0);
  }
  ((StuckBit*)p)->s = s;
}

static const rngplugin stuck_plugin = {RNGPLUGIN_VERSION, "stuck_bit", sizeof(StuckBit), stuck_seed, stuck_fill};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &stuck_plugin; }
