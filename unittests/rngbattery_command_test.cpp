// rngbattery's command reader: the options it sets, the source's words it
// hands the parser (the source's options after them, wherever they stood),
// the reasons it refuses, and the width the opened source gives the run.
#include "tools/rngbattery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Owns the argument strings and a char* array pointing into them, with the program's name put
// first, as the parser would get argv from main.
struct Argv {
  std::vector<std::string> text;
  std::vector<char*> argv;
  explicit Argv(std::vector<std::string> args) : text(std::move(args)) {
    text.insert(text.begin(), "rngbattery");
    // The pointers are taken only after the insert above, since inserting into text may move its
    // strings and leave earlier data() pointers dangling.
    for (std::string& a : text) argv.push_back(a.data());
  }
  int argc() const { return static_cast<int>(argv.size()); }
};

// Copies the parser's char* words into strings, so the comparison is of text and not of pointers.
std::vector<std::string> strings(const std::vector<char*>& words) {
  return std::vector<std::string>(words.begin(), words.end());
}

// Each case gives a command line, the words source_words should hold and the options it should
// set; a field left out keeps the default shown. In the third case --word-bits 16 stands before
// stdin, yet the source gets stdin --word-bits 16.
TEST(RngbatteryCommand, ReadsOptionsAndHandsTheSourceItsWordsThenItsOptions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> source;
    bool reverse_bits = false;
    bool keep_going = false;
    int threads = 3;  // the cores given
    uint64_t max_words = uint64_t{1} << 36;
  } cases[] = {
      {{"rb5u", "seed", "1", "1"}, {"rb5u", "seed", "1", "1"}},
      {{"stdin", "--word-bits", "64", "--reverse-bits"}, {"stdin", "--word-bits", "64"}, true},
      {{"--word-bits", "16", "--keep-going", "stdin"}, {"stdin", "--word-bits", "16"}, false, true},
      {{"--reverse-bits", "plugin", "x.so", "7", "--threads", "1", "--max-words", "2^24"},
       {"plugin", "x.so", "7"}, true, false, 1, uint64_t{1} << 24},
      // The parser judges the source's options: a missing or bad width, one on a family.
      {{"stdin", "--word-bits"}, {"stdin", "--word-bits"}},
      {{"xor", "none", "--word-bits", "9"}, {"xor", "none", "--word-bits", "9"}},
      {{"stdin", "--word-bits", "8", "--word-bits", "32"},
       {"stdin", "--word-bits", "8", "--word-bits", "32"}},
  };
  for (const Case& c : cases) {
    Argv a(c.args);
    SCOPED_TRACE(a.text.size() > 1 ? a.text[1] + " " + a.text.back() : "");
    BatteryCommand command;
    // The third argument is the number of cores, which --threads defaults to: 3 here, matching
    // each case's default.
    ASSERT_TRUE(parse_battery_command(a.argc(), a.argv.data(), 3, command));
    EXPECT_EQ(strings(command.source_words), c.source);
    EXPECT_EQ(command.options.reverse_bits, c.reverse_bits);
    EXPECT_EQ(command.options.keep_going, c.keep_going);
    EXPECT_EQ(command.options.threads, c.threads);
    EXPECT_EQ(command.options.max_words, c.max_words);
    // The second case passes --word-bits 64 and still expects 32 here.
    EXPECT_EQ(command.options.word_bits, 32);  // until the source is opened
  }
}

// With no source word (an empty command, or options alone) the parser leaves error_format null;
// otherwise error_format holds one %s, which error_detail fills.
TEST(RngbatteryCommand, RefusesWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* format;  // nullptr: the usage line alone
    std::string detail;
  } cases[] = {
      {{}, nullptr, ""},
      {{"--reverse-bits"}, nullptr, ""},
      {{"--word-bits", "64"}, nullptr, ""},
      {{"stdin", "--reverse"}, "unknown option '%s'", "--reverse"},
      {{"stdin", "--max-words", "2^19"}, "--max-words '%s' is below the first summary's 2^20 words",
       "2^19"},
      {{"stdin", "--threads", "0"}, "--threads '%s' is not a number from 1 to 256", "0"},
  };
  for (const Case& c : cases) {
    Argv a(c.args);
    BatteryCommand command;
    EXPECT_FALSE(parse_battery_command(a.argc(), a.argv.data(), 2, command));
    if (c.format == nullptr) {
      EXPECT_EQ(command.error_format, nullptr);
    } else {
      ASSERT_NE(command.error_format, nullptr);
      EXPECT_STREQ(command.error_format, c.format);
      EXPECT_EQ(command.error_detail, c.detail);
    }
  }
}

// The run learns the width of the words from the source it opens.
TEST(RngbatteryCommand, TheOpenedSourceGivesTheRunItsWidthAndName) {
  const std::string lib = SUITE_PLUGIN_DIR;
  struct Case {
    std::vector<std::string> args;
    int word_bits;
    std::string name;
  } cases[] = {
      {{"rb3w", "seed", "1", "1"}, 32, "rb3w seed 1 1"},
      {{"plugin", lib + "/librng_splitmix64.so", "3"}, 64,
       "plugin " + lib + "/librng_splitmix64.so (splitmix64) seed 3"},
      {{"plugin", lib + "/librng_lcg16.so"}, 16,
       "plugin " + lib + "/librng_lcg16.so (lcg16) seed 0"},
      {{"--word-bits", "8", "stdin"}, 8, "stdin --word-bits 8"},
      {{"stdin", "--word-bits", "32"}, 32, "stdin"},
  };
  for (const Case& c : cases) {
    Argv a(c.args);
    BatteryCommand command;
    // Opening the source writes word_bits and source_name back into command. A plugin given no
    // seed is named with seed 0, and stdin --word-bits 8 is named with its width, wherever the
    // option stood, while stdin --word-bits 32 is named stdin alone.
    ASSERT_TRUE(parse_battery_command(a.argc(), a.argv.data(), 1, command));
    const std::unique_ptr<WordSource> source = open_battery_source(command);
    EXPECT_EQ(command.options.word_bits, c.word_bits) << c.name;
    EXPECT_EQ(command.options.source_name, c.name);
  }
}

}  // namespace
