/* xorshift128 behind the plugin interface, for the source tests and the
 * plugin-against-built-in benchmark: the fill loop is the built-in family's
 * (four words a step, state in locals). Seed 0 starts from the published
 * initial words, as `xor none` does; a seed's low and high halves are xored
 * into the first two words.
 *
 * A library of version 1 of the interface, as built before version 2 came:
 * once as it is and once for each defect the loader must refuse
 * (TEST_PLUGIN_DEFECT names one). With TEST_PLUGIN_V2_WORD_BITS=N the same
 * generator behind version 2, declaring N-bit words: 0 (a version 1 source
 * built against version 2) is good, 12 a width the loader must refuse (see
 * CMakeLists.txt).
 */
#include "rngplugin.h"

typedef struct {
  uint32_t x, y, z, w;
} Xor128;

__attribute__((unused)) static void xor128_seed(void* p, uint64_t seed) {
  Xor128* s = (Xor128*)p;
  s->x = 123456789u ^ (uint32_t)seed;
  s->y = 362436069u ^ (uint32_t)(seed >> 32);
  s->z = 521288629u;
  s->w = 88675123u;
}

#define XOR128_STEP(out)             \
  do {                               \
    const uint32_t t = x ^ (x << 11); \
    x = y;                           \
    y = z;                           \
    z = w;                           \
    w = w ^ (w >> 19) ^ t ^ (t >> 8); \
    (out) = w;                       \
  } while (0)

__attribute__((unused)) static void xor128_fill(void* p, uint32_t* words, size_t n) {
  Xor128* s = (Xor128*)p;
  uint32_t x = s->x, y = s->y, z = s->z, w = s->w;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    XOR128_STEP(words[i]);
    XOR128_STEP(words[i + 1]);
    XOR128_STEP(words[i + 2]);
    XOR128_STEP(words[i + 3]);
  }
  for (; i < n; ++i) XOR128_STEP(words[i]);
  s->x = x;
  s->y = y;
  s->z = z;
  s->w = w;
}

#define version_ok RNGPLUGIN_VERSION_1
#define name_ok "xor128"
#define state_ok sizeof(Xor128)
#define seed_ok xor128_seed
#define fill_ok xor128_fill

#if defined(TEST_PLUGIN_BAD_VERSION)
#undef version_ok
#define version_ok (RNGPLUGIN_VERSION + 1)
#elif defined(TEST_PLUGIN_V2_WORD_BITS)
#undef version_ok
#define version_ok RNGPLUGIN_VERSION
#elif defined(TEST_PLUGIN_NO_NAME)
#undef name_ok
#define name_ok 0
#elif defined(TEST_PLUGIN_ZERO_STATE)
#undef state_ok
#define state_ok 0
#elif defined(TEST_PLUGIN_NULL_SEED)
#undef seed_ok
#define seed_ok 0
#elif defined(TEST_PLUGIN_NULL_FILL)
#undef fill_ok
#define fill_ok 0
#endif

#if defined(TEST_PLUGIN_V2_WORD_BITS)
static const rngplugin xor128_plugin = {version_ok, name_ok, state_ok, seed_ok, fill_ok,
                                        TEST_PLUGIN_V2_WORD_BITS};
#else
__attribute__((unused)) static const rngplugin_v1 xor128_plugin = {version_ok, name_ok, state_ok,
                                                                   seed_ok, fill_ok};
#endif

#if defined(TEST_PLUGIN_NULL_DESCRIPTOR)
RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return 0; }
#elif defined(TEST_PLUGIN_NO_ENTRY)
RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry_misspelt(void) {
  return (const rngplugin*)&xor128_plugin;
}
#else
RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return (const rngplugin*)&xor128_plugin; }
#endif
