/* Jenkins' small noncryptographic generator cut down to 8-bit words, as a
 * plugin (include/rngplugin.h), for the battery's Hamming-weight dependency
 * test (hwd).
 *
 * Bob Jenkins describes the generator ("A small noncryptographic PRNG",
 * 2007) on 32-bit words: four words of state, each output one round of
 *   e = a - rot(b, 27); a = b ^ rot(c, 17); b = c + d; c = d + e; d = e + a
 * returning d, seeded with a = 0xf1ea5eed, b = c = d = seed and 20 rounds
 * discarded. Here every word is a byte and the rotations are scaled to the
 * width (27 and 17 of 32 are right rotations by 5 and 15: by 1 and 4 of 8,
 * left rotations by 7 and 4). Its 32 bits of state are mixed by additions,
 * rotations and XORs only: a small chaotic generator, the class whose nearby
 * outputs' Hamming weights depend on each other. Four outputs a 32-bit word,
 * the first in the low byte (the stream of its bytes). The seed's three low
 * bytes start b, c and d.
 */
#include "rngplugin.h"

typedef struct {
  uint8_t a, b, c, d;
} Jsf8;

static uint8_t rot8(uint8_t x, int k) { return (uint8_t)((x << k) | (x >> (8 - k))); }

static uint8_t jsf8_next(Jsf8* s) {
  const uint8_t e = (uint8_t)(s->a - rot8(s->b, 7));
  s->a = (uint8_t)(s->b ^ rot8(s->c, 4));
  s->b = (uint8_t)(s->c + s->d);
  s->c = (uint8_t)(s->d + e);
  s->d = (uint8_t)(e + s->a);
  return s->d;
}

static void jsf8_seed(void* p, uint64_t seed) {
  Jsf8* s = (Jsf8*)p;
  s->a = 0xed;
  s->b = (uint8_t)seed;
  s->c = (uint8_t)(seed >> 8);
  s->d = (uint8_t)(seed >> 16);
  for (int i = 0; i < 20; ++i) jsf8_next(s);
}

static void jsf8_fill(void* p, uint32_t* words, size_t n) {
  Jsf8 s = *(Jsf8*)p;
  for (size_t i = 0; i < n; ++i) {
    uint32_t w = jsf8_next(&s);
    w |= (uint32_t)jsf8_next(&s) << 8;
    w |= (uint32_t)jsf8_next(&s) << 16;
    words[i] = w | (uint32_t)jsf8_next(&s) << 24;
  }
  *(Jsf8*)p = s;
}

static const rngplugin jsf8_plugin = {
    RNGPLUGIN_VERSION, "jsf8", sizeof(Jsf8), jsf8_seed, jsf8_fill,
};

RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &jsf8_plugin; }
