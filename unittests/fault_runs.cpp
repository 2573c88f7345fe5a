// The suite's test programs at reduced trial sizes, for the fault tests: the
// same run functions, result files and writing as the programs, with trials
// of milliseconds instead of minutes.
//
//   fault_runs KIND [PROGRAM ARGS...]
//
// KIND chi7 (with the number of trials as its argument), len03, lenser or
// pair reads its words from standard input (as
// rngtest does, with the tag "fault"); pair-xor, pair-mt, pair-sfmt, pair-rb5u
// and pair-rb5usse4 run the bit-transition test on their family, as the pair
// programs do.
#include <cstdio>
#include <cstring>

#include "generators/mt19937.h"
#include "generators/rb5u.h"
#include "generators/sfmt.h"
#include "generators/word_stream.h"
#include "generators/xorshift128.h"
#include "tests/bit_transition.h"
#include "tests/chi_square.h"
#include "tests/run_length.h"

namespace {

constexpr uint32_t PAIR_GROUPS = 1024;

template <class F>
int pair(int argc, char** argv) {
  return bit_transition_run<F>(argc, argv, F::tag, PAIR_GROUPS);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: fault_runs KIND [ARGS...]\n", stderr);
    return 2;
  }
  const char* kind = argv[1];
  // The program's own command line: its name, then its arguments.
  argv[1] = argv[0];
  --argc;
  ++argv;
  const char* tag = "fault";
  // chi7 [trials]: the programs take no argument and run 100 trials.
  if (std::strcmp(kind, "chi7") == 0)
    return chi_square_run<ChiTest7, WordStream>(argc, argv, tag, argc > 1 ? parse_int(argv[1]) : 100,
                                                256 * 100);
  if (std::strcmp(kind, "len03") == 0) return len03_run<WordStream>(argc, argv, tag, 4, 1 << 16);
  if (std::strcmp(kind, "lenser") == 0) return lenser_run<WordStream>(argc, argv, tag, 1 << 18);
  if (std::strcmp(kind, "pair") == 0) return pair<WordStream>(argc, argv);
  if (std::strcmp(kind, "pair-xor") == 0) return pair<Xor128>(argc, argv);
  if (std::strcmp(kind, "pair-mt") == 0) return pair<Mt>(argc, argv);
  if (std::strcmp(kind, "pair-sfmt") == 0) return pair<Sfmt>(argc, argv);
  if (std::strcmp(kind, "pair-rb5u") == 0) return pair<Rb5u>(argc, argv);
  if (std::strcmp(kind, "pair-rb5usse4") == 0) return pair<Rb5uSse4>(argc, argv);
  std::fprintf(stderr, "fault_runs: unknown kind '%s'\n", kind);
  return 2;
}
