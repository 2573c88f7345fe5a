// rngbattery: a battery of sensitive tests run on growing lengths of one
// stream; says at which length a generator first fails.
//
//   rngbattery SOURCE [--max-words 2^K|N] [--keep-going] [--threads N] [--json FILE]
//              [--reverse-bits]
//
// SOURCE is a built-in family with its seeding (as rngstream takes it),
// `stdin [--word-bits 8|16|32|64]`, or `plugin LIB.so [SEED]`; the source
// says the width of its words. After 2^20 words and every doubling up
// to --max-words (default 2^36) it prints a summary; it stops after the first
// summary holding a FAIL unless --keep-going. Exit status: 0 no FAIL, 1 FAIL,
// 2 bad arguments, 3 input ended before the first summary.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tools/battery/driver.h"
#include "tools/rngbattery.h"
#include "tools/source/source.h"

namespace {

constexpr int USAGE_STATUS = 2;

[[noreturn]] void usage(const char* format = nullptr, const char* detail = "") {
  std::fputs("rngbattery: ", stderr);
  if (format != nullptr) {
    std::fprintf(stderr, format, detail);
    std::fputs("; ", stderr);
  }
  std::fputs("usage: rngbattery SOURCE [--max-words 2^K|N] [--keep-going] [--threads N] [--json FILE]"
             " [--reverse-bits] (SOURCE: FAMILY SEEDING [WORD...] as rngstream takes it,"
             " stdin [--word-bits 8|16|32|64], or plugin LIB.so [SEED])\n",
             stderr);
  std::exit(USAGE_STATUS);
}

// A whole number: decimal digits only, no sign, no overflow.
bool parse_whole(const char* text, uint64_t& value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno == ERANGE) return false;
  value = v;
  return true;
}

bool fail(BatteryCommand& c, const char* format, const char* detail = "") {
  c.error_format = format;
  c.error_detail = detail != nullptr ? detail : "";
  return false;
}

// "2^K" or a plain number of words; at least the first summary's length.
bool parse_max_words(BatteryCommand& c, const char* text) {
  if (text == nullptr) return fail(c, "--max-words needs a length");
  uint64_t words = 0;
  if (text[0] == '2' && text[1] == '^') {
    uint64_t k = 0;
    if (!parse_whole(text + 2, k) || k > 62) return fail(c, "--max-words '%s': 2^K takes K from 20 to 62", text);
    words = uint64_t{1} << k;
  } else if (!parse_whole(text, words)) {
    return fail(c, "--max-words '%s' is not 2^K or a number of words", text);
  }
  if (words < (uint64_t{1} << battery::FIRST_SUMMARY_LOG2))
    return fail(c, "--max-words '%s' is below the first summary's 2^20 words", text);
  c.options.max_words = words;
  return true;
}

bool parse_threads(BatteryCommand& c, const char* text) {
  uint64_t n = 0;
  if (!parse_whole(text, n) || n < 1 || n > 256) return fail(c, "--threads '%s' is not a number from 1 to 256", text);
  c.options.threads = static_cast<int>(n);
  return true;
}

}  // namespace

bool parse_battery_command(int argc, char** argv, int cores, BatteryCommand& c) {
  c = BatteryCommand{};
  c.options.threads = cores > 0 ? cores : 1;
  std::vector<char*> source_options;  // for the source parser, after its words
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (take_source_option(argc, argv, i, source_options)) continue;
    if (std::strcmp(arg, "--max-words") == 0) {
      if (!parse_max_words(c, value)) return false;
      ++i;
    } else if (std::strcmp(arg, "--keep-going") == 0) {
      c.options.keep_going = true;
    } else if (std::strcmp(arg, "--reverse-bits") == 0) {
      c.options.reverse_bits = true;
    } else if (std::strcmp(arg, "--threads") == 0) {
      if (!parse_threads(c, value)) return false;
      ++i;
    } else if (std::strcmp(arg, "--json") == 0) {
      if (value == nullptr || value[0] == '\0') return fail(c, "--json needs a file name");
      c.options.json_path = value;
      ++i;
    } else if (arg[0] == '-' && arg[1] == '-') {
      return fail(c, "unknown option '%s'", arg);
    } else {
      c.source_words.push_back(argv[i]);
    }
  }
  if (c.source_words.empty()) return fail(c, nullptr);
  c.source_words.insert(c.source_words.end(), source_options.begin(), source_options.end());
  return true;
}

std::unique_ptr<WordSource> open_battery_source(BatteryCommand& c) {
  std::unique_ptr<WordSource> source =
      parse_source("rngbattery", static_cast<int>(c.source_words.size()), c.source_words.data());
  c.options.source_name = source->describe();  // lives as long as the source
  c.options.word_bits = source->word_bits();
  return source;
}

namespace {

volatile int stop_requested = 0;

extern "C" void request_stop(int) { stop_requested = 1; }

}  // namespace

int main(int argc, char** argv) {
  static BatteryCommand command;
  const unsigned cores = std::thread::hardware_concurrency();
  if (!parse_battery_command(argc, argv, static_cast<int>(cores), command))
    usage(command.error_format, command.error_detail);
  battery::RunOptions& options = command.options;
  std::unique_ptr<WordSource> source = open_battery_source(command);
  options.progress = isatty(STDERR_FILENO) != 0;

  // Ctrl-C (or a polite kill) ends the run after the last complete summary.
  struct sigaction action = {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  return battery::run_battery(
      [&source](uint32_t* block, size_t n) { return source->fill(block, n); }, options, stdout,
      &stop_requested);
}
