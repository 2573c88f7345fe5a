/* A table of random words replayed in a loop: 4096 words drawn once from a
 * good generator (SplitMix64), handed out in order, and at the end of each
 * pass one of them replaced by a fresh word. Games and embedded code use
 * such tables for cheap randomness (the game Doom, id Software 1993, replays
 * a fixed table of 256 random bytes). Every window of the stream is as good
 * as the generator that filled the table; the stream as a whole repeats
 * itself every 4096 words. The battery's control for the `bitcount` module
 * (a buffer traversed cyclically: blocks one pass apart hold the same ones).
 */
#include "rngplugin.h"

#define TABLE_WORDS 4096u

typedef struct {
  uint32_t table[TABLE_WORDS];
  uint64_t fresh; /* SplitMix64 state: the replacements */
  uint32_t i;
} Table;

static uint64_t splitmix64(uint64_t* s) {
  uint64_t z = (*s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

static void table_seed(void* p, uint64_t seed) {
  Table* g = (Table*)p;
  for (uint32_t k = 0; k < TABLE_WORDS; ++k) g->table[k] = (uint32_t)(splitmix64(&seed) >> 32);
  g->fresh = seed;
  g->i = 0;
}

static void table_fill(void* p, uint32_t* words, size_t n) {
  Table* g = (Table*)p;
  uint32_t i = g->i;
  for (size_t k = 0; k < n; ++k) {
    words[k] = g->table[i];
    if (++i == TABLE_WORDS) {
      const uint64_t r = splitmix64(&g->fresh);
      g->table[(uint32_t)r % TABLE_WORDS] = (uint32_t)(r >> 32);
      i = 0;
    }
  }
  g->i = i;
}

static const rngplugin table_plugin = {RNGPLUGIN_VERSION, "table", sizeof(Table), table_seed, table_fill};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &table_plugin; }
