// rngstream's command line, read apart from running it, so that it can be
// tested and fuzzed on its own.
#pragma once
#include <cstdint>

struct StreamCommand {
  static constexpr int MAX_WORDS = 4096;
  int source = -1;  // index of the family and seeding in rngstream's table
  uint32_t words[MAX_WORDS];
  int nwords = 0;
  uint64_t skip = 0;
  uint64_t count = 0;
  bool counted = false;
  bool hex = false;
  bool wants_usage = false;  // too few words: the usage line with the sources
  // Why the command line is not valid: a printf format with one %s and its text.
  const char* error_format = "";
  const char* error_detail = "";
};

// Reads `rngstream FAMILY SEEDING [WORD...] [--skip N] [--count N] [--hex]`;
// false with the reason in `command.error_format` (or `wants_usage`) when it is not
// valid. Touches nothing else.
bool parse_stream_command(int argc, char** argv, StreamCommand& command);
