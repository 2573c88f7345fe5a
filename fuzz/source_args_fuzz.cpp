// The sources every tool takes (rngstream, rngtest --source, rngbattery,
// rngsuite battery): the bytes are a tool's arguments, the source's options
// (--word-bits N) sorted after its words as the tools do. Plugins are not
// loaded and standard input is not read, so that the fuzzer neither loads
// libraries it names nor waits on its own input; their checks are
// unit-tested.
//
// `descriptor VERSION NAME STATE_SIZE WORD_BITS FUNCTIONS SIZE...` fuzzes the
// plugin loader instead, without a library: a descriptor of either version
// made of the words (NAME empty: none; WORD_BITS 0 is 32, as a version 1
// source built against version 2 leaves it; FUNCTIONS holds 's' for a seed
// function and 'f' for a fill function) goes through the loader's checks,
// and when it is taken, fills of the given sizes (some into blocks that
// cannot hold 64-bit words where they stand) must give the generator's
// stream, whose n-th word is n times an odd constant, cut to its width.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "include/rngplugin.h"
#include "tools/source/plugin_source.h"
#include "tools/source/source.h"

namespace {

// The counting generator, of each width and of version 1: every bit of a
// 64-bit word varies, so that halves that trade places show.
constexpr uint64_t SPREAD = 0x9e3779b97f4a7c15ull;
void count_seed(void* state, uint64_t) { *static_cast<uint64_t*>(state) = 0; }
template <class Word>
void count_fill(void* state, uint32_t* words, size_t n) {
  uint64_t& next = *static_cast<uint64_t*>(state);
  Word* out = reinterpret_cast<Word*>(words);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<Word>(next++ * SPREAD);
}

// The 32-bit word at `index` of the stream of `bits`-bit counting words.
uint32_t counted_word(uint64_t index, int bits) {
  const uint64_t size = static_cast<uint64_t>(bits) / 8;
  uint32_t word = 0;
  for (uint64_t b = 0; b < 4; ++b) {
    const uint64_t at = index * 4 + b;
    word |= static_cast<uint32_t>((at / size * SPREAD) >> (8 * (at % size)) & 0xff) << (8 * b);
  }
  return word;
}

void fuzz_descriptor(int count, char** words) {
  if (count < 5) return;
  const uint32_t version = static_cast<uint32_t>(std::strtoul(words[0], nullptr, 10));
  const char* name = words[1][0] != '\0' ? words[1] : nullptr;
  size_t state_size = std::strtoull(words[2], nullptr, 10);
  // The counter needs 8 bytes; sizes the loader refuses stay as given.
  if (state_size != 0 && state_size <= SIZE_MAX - RNGPLUGIN_STATE_ALIGN)
    state_size = state_size < 8 ? 8 : state_size > 4096 ? 4096 : state_size;
  const uint32_t bits = static_cast<uint32_t>(std::strtoul(words[3], nullptr, 10));
  const bool has_seed = std::strchr(words[4], 's') != nullptr;
  const bool has_fill = std::strchr(words[4], 'f') != nullptr;
  void (*fill)(void*, uint32_t*, size_t) = bits == 8    ? count_fill<uint8_t>
                                           : bits == 16 ? count_fill<uint16_t>
                                           : bits == 64 ? count_fill<uint64_t>
                                                        : count_fill<uint32_t>;
  const rngplugin_v1 v1 = {version, name, state_size, has_seed ? count_seed : nullptr,
                           has_fill ? count_fill<uint32_t> : nullptr};
  const rngplugin v2 = {version, name, state_size, has_seed ? count_seed : nullptr,
                        has_fill ? fill : nullptr, bits};
  const void* descriptor = version == RNGPLUGIN_VERSION_1 ? static_cast<const void*>(&v1) : &v2;
  static SourceMessage message;
  const std::unique_ptr<WordSource> source =
      plugin_source_from_descriptor(nullptr, "fuzz.so", descriptor, 0, nullptr, message);
  if (!source) {
    FUZZ_CHECK(message.text[0] != '\0' && std::strchr(message.text, '\n') == nullptr);
    return;
  }
  const int width = source->word_bits();
  FUZZ_CHECK(width == (version == RNGPLUGIN_VERSION_1 || bits == 0 ? 32 : static_cast<int>(bits)));
  static uint32_t block[4097];
  uint64_t at = 0;
  for (int i = 5; i < count; ++i) {
    const size_t n = std::strtoull(words[i], nullptr, 10) % 4096;
    uint32_t* into = block + (i & 1);
    FUZZ_CHECK(source->fill(into, n) == n);
    for (size_t k = 0; k < n; ++k) FUZZ_CHECK(into[k] == counted_word(at + k, width));
    at += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzArgv args("source", data, size);
  const int argc = args.argc();
  char** argv = args.argv();
  if (argc > 1 && std::strcmp(argv[1], "descriptor") == 0) {
    fuzz_descriptor(argc - 2, argv + 2);
    return 0;
  }
  std::vector<char*> words, options;
  for (int i = 1; i < argc; ++i)
    if (!take_source_option(argc, argv, i, options)) words.push_back(argv[i]);
  if (!words.empty() && std::strcmp(words[0], "plugin") == 0) return 0;
  words.insert(words.end(), options.begin(), options.end());
  static SourceMessage message;
  const std::unique_ptr<WordSource> source =
      try_parse_source("source", static_cast<int>(words.size()), words.data(), message);
  if (!source) {
    FUZZ_CHECK(message.text[0] != '\0');
    return 0;
  }
  const int width = source->word_bits();
  FUZZ_CHECK(width == 8 || width == 16 || width == 32 || width == 64);
  FUZZ_CHECK(source->describe()[0] != '\0');
  if (std::strncmp(source->describe(), "stdin", 5) == 0) return 0;
  FUZZ_CHECK(width == 32);
  uint32_t block[64];
  FUZZ_CHECK(source->fill(block, 64) == 64);
  return 0;
}
