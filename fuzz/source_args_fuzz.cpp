// The source words every tool takes (rngstream, rngtest --source,
// rngbattery): the bytes are the words. Plugins and standard input are left
// out, so that the fuzzer neither loads libraries it names nor waits on its
// own input; their checks are unit-tested.
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "tools/source/source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzArgv args("source", data, size);
  const int count = args.argc() - 1;
  char** words = args.argv() + 1;
  if (count > 0 && (std::strcmp(words[0], "plugin") == 0 || std::strcmp(words[0], "stdin") == 0))
    return 0;
  static SourceMessage message;
  const std::unique_ptr<WordSource> source = try_parse_source("source", count, words, message);
  if (source) {
    uint32_t block[64];
    FUZZ_CHECK(source->fill(block, 64) == 64);
    FUZZ_CHECK(source->describe()[0] != '\0');
  } else {
    FUZZ_CHECK(message.text[0] != '\0');
  }
  return 0;
}
