// rngbattery's command line, read apart from running it, so that it can be
// tested and fuzzed on its own.
#pragma once
#include <memory>
#include <vector>

#include "tools/battery/driver.h"
#include "tools/source/source.h"

struct BatteryCommand {
  battery::RunOptions options;
  // The SOURCE words, then the source's options (--word-bits N), for the
  // source parser; options.word_bits is the opened source's.
  std::vector<char*> source_words;
  // Why the command line is not valid: a printf format with one %s and its
  // text; a null format asks for the usage line alone.
  const char* error_format = nullptr;
  const char* error_detail = "";
};

// Reads `rngbattery SOURCE [--max-words 2^K|N] [--keep-going] [--threads N]
// [--json FILE] [--reverse-bits]`, the threads defaulting to `cores`; false with the reason in
// `command` when it is not valid. The source's words are parsed when it is
// opened. Touches nothing else.
bool parse_battery_command(int argc, char** argv, int cores, BatteryCommand& command);

// Opens the command's source (bad source words: one line on standard error,
// status 2) and gives the run its name and the width of its words.
std::unique_ptr<WordSource> open_battery_source(BatteryCommand& command);
