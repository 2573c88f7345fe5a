// rngstream's command line: the bytes are its arguments.
#include "fuzz/fuzz_input.h"
#include "tools/rngstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzArgv args("rngstream", data, size);
  // Static, so one StreamCommand serves every input and each parse starts from what the previous
  // input left in it.
  static StreamCommand command;
  if (parse_stream_command(args.argc(), args.argv(), command)) {
    FUZZ_CHECK(command.source >= 0);
    FUZZ_CHECK(command.nwords >= 0 && command.nwords <= StreamCommand::MAX_WORDS);
    // argc counts the program name, so a counted command needs at least three arguments of its
    // own.
    FUZZ_CHECK(!command.counted || args.argc() >= 4);
  } else if (!command.wants_usage) {
    // A refusal that is not a usage request must carry an error format that yields a non-empty
    // message.
    char message[512];
    std::snprintf(message, sizeof message, command.error_format, command.error_detail);
    FUZZ_CHECK(message[0] != '\0');
  }
  return 0;
}
