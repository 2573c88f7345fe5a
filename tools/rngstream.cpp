// rngstream: writes a source's words, for external test batteries and for
// checking a generator against reference words.
//
//   rngstream FAMILY SEEDING [WORD...] [--skip N] [--count N] [--hex]
//   rngstream plugin LIB.so [SEED] [--skip N] [--count N] [--hex]
//   rngstream stdin [--word-bits 8|16|32|64] [--skip N] [--count N] [--hex]
//
// The words are the source's own, of its width (32 bits for the families, the
// plugin's declared width, --word-bits for stdin): --skip and --count count
// them, --hex writes one a line as lower-case hex digits (2, 4, 8 or 16).
// Raw output is the words little-endian, endless unless --count is given. The
// stream ends quietly when the reader closes the pipe. `stdin` passes raw
// words through (to skip, count or show them in hex) and ends with its input;
// input that ends before --count words are written: one line on standard
// error and exit status 3. Bad input: one line on standard error and exit
// status 2.
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  // Raw bytes straight from the caller's block, in large writes.
  void put_raw(const uint8_t* bytes, size_t count) {
    flush();
    write_out(reinterpret_cast<const char*>(bytes), count);
  }
  // One word a line, in Digits hex digits.
  template <int Digits>
  void put_hex(uint64_t word) {
    static constexpr char hex[] = "0123456789abcdef";
    if (size_ + Digits + 1 > OUT_CAPACITY) flush();
    for (int i = Digits - 1; i >= 0; --i) buffer_[size_++] = hex[(word >> (4 * i)) & 15];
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

// Words of Size bytes of the stream, which is little-endian, in hex: the
// width fixed for the whole block, so that the loop is the 32-bit one's.
template <size_t Size>
void put_hex_words(const uint8_t* bytes, size_t size) {
  for (size_t at = 0; at < size; at += Size) {
    uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little)
      std::memcpy(&word, bytes + at, Size);
    else
      for (size_t i = Size; i-- > 0;) word = word << 8 | bytes[at + i];
    output.put_hex<2 * Size>(word);
  }
}

uint64_t saturating_product(uint64_t a, uint64_t b) {
  return a > UINT64_MAX / b ? UINT64_MAX : a * b;
}
uint64_t saturating_sum(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The source fills a block at a time (a built-in family through its inlined
// draw loop) and the stream is its bytes: skipped, then written raw in writes
// of 256 KiB or as hex words. A fill is of whole words of the source (an even
// count of 32-bit words for a 64-bit source), and so is what is skipped and
// written. Only stdin ends: without --count that is the end of the stream;
// its 8- or 16-bit words beyond the last whole 32-bit word are written too.
void write_words(WordSource& source, const Options& options) {
  constexpr size_t BLOCK_WORDS = 1 << 16;
  constexpr uint64_t BLOCK_BYTES = BLOCK_WORDS * 4;
  alignas(64) static uint32_t block[BLOCK_WORDS + 1];  // one more for the trailing bytes
  uint8_t* const bytes = reinterpret_cast<uint8_t*>(block);
  const size_t word_size = static_cast<size_t>(source.word_bits()) / 8;
  const bool endless = !options.counted;
  uint64_t skip_left = saturating_product(options.skip, word_size);
  uint64_t write_left = saturating_product(options.count, word_size);
  uint64_t drawn = 0;  // bytes
  bool ended = false;
  while (!ended && (skip_left > 0 || endless || write_left > 0)) {
    const uint64_t wanted = saturating_sum(skip_left, endless ? BLOCK_BYTES : write_left);
    size_t n = wanted >= BLOCK_BYTES ? BLOCK_WORDS : static_cast<size_t>((wanted + 3) / 4);
    if (word_size == 8) n += n & 1;
    const size_t filled = source.fill(block, n);
    ended = filled < n;
    if constexpr (std::endian::native == std::endian::big)
      for (size_t i = 0; i < filled; ++i) block[i] = __builtin_bswap32(block[i]);
    size_t size = filled * 4;
    if (ended) size += source.trailing_bytes(bytes + size);
    drawn += size;
    const size_t skipped = skip_left < size ? static_cast<size_t>(skip_left) : size;
    skip_left -= skipped;
    size_t out = size - skipped;
    if (!endless && write_left < out) out = static_cast<size_t>(write_left);
    if (!options.hex)
      output.put_raw(bytes + skipped, out);
    else if (word_size == 1)
      put_hex_words<1>(bytes + skipped, out);
    else if (word_size == 2)
      put_hex_words<2>(bytes + skipped, out);
    else if (word_size == 4)
      put_hex_words<4>(bytes + skipped, out);
    else
      put_hex_words<8>(bytes + skipped, out);
    if (!endless) write_left -= out;
  }
  output.flush();
  // A fill of 8- or 16-bit words may ask for up to 3 bytes beyond the words
  // wanted: the input may end just after them.
  if (ended && options.counted && (skip_left > 0 || write_left > 0)) {
    std::fprintf(stderr, "rngstream: input ended after %llu of the %llu words asked for\n",
                 static_cast<unsigned long long>(drawn / word_size),
                 static_cast<unsigned long long>(saturating_sum(options.skip, options.count)));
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
             " FAMILY SEEDING [WORD...], plugin LIB.so [SEED], stdin [--word-bits 8|16|32|64];"
             " FAMILY SEEDING one of",
             stderr);
  print_source_families(stderr);
  std::fputc('\n', stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as EPIPE and ends quietly
  Options options;
  std::vector<char*> positional;      // the source's words
  std::vector<char*> source_options;  // for the source parser, after its words
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (take_source_option(argc, argv, i, source_options)) continue;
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
      if (positional.size() == MAX_SEED_WORDS + 2) fail("too many seed words at '%s'", arg);
      positional.push_back(arg);
    }
  }
  if (positional.empty() || (positional.size() == 1 && std::strcmp(positional[0], "stdin") != 0))
    usage();
  positional.insert(positional.end(), source_options.begin(), source_options.end());
  const std::unique_ptr<WordSource> source =
      parse_source("rngstream", static_cast<int>(positional.size()), positional.data());
  write_words(*source, options);
  return 0;
}
