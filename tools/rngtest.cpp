// rngtest: runs one of the suite's tests on 32-bit words read from standard
// input, so that any generator can be tested through a pipe or from a file,
// or drawn in-process from a source (a built-in family, a plugin).
//
//   rngtest TEST [--tag NAME] [--trials N] [TEST ARGS...] [--source "SOURCE WORDS"]
//           [--word-bits 8|16|32|64] [--split64]
//
// SOURCE WORDS, one argument split at blanks, are a source as rngstream takes
// it: "FAMILY SEEDING [WORD...]", "plugin LIB.so [SEED]" or "stdin" (the
// default; --word-bits may stand inside or outside the quotes). The tests are
// defined on 32-bit words: a source of another width is refused, except that
// --split64 reads each 64-bit word as two, low half first. The source is
// seeded once; every trial continues its stream, as with standard input. The
// output lines and result files are those of the test's programs, with NAME
// as the generator tag in the file names (default: "stdin", the family, or
// the plugin library's name without "lib" and ".so").
// The stream has no seed per trial, so the seed words print as zeros. Input
// that ends before a trial is complete: that trial is not reported, one line
// on standard error, exit status 3. Bad arguments: one line on standard
// error, exit status 2.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "generators/word_stream.h"
#include "tests/bit_transition.h"
#include "tests/chi_square.h"
#include "tests/lag.h"
#include "tests/run_length.h"
#include "tools/rngtest.h"
#include "tools/source/source.h"

namespace {

constexpr int USAGE_STATUS = 2;

// A test as rngtest runs it: `trials` is 0 unless --trials was given.
struct TestEntry {
  const char* name;
  bool fixed_trials;  // the programs fix the count: --trials sets it
  bool takes_args;    // the test reads arguments of its own
  int (*run)(int argc, char** argv, const char* tag, int trials);
};

template <class Test>
int run_chi_square(int argc, char** argv, const char* tag, int trials) {
  return chi_square_run<Test, WordStream>(argc, argv, tag, trials > 0 ? trials : CHI_TRIALS);
}

// The other tests take their trial count from their own arguments.
int run_len03(int argc, char** argv, const char* tag, int) {
  return len03_run<WordStream>(argc, argv, tag);
}
int run_lenser(int argc, char** argv, const char* tag, int) {
  return lenser_run<WordStream>(argc, argv, tag);
}
int run_pair(int argc, char** argv, const char* tag, int) {
  return bit_transition_run<WordStream>(argc, argv, tag);
}
int run_lag(int argc, char** argv, const char* tag, int) {
  return lag_run<WordStream>(argc, argv, tag);
}

const TestEntry tests[] = {
    {"chi6", true, false, run_chi_square<ChiTest6>},
    {"chi7", true, false, run_chi_square<ChiTest7>},
    {"chi8", true, false, run_chi_square<ChiTest8>},
    {"len03", false, true, run_len03},
    {"lenser", false, true, run_lenser},
    {"pair", false, true, run_pair},
    {"lag", false, true, run_lag},
};

[[noreturn]] void usage(const char* format = nullptr, const char* detail = "") {
  std::fputs("rngtest: ", stderr);
  if (format != nullptr) {
    std::fprintf(stderr, format, detail);
    std::fputs("; ", stderr);
  }
  std::fputs("usage: rngtest TEST [--tag NAME] [--trials N] [TEST ARGS...] [--source \"SOURCE"
             " WORDS\"] [--word-bits 8|16|32|64] [--split64], TEST one of",
             stderr);
  for (const TestEntry& t : tests) std::fprintf(stderr, " %s", t.name);
  std::fputc('\n', stderr);
  std::exit(USAGE_STATUS);
}

bool fail(TestCommand& c, const char* format, const char* detail = "") {
  c.error_format = format;
  c.error_detail = detail;
  return false;
}

bool check_tag(TestCommand& c, const char* text) {
  if (text == nullptr) return fail(c, "--tag needs a name");
  const size_t length = std::strlen(text);
  if (length == 0 || length > MAX_RESULT_TAG) return fail(c, "tag '%s' must have 1 to 40 characters", text);
  if (!tag_characters_allowed(text))
    return fail(c, "tag '%s' may hold only letters, digits, '.', '_' and '-' (not first '.')", text);
  c.tag = text;
  return true;
}

bool check_trials(TestCommand& c, const char* text) {
  if (text == nullptr) return fail(c, "--trials needs a number");
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || errno == ERANGE || value < 1 ||
      value > 2147483647)
    return fail(c, "--trials '%s' is not a whole number from 1 up", text);
  c.trials = static_cast<int>(value);
  return true;
}

// The words of --source, split at blanks.
bool split_source(TestCommand& c, const char* text) {
  if (text == nullptr) return fail(c, "--source needs the source's words as one argument");
  if (text[strspn(text, " \t")] == '\0') return fail(c, "--source '%s' holds no words", text);
  c.source_text = text;
  c.source_words.clear();
  char* p = c.source_text.data();
  for (;;) {
    while (*p == ' ' || *p == '\t') *p++ = '\0';
    if (*p == '\0') break;
    c.source_words.push_back(p);
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  }
  return true;
}

char stdin_word[] = "stdin";  // the source when only its options are given

// Standard input with no width given.
bool reads_stdin(const TestCommand& c) {
  return c.source_words.empty() ||
         (c.source_words.size() == 1 && std::strcmp(c.source_words[0], "stdin") == 0);
}

// The tag a source gives its result files unless --tag names one: the family,
// or the plugin library's file name without "lib" and ".so...", as
// librng_pcg32.so gives rng_pcg32 ("plugin" if that cannot be a tag). A
// family word that cannot be a tag is no family: the source parser refuses it
// before any file is named.
const char* default_tag(const TestCommand& c) {
  if (reads_stdin(c) || std::strcmp(c.source_words[0], "stdin") == 0) return WordStream::tag;
  const std::vector<char*>& words = c.source_words;
  if (std::strcmp(words[0], "plugin") != 0 || words.size() < 2)
    return valid_result_tag(words[0]) ? words[0] : "source";
  static std::string name;
  name = words[1];
  name = name.substr(name.rfind('/') + 1);
  if (name.rfind("lib", 0) == 0) name = name.substr(3);
  name = name.substr(0, name.find(".so"));
  return valid_result_tag(name) ? name.c_str() : "plugin";
}

}  // namespace

bool parse_test_command(int argc, char** argv, TestCommand& c) {
  c = TestCommand{};
  if (argc < 2) return fail(c, nullptr);
  for (const TestEntry& t : tests)
    if (std::strcmp(t.name, argv[1]) == 0) c.test = static_cast<int>(&t - tests);
  if (c.test < 0) return fail(c, "unknown test '%s'", argv[1]);
  const TestEntry& test = tests[c.test];
  // The test's own command line: the program name, then its arguments.
  c.test_argv[c.test_argc++] = argv[0];
  std::vector<char*> source_options;  // for the source parser, after its words
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    if (take_source_option(argc, argv, i, source_options)) continue;
    if (std::strcmp(arg, "--split64") == 0) {
      c.split64 = true;
    } else if (std::strcmp(arg, "--tag") == 0) {
      if (!check_tag(c, i + 1 < argc ? argv[++i] : nullptr)) return false;
    } else if (std::strcmp(arg, "--trials") == 0) {
      if (!check_trials(c, i + 1 < argc ? argv[++i] : nullptr)) return false;
    } else if (std::strcmp(arg, "--source") == 0) {
      if (!split_source(c, i + 1 < argc ? argv[++i] : nullptr)) return false;
    } else if (arg[0] == '-' && arg[1] == '-') {
      return fail(c, "unknown option '%s'", arg);
    } else {
      if (!test.takes_args)
        return fail(c, "%s takes no arguments besides --tag and --trials", test.name);
      if (c.test_argc == TestCommand::MAX_ARGS + 1) return fail(c, "too many arguments at '%s'", arg);
      c.test_argv[c.test_argc++] = argv[i];
    }
  }
  if (c.trials > 0 && !test.fixed_trials)
    return fail(c, "%s takes its number of trials from its own arguments, not --trials", test.name);
  c.test_argv[c.test_argc] = nullptr;
  if (!source_options.empty() && c.source_words.empty()) c.source_words.push_back(stdin_word);
  c.source_words.insert(c.source_words.end(), source_options.begin(), source_options.end());
  if (c.tag == nullptr) c.tag = default_tag(c);
  return true;
}

namespace {

size_t fill_from_source(void* source, uint32_t* words, size_t n) {
  return static_cast<WordSource*>(source)->fill(words, n);
}

// Standard output is held in memory from one reseed to the next (or until
// the test returns): every test reseeds before a trial draws and prints the
// trial's results before the next reseed, so a trial that the input cuts
// short prints nothing, not even its seed line or progress marks, while the
// lines of finished trials and the run's opening lines go out. Where no
// memory file can be made, output goes straight out.
int held_output = -1;
int real_output = -1;

void hold_output() {
  std::fflush(stdout);
  held_output = memfd_create("rngtest-trial", MFD_CLOEXEC);
  if (held_output < 0) return;
  real_output = dup(STDOUT_FILENO);
  if (real_output < 0 || dup2(held_output, STDOUT_FILENO) < 0) {
    close(held_output);
    held_output = -1;
  }
}

void release_output() {
  std::fflush(stdout);
  if (held_output < 0) return;
  static char chunk[1 << 16];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(held_output, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // As for a program's own output, a failed write has nowhere to be reported.
    write_all(real_output, chunk, static_cast<size_t>(n));
    at += n;
  }
  if (ftruncate(held_output, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) {
    // A memory file that cannot be emptied: give up holding back.
    dup2(real_output, STDOUT_FILENO);
    close(held_output);
    held_output = -1;
  }
}

// The tests read 32-bit words: a source of another width is refused with one
// line, a 64-bit one read in halves only when --split64 asks for it.
void check_width(const WordSource& source, bool split64) {
  const int bits = source.word_bits();
  if (bits == (split64 ? 64 : 32)) return;
  if (split64)
    std::fprintf(stderr,
                 "rngtest: --split64 reads a source of 64-bit words; this source's words are %d"
                 " bits\n",
                 bits);
  else if (bits == 64)
    std::fputs("rngtest: the tests read 32-bit words and this source's are 64 bits: give"
               " --split64 to read each as two, low half first\n", stderr);
  else
    std::fprintf(stderr, "rngtest: the tests read 32-bit words and this source's are %d bits\n",
                 bits);
  std::exit(USAGE_STATUS);
}

}  // namespace

int main(int argc, char** argv) {
  static TestCommand command;
  if (!parse_test_command(argc, argv, command)) usage(command.error_format, command.error_detail);
  std::unique_ptr<WordSource> source;
  if (!reads_stdin(command) || command.split64) {
    if (command.source_words.empty()) command.source_words.push_back(stdin_word);
    source = parse_source("rngtest", static_cast<int>(command.source_words.size()),
                          command.source_words.data());
    check_width(*source, command.split64);
    // Standard input of 32-bit words however it was named: as without --source.
    if (std::strcmp(command.source_words[0], "stdin") == 0 && source->word_bits() == 32)
      source.reset();
  }
  if (source == nullptr)
    stream_open(WordStream::state, 0);  // straight from the descriptor
  else
    stream_open_fill(WordStream::state, fill_from_source, source.get());
  hold_output();
  WordStream::state.reseeded = release_output;
  const int status =
      tests[command.test].run(command.test_argc, command.test_argv, command.tag, command.trials);
  release_output();
  // A test's own usage error (len03's) has printed the program's usage line.
  return status == 0 ? 0 : USAGE_STATUS;
}
