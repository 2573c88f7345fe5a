// Sources of words, one syntax for every tool: a built-in family with its
// seeding (`FAMILY SEEDING [WORD...]`, the family's own words drawn in-process
// through its hot-loop cursor), `stdin [--word-bits 8|16|32|64]` (raw
// little-endian words) or `plugin LIB.so [SEED]` (a generator behind
// include/rngplugin.h). A built-in family's source draws from the family's
// one program-wide state: a later source of the same family seeds it afresh.
//
// A source's stream is bytes; its words are little-endian units of
// word_bits() (8, 16, 32 or 64). The bytes are the same whatever the width, so
// every source is read through one fill of 32-bit words: a 64-bit word comes
// as its low half, then its high half, and 8- or 16-bit words four or two to
// a 32-bit word, the first lowest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class WordSource {
 public:
  virtual ~WordSource() = default;
  // Fills words[0..n) with the next 4n bytes of the stream; returns how many it filled: n,
  // or fewer only when the input ended (only the stdin source ends; a fill after the end
  // returns 0). A 64-bit source holds the high half of a word across calls when n is odd;
  // while every fill is of an even n, every fill is of whole words, and so is what an
  // ended input returns.
  virtual size_t fill(uint32_t* words, size_t n) = 0;
  // One line naming the source as given: "rb5u seed 1 1", "stdin", "plugin ./x.so (pcg32) seed 7".
  virtual const char* describe() const = 0;
  // The width of the generator's own words: 8, 16, 32 or 64 (every built-in family: 32).
  virtual int word_bits() const = 0;
  // After a fill that the end of the input cut short: the bytes of the whole 8- or 16-bit
  // words beyond the last whole 32-bit word (up to 3), which no 32-bit fill can hold, copied
  // to `bytes`; returns their count. A tool that passes every word on takes them; the others
  // leave them. The bytes of an incomplete word are never a word.
  virtual size_t trailing_bytes(uint8_t* /*bytes*/) { return 0; }
};

// For a tool's command reader, at each argument: when argv[i] is a source's option
// (`--word-bits N`), appends it and its value (when there is one) to `options`, moves i to
// its last argument and returns true. Every tool hands those options to the source parser
// after the source's words, wherever they stood on its command line, so that all read them
// alike.
bool take_source_option(int argc, char** argv, int& i, std::vector<char*>& options);

// Parses the source's words (the tool's positional arguments, then the source's options;
// the tool's own options removed): `FAMILY SEEDING [WORD...]` exactly as rngstream takes
// them, `stdin [--word-bits 8|16|32|64]`, or `plugin LIB.so [SEED]`. On bad input prints one
// line "<program>: <message>" on standard error and exits with status 2 (a missing or broken
// plugin library, a wrong interface version too).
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
