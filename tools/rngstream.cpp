// rngstream: writes a source's 32-bit words, for external test batteries and
// for checking a generator against reference words.
//
//   rngstream FAMILY SEEDING [WORD...] [--skip N] [--count N] [--hex]
//   rngstream plugin LIB.so [SEED] [--skip N] [--count N] [--hex]
//   rngstream stdin [--skip N] [--count N] [--hex]
//
// Raw output is little-endian 32-bit words, endless unless --count is given;
// --hex writes one word a line as eight lower-case hex digits. The stream ends
// quietly when the reader closes the pipe. `stdin` passes raw words through
// (to skip, count or show them in hex) and ends with its input; input that
// ends before --count words are written: one line on standard error and exit
// status 3. Bad input: one line on standard error and exit status 2.
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "harness/output.h"
#include "tools/source/source.h"

namespace {

struct Options {
  uint64_t skip = 0;
  uint64_t count = 0;
  bool counted = false;
  bool hex = false;
};

[[noreturn]] void fail(const char* format, const char* detail) {
  std::fputs("rngstream: ", stderr);
  std::fprintf(stderr, format, detail);
  std::fputc('\n', stderr);
  std::exit(2);
}

constexpr size_t OUT_CAPACITY = 1 << 16;

class Output {
 public:
  // Raw words straight from the caller's block, in large writes: the words
  // are formed in place as little-endian bytes.
  void put_raw(uint32_t* words, size_t count) {
    flush();
    if constexpr (std::endian::native == std::endian::big)
      for (size_t i = 0; i < count; ++i) words[i] = __builtin_bswap32(words[i]);
    write_out(reinterpret_cast<const char*>(words), count * 4);
  }
  void put_hex(uint32_t w) {
    static constexpr char digits[] = "0123456789abcdef";
    if (size_ + 9 > OUT_CAPACITY) flush();
    for (int i = 7; i >= 0; --i) buffer_[size_++] = digits[(w >> (4 * i)) & 15];
    buffer_[size_++] = '\n';
  }
  void flush() {
    write_out(buffer_, size_);
    size_ = 0;
  }

 private:
  static void write_out(const char* p, size_t size) {
    if (write_all(STDOUT_FILENO, p, size)) return;
    if (errno == EPIPE) std::exit(0);  // the reader has had enough
    std::fprintf(stderr, "rngstream: cannot write: %s\n", std::strerror(errno));
    std::exit(1);
  }
  char buffer_[OUT_CAPACITY];
  size_t size_ = 0;
};

Output output;

constexpr int INPUT_ENDED_STATUS = 3;

// The source fills a block at a time (a built-in family through its inlined
// draw loop), and the raw words go out in writes of 256 KiB. Only stdin ends:
// without --count that is the end of the stream.
void write_words(WordSource& source, const Options& options) {
  constexpr uint64_t BLOCK_WORDS = 1 << 16;
  alignas(64) static uint32_t block[BLOCK_WORDS];
  uint64_t drawn = 0;
  bool ended = false;
  for (uint64_t left = options.skip; left > 0 && !ended;) {
    const uint64_t n = left > BLOCK_WORDS ? BLOCK_WORDS : left;
    const uint64_t filled = source.fill(block, n);
    drawn += filled;
    ended = filled < n;
    left -= n;
  }
  const bool endless = !options.counted;
  for (uint64_t left = options.count; (endless || left > 0) && !ended;) {
    const uint64_t n = endless || left > BLOCK_WORDS ? BLOCK_WORDS : left;
    const uint64_t filled = source.fill(block, n);
    drawn += filled;
    ended = filled < n;
    if (options.hex)
      for (uint64_t i = 0; i < filled; ++i) output.put_hex(block[i]);
    else
      output.put_raw(block, filled);
    if (!endless) left -= n;
  }
  output.flush();
  if (ended && options.counted) {
    const uint64_t wanted =
        options.skip > UINT64_MAX - options.count ? UINT64_MAX : options.skip + options.count;
    std::fprintf(stderr, "rngstream: input ended after %llu of the %llu words asked for\n",
                 static_cast<unsigned long long>(drawn), static_cast<unsigned long long>(wanted));
    std::exit(INPUT_ENDED_STATUS);
  }
}

uint64_t parse_count(const char* option, const char* text) {
  if (text == nullptr) fail("%s needs a number", option);
  if (*text < '0' || *text > '9') fail("'%s' is not a count", text);
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno == ERANGE) fail("'%s' is not a count", text);
  return value;
}

[[noreturn]] void usage() {
  std::fputs("rngstream: usage: rngstream SOURCE [--skip N] [--count N] [--hex], SOURCE one of"
             " FAMILY SEEDING [WORD...], plugin LIB.so [SEED], stdin; FAMILY SEEDING one of",
             stderr);
  print_source_families(stderr);
  std::fputc('\n', stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as EPIPE and ends quietly
  Options options;
  static char* positional[MAX_SEED_WORDS + 2];
  int npositional = 0;
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (std::strcmp(arg, "--hex") == 0) {
      options.hex = true;
    } else if (std::strcmp(arg, "--skip") == 0) {
      options.skip = parse_count(arg, i + 1 < argc ? argv[++i] : nullptr);
    } else if (std::strcmp(arg, "--count") == 0) {
      options.count = parse_count(arg, i + 1 < argc ? argv[++i] : nullptr);
      options.counted = true;
    } else if (arg[0] == '-' && arg[1] == '-') {
      fail("unknown option '%s'", arg);
    } else {
      if (npositional == MAX_SEED_WORDS + 2) fail("too many seed words at '%s'", arg);
      positional[npositional++] = arg;
    }
  }
  if (npositional == 0 || (npositional == 1 && std::strcmp(positional[0], "stdin") != 0)) usage();
  const std::unique_ptr<WordSource> source = parse_source("rngstream", npositional, positional);
  write_words(*source, options);
  return 0;
}
