// Sources of 32-bit words, one syntax for every tool: a built-in family with
// its seeding (`FAMILY SEEDING [WORD...]`, the family's own words drawn
// in-process through its hot-loop cursor), `stdin` (raw little-endian words)
// or `plugin LIB.so [SEED]` (a generator behind include/rngplugin.h).
// A built-in family's source draws from the family's one program-wide state:
// a later source of the same family seeds it afresh.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

class WordSource {
 public:
  virtual ~WordSource() = default;
  // Fills words[0..n); returns how many it filled: n, or fewer only when the input ended
  // (only the stdin source ends; a fill after the end returns 0).
  virtual size_t fill(uint32_t* words, size_t n) = 0;
  // One line naming the source as given: "rb5u seed 1 1", "stdin", "plugin ./x.so (pcg32) seed 7".
  virtual const char* describe() const = 0;
};

// Parses the source's words (the tool's positional arguments, options already removed):
// `FAMILY SEEDING [WORD...]` exactly as rngstream takes them today, `stdin`, or
// `plugin LIB.so [SEED]`. On bad input prints one line "<program>: <message>" on standard error
// and exits with status 2 (a missing or broken plugin library, a wrong interface version too).
std::unique_ptr<WordSource> parse_source(const char* program, int count, char** words);

// What parse_source does, without printing or exiting: on bad input returns
// nullptr with the message (no program prefix) in `message`. A build that
// needs instructions this processor lacks still ends the process (status 1).
struct SourceMessage {
  char text[1024];
};
std::unique_ptr<WordSource> try_parse_source(const char* program, int count, char** words,
                                             SourceMessage& message);

// The built-in sources as " FAMILY/SEEDING" items, for usage lines.
void print_source_families(FILE* out);

// The most seed words a built-in seeding takes.
inline constexpr int MAX_SEED_WORDS = 4096;
