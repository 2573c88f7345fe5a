// Each test kind's command line, read and echoed as its programs do: the
// first byte picks the test kind, the rest are its arguments. Beyond the
// sanitizers, the values in use must lie in the ranges the programs promise,
// and parse_int must agree with a plain reading of the digits (atoi's
// result, saturated).
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "harness/args.h"
#include "tests/bit_transition.h"
#include "tests/lag.h"
#include "tests/run_length.h"
#include "tests/throughput.h"

namespace {

// atoi's reading without its overflow: blanks, a sign, digits; saturated.
long long reference_int(const char* s) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  const bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  long long value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + (*s - '0');
    if (value > 1LL << 40) value = 1LL << 40;  // saturated well beyond int
  }
  value = negative ? -value : value;
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value;
}

void check_ints(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) FUZZ_CHECK(parse_int(argv[i]) == reference_int(argv[i]));
}

void len03(int argc, char** argv) {
  Len03Args args;
  const char* usage = len03_args(argc, argv, args);
  if (usage != nullptr) {
    FUZZ_CHECK(std::strstr(usage, "program.exe xx") != nullptr);
    return;
  }
  FUZZ_CHECK(args.bit_index >= 0 && args.bit_index <= 31);
  FUZZ_CHECK(args.trials >= 1 && args.trials <= LEN03_MAX_TRIALS);
}

void lenser(int argc, char** argv) {
  const LenserArgs args = lenser_args(argc, argv);
  FUZZ_CHECK(args.trials >= 1 && args.trials <= LENSER_MAX_TRIALS);
  FUZZ_CHECK(args.passes >= 1);
  TextBuffer<64> line;
  format_lenser_args(line, argc, args);
  print_now(line);
}

void pair(int argc, char** argv) {
  const PairParams p = parse_pair_params(argc, argv);
  FUZZ_CHECK(p.shift >= 0 && p.shift <= 31);
  FUZZ_CHECK(p.ratio >= 51 && p.ratio <= 99);
  FUZZ_CHECK(p.passes >= 1 && p.trials >= 1);
  FUZZ_CHECK(tail_probability[p.ratio] > 0);
  PairParamLine line;
  format_pair_params(line, p);
  print_now(line);
}

void lag(int argc, char** argv) {
  const int trials = lag_trials_from_args(argc, argv);
  FUZZ_CHECK(trials >= 1 && trials <= LAG_MAX_TRIALS);
}

void throughput(int argc, char** argv) {
  print_throughput_header(argc, argv);
  const ThroughputLoops loops = throughput_loops(argc, argv);
  FUZZ_CHECK(loops.jLoop >= JLOOP_UNIT && loops.jLoop % JLOOP_UNIT == 0);
  FUZZ_CHECK(loops.iLoop >= 2400);
  ThroughputLine line;
  line.add("jLoop= %d, iLoop= %d\n", loops.jLoop, loops.iLoop);
  print_now(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietStdout quiet;
  if (size == 0) return 0;
  static const char* const programs[] = {"len03-xor", "lenser-xor", "pair-xor", "lag-xor",
                                         "speed-xor"};
  static void (*const kinds[])(int, char**) = {len03, lenser, pair, lag, throughput};
  const size_t kind = data[0] % 5;
  FuzzArgv args(programs[kind], data + 1, size - 1);
  check_ints(args.argc(), args.argv());
  kinds[kind](args.argc(), args.argv());
  return 0;
}
