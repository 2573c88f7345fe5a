// rngtest's command line, read apart from running it, so that it can be
// tested and fuzzed on its own.
#pragma once
#include <string>
#include <vector>

struct TestCommand {
  static constexpr int MAX_ARGS = 64;
  int test = -1;              // index in rngtest's table of tests
  const char* tag = nullptr;  // generator tag in the result file names
  int trials = 0;             // 0: the test's own count
  // The words of --source, split at blanks, then the source's options given
  // apart from it (--word-bits N); none: standard input.
  std::string source_text;
  std::vector<char*> source_words;
  bool split64 = false;  // a source of 64-bit words read as two 32-bit words each
  // The test's own command line: rngtest's name, then the test's arguments.
  char* test_argv[MAX_ARGS + 2] = {};
  int test_argc = 0;
  // Why the command line is not valid: a printf format with at most one %s
  // and its text; a null format asks for the usage line alone.
  const char* error_format = nullptr;
  const char* error_detail = "";
};

// Reads `rngtest TEST [--tag NAME] [--trials N] [TEST ARGS...] [--source
// "SOURCE WORDS"] [--word-bits 8|16|32|64] [--split64]`; false with the
// reason in `command` when it is not valid.
// Touches nothing else: the source's words are parsed when it is opened.
bool parse_test_command(int argc, char** argv, TestCommand& command);
