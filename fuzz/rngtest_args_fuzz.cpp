// rngtest's command line, and then the chosen test's own reading of the
// arguments rngtest hands it: the bytes are rngtest's arguments.
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "tests/bit_transition.h"
#include "tests/lag.h"
#include "tests/run_length.h"
#include "tools/rngtest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietStdout quiet;
  FuzzArgv args("rngtest", data, size);
  static TestCommand command;
  if (!parse_test_command(args.argc(), args.argv(), command)) {
    char message[512];
    if (command.error_format != nullptr)
      std::snprintf(message, sizeof message, command.error_format, command.error_detail);
    return 0;
  }
  FUZZ_CHECK(command.test >= 0 && command.test < 7);
  FUZZ_CHECK(command.tag != nullptr && command.tag[0] != '\0' && command.tag[0] != '.');
  FUZZ_CHECK(std::strchr(command.tag, '/') == nullptr && std::strlen(command.tag) <= 40);
  FUZZ_CHECK(command.test_argc >= 1 && command.test_argc <= TestCommand::MAX_ARGS + 1);
  FUZZ_CHECK(command.test_argv[command.test_argc] == nullptr);
  // The test's own reading, as far as the values it prints.
  const char* name = args.argv()[1];
  if (std::strcmp(name, "len03") == 0) {
    Len03Args len03;
    len03_args(command.test_argc, command.test_argv, len03);
  } else if (std::strcmp(name, "lenser") == 0) {
    TextBuffer<64> line;
    format_lenser_args(line, command.test_argc,
                       lenser_args(command.test_argc, command.test_argv));
  } else if (std::strcmp(name, "pair") == 0) {
    PairParamLine line;
    format_pair_params(line, parse_pair_params(command.test_argc, command.test_argv));
  } else if (std::strcmp(name, "lag") == 0) {
    lag_trials_from_args(command.test_argc, command.test_argv);
  }
  return 0;
}
