/* rngplugin.h: a generator in a shared library, for rngstream, rngtest and
 * rngbattery (`plugin LIB.so [SEED]`).
 *
 * The library exports one C function, rngplugin_entry, that returns a
 * pointer to a constant descriptor. The tool loads the library, calls the
 * entry once, checks every field, allocates state_size bytes of state
 * (aligned to RNGPLUGIN_STATE_ALIGN, filled with zeros), calls seed once and
 * then fill as often as it needs words. Nothing else is called; keep every
 * bit of the generator's state in the state the tool allocates.
 *
 * The stream is the sequence of words the generator produces after seeding,
 * each word_bits wide (8, 16, 32 or 64). fill(state, words, n) writes its
 * next n words to words[0..n): for a width other than 32, cast words to
 * uint8_t*, uint16_t* or uint64_t* (the array is aligned for the width). It
 * must give the same words however the stream is cut into calls (16 words in
 * one call or in calls of 7 and 9), for any n from 0 up; the words array
 * never overlaps the state. The tools call fill on blocks of thousands of
 * words: write it as a tight loop over the state held in local variables.
 *
 * As bytes the stream is the words in order, each little-endian: a tool that
 * reads 32-bit words takes a 64-bit word as its low half, then its high half,
 * and 8- or 16-bit words four or two to a 32-bit word, the first lowest.
 *
 * seed(state, seed) must give a working generator for every 64-bit seed,
 * zero included (a generator that cannot start from an all-zero state maps
 * that seed to another). Without a SEED on the command line the tool seeds
 * with RNGPLUGIN_DEFAULT_SEED.
 *
 * A minimal plugin of 64-bit words (see docs/plugin.md):
 *
 *   #include "rngplugin.h"
 *   typedef struct { uint64_t s; } State;
 *   static void seed(void* state, uint64_t seed) { ((State*)state)->s = seed; }
 *   static void fill(void* state, uint32_t* words, size_t n) {
 *     uint64_t* out = (uint64_t*)words;
 *     uint64_t s = ((State*)state)->s;
 *     for (size_t i = 0; i < n; ++i) { ...next word from s...; out[i] = ...; }
 *     ((State*)state)->s = s;
 *   }
 *   static const rngplugin descriptor = {RNGPLUGIN_VERSION, "mygen", sizeof(State),
 *                                        seed, fill, 64};
 *   RNGPLUGIN_EXPORT const rngplugin* rngplugin_entry(void) { return &descriptor; }
 *
 * Libraries built with version 1 of this header (rngplugin_v1 below: 32-bit
 * words, no width) load and run unchanged, and a source written for version
 * 1 builds unchanged against this one: its width is left out, 0, which means
 * 32.
 */
#ifndef RNGPLUGIN_H
#define RNGPLUGIN_H

#include <stddef.h>
#include <stdint.h>

/* Raised whenever the descriptor changes; the tools take this version and
 * version 1, and refuse any other value. */
#define RNGPLUGIN_VERSION 2u
#define RNGPLUGIN_VERSION_1 1u

/* The name of the entry function the tools look up. */
#define RNGPLUGIN_ENTRY_NAME "rngplugin_entry"

#define RNGPLUGIN_DEFAULT_SEED 0u
#define RNGPLUGIN_STATE_ALIGN 64u

#ifdef __cplusplus
#define RNGPLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define RNGPLUGIN_EXPORT __attribute__((visibility("default")))
#endif

typedef struct rngplugin {
  /* RNGPLUGIN_VERSION of the header the library was built with; first, so
   * that a tool can read it whatever the rest of the layout. */
  uint32_t version;
  /* Short name of the generator, shown by the tools: "pcg32". */
  const char* name;
  /* Bytes of state the tool allocates for one generator; at least 1. */
  size_t state_size;
  /* Starts the stream from a 64-bit seed. */
  void (*seed)(void* state, uint64_t seed);
  /* Writes the next n words of the stream, word_bits each, to words[0..n). */
  void (*fill)(void* state, uint32_t* words, size_t n);
  /* The width of the generator's words: 8, 16, 32 or 64; 0 (left out, as in
   * a source written for version 1) means 32. */
  uint32_t word_bits;
} rngplugin;

/* The descriptor of version 1: 32-bit words, no width. A library built with
 * it returns a pointer to this shorter layout from rngplugin_entry; the tools
 * tell the two apart by the version. */
typedef struct rngplugin_v1 {
  uint32_t version; /* RNGPLUGIN_VERSION_1 */
  const char* name;
  size_t state_size;
  void (*seed)(void* state, uint64_t seed);
  void (*fill)(void* state, uint32_t* words, size_t n);
} rngplugin_v1;

/* What the library exports (C linkage, default visibility). */
typedef const rngplugin* (*rngplugin_entry_function)(void);

#endif /* RNGPLUGIN_H */
