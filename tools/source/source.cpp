#include "tools/source/source.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "generators/mt19937.h"
#include "generators/rb3w.h"
#include "generators/rb5u.h"
#include "generators/sfmt.h"
#include "generators/word_stream.h"
#include "generators/xorshift128.h"
#include "harness/reseed.h"
#include "tools/source/plugin_source.h"

[[gnu::format(printf, 2, 3)]] void set_message(SourceMessage& message, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(message.text, sizeof message.text, format, args);
  va_end(args);
}

namespace {

// A family drawn through its cursor from its program-wide state: the draw
// inlines into the fill loop, one virtual call per block. `words` is declared
// not to alias the state, so that a cursor that works on the state in place
// (MT19937's) keeps its index in a register: half the time per word.
template <class F>
class FamilySource final : public WordSource {
 public:
  explicit FamilySource(std::string description) : description_(std::move(description)) {}
  size_t fill(uint32_t* __restrict words, size_t n) override {
    typename F::Cursor draw;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {  // unrolled: the state rotation costs no moves
      words[i] = draw.next32();
      words[i + 1] = draw.next32();
      words[i + 2] = draw.next32();
      words[i + 3] = draw.next32();
    }
    for (; i < n; ++i) words[i] = draw.next32();
    return n;
  }
  const char* describe() const override { return description_.c_str(); }
  int word_bits() const override { return 32; }

 private:
  std::string description_;
};

// Standard input as words of its width. Only whole words are handed out: a
// 64-bit word's low half waits until its high half is read, and the bytes of
// an incomplete word at the end are said once and ignored.
class StdinSource final : public WordSource {
 public:
  StdinSource(const char* program, int word_bits, std::string description)
      : program_(program), word_bits_(word_bits), description_(std::move(description)) {
    widen_pipe(STDIN_FILENO, STREAM_BUFFER_WORDS * 4);
  }
  size_t fill(uint32_t* words, size_t n) override {
    size_t given = 0;
    if (has_spare_ && n > 0) {
      words[given++] = spare_;
      has_spare_ = false;
    }
    if (ended_) return given;
    // 64-bit words: the even part of the count straight in, an odd last half from one more word.
    const size_t straight = word_bits_ == 64 ? (n - given) & ~size_t{1} : n - given;
    WordRead r = read_words(STDIN_FILENO, words + given, straight);
    if (r.at_end) return given + end_with(r, words + given);
    given += straight;
    if (given < n) {
      uint32_t pair[2];
      r = read_words(STDIN_FILENO, pair, 2);
      if (r.at_end) return given + end_with(r, pair);
      words[given++] = pair[0];
      spare_ = pair[1];
      has_spare_ = true;
    }
    return given;
  }
  const char* describe() const override { return description_.c_str(); }
  int word_bits() const override { return word_bits_; }
  size_t trailing_bytes(uint8_t* bytes) override {
    std::memcpy(bytes, trailing_, trailing_count_);
    return trailing_count_;
  }

 private:
  // The read that met the end of the input put r.words words and
  // r.leftover_bytes more bytes at `at`: returns the 32-bit words that are
  // whole words of the source, keeps whole 8- and 16-bit words beyond them for
  // trailing_bytes(), and says what is lost.
  size_t end_with(const WordRead& r, uint32_t* at) {
    ended_ = true;
    size_t whole = r.words;
    size_t incomplete = r.leftover_bytes;
    if (word_bits_ == 64) {
      whole = r.words & ~size_t{1};
      incomplete += (r.words - whole) * 4;
    } else if (word_bits_ < 32) {
      trailing_count_ = r.leftover_bytes - r.leftover_bytes % (word_bits_ / 8);
      std::memcpy(trailing_, reinterpret_cast<const uint8_t*>(at + r.words), trailing_count_);
      incomplete -= trailing_count_;
    }
    // The reader says where the input ended; what went wrong is said here.
    const char* width = word_bits_ == 64 ? "64-bit " : word_bits_ == 16 ? "16-bit " : "";
    if (r.error != 0)
      std::fprintf(stderr, "%s: cannot read standard input: %s\n", program_,
                   std::strerror(r.error));
    else if (incomplete != 0)
      std::fprintf(stderr,
                   "%s: standard input ended with %zu bytes of an incomplete %sword, which are"
                   " ignored\n",
                   program_, incomplete, width);
    return whole;
  }

  const char* program_;
  int word_bits_;
  std::string description_;
  bool ended_ = false;
  bool has_spare_ = false;
  uint32_t spare_ = 0;  // a 64-bit word's high half, for the next fill
  uint8_t trailing_[3] = {};
  size_t trailing_count_ = 0;
};

// One way to start a family's stream. A seeding takes between min_words and
// max_words seed words (max_words -1: any number).
struct Seeding {
  const char* family;
  const char* seeding;
  int min_words;
  int max_words;
  bool nonzero_words;  // zero words would make the stream depend on the clock
  void (*require)(const char* program);  // refuses a processor that lacks the build's instructions
  void (*seed)(const uint32_t* words, int count);
  std::unique_ptr<WordSource> (*make)(std::string description);
};

template <class F>
std::unique_ptr<WordSource> make_family(std::string description) {
  return std::make_unique<FamilySource<F>>(std::move(description));
}

// The state a program starts with, whatever drew from it before.
template <class F>
void seed_fresh(const uint32_t*, int) {
  F::state = {};
}

// Families seeded by reference from two non-zero words (checked before).
template <class F>
void seed_two_words(const uint32_t* k, int) {
  uint32_t k0 = k[0], k1 = k[1];
  F::seed(k0, k1);
}

template <class F>
constexpr Seeding seeding(const char* family, const char* name, int min_words, int max_words,
                          bool nonzero_words, void (*seed)(const uint32_t*, int)) {
  return {family, name, min_words, max_words, nonzero_words, require_processor<F>, seed,
          make_family<F>};
}

const Seeding seedings[] = {
    seeding<Xor128>("xor", "none", 0, 0, false, seed_fresh<Xor128>),
    seeding<Xor128>("xor", "seed2", 2, 2, false,
                    [](const uint32_t* k, int) { xor128_seed2(Xor128::state, k[0], k[1]); }),
    seeding<Xor128>("xor", "seed2-fold", 2, 2, false,
                    [](const uint32_t* k, int) { xor128_seed2_fold(Xor128::state, k[0], k[1]); }),
    seeding<Xor128>("xor", "seed4", 4, 4, false,
                    [](const uint32_t* k, int) {
                      xor128_seed4(Xor128::state, k[0], k[1], k[2], k[3]);
                    }),
    seeding<Mt>("mt", "none", 0, 0, false, seed_fresh<Mt>),
    seeding<Mt>("mt", "seed", 1, 1, false, [](const uint32_t* k, int) { mt_seed(Mt::state, k[0]); }),
    seeding<Mt>("mt", "array", 1, -1, false,
                [](const uint32_t* k, int n) { mt_seed_array(Mt::state, k, n); }),
    seeding<Rb5u>("rb5u", "none", 0, 0, false, seed_fresh<Rb5u>),
    seeding<Rb5u>("rb5u", "seed", 2, 2, true, seed_two_words<Rb5u>),
    seeding<Rb5uSse4>("rb5usse4", "seed", 2, 2, true, seed_two_words<Rb5uSse4>),
    seeding<Rb3w>("rb3w", "none", 0, 0, false, seed_fresh<Rb3w>),
    seeding<Rb3w>("rb3w", "seed", 2, 2, true, seed_two_words<Rb3w>),
    seeding<Rb3wSse4>("rb3wsse4", "seed", 2, 2, true, seed_two_words<Rb3wSse4>),
    seeding<Sfmt>("sfmt", "seed", 1, 1, false,
                  [](const uint32_t* k, int) { sfmt_seed(Sfmt::state, k[0]); }),
    seeding<Sfmt>("sfmt", "array", 0, -1, false,
                  [](const uint32_t* k, int n) { sfmt_seed_array(Sfmt::state, k, n); }),
    seeding<SfmtSse2>("sfsse2", "seed", 1, 1, false,
                      [](const uint32_t* k, int) { sfmt_seed(SfmtSse2::state, k[0]); }),
    seeding<SfmtSse2>("sfsse2", "array", 0, -1, false,
                      [](const uint32_t* k, int n) { sfmt_seed_array(SfmtSse2::state, k, n); }),
};

// A seed word: decimal, or hexadecimal with a 0x prefix; at most 32 bits.
bool parse_seed_word(const char* text, uint32_t& word, SourceMessage& message) {
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  if (*digits == '\0') {
    set_message(message, "'%s' is not a number", text);
    return false;
  }
  uint64_t value = 0;
  for (const char* p = digits; *p; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') {
      d = *p - '0';
    } else if (hex && *p >= 'a' && *p <= 'f') {
      d = *p - 'a' + 10;
    } else if (hex && *p >= 'A' && *p <= 'F') {
      d = *p - 'A' + 10;
    } else {
      set_message(message, "'%s' is not a number (decimal, or hexadecimal with 0x)", text);
      return false;
    }
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    if (value > UINT32_MAX) {
      set_message(message, "'%s' does not fit in 32 bits", text);
      return false;
    }
  }
  word = static_cast<uint32_t>(value);
  return true;
}

std::string joined(int count, char** words) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += words[i];
  }
  return text;
}

std::unique_ptr<WordSource> parse_family(const char* program, int count, char** words,
                                         SourceMessage& message) {
  const char* family = words[0];
  bool family_known = false;
  for (const Seeding& s : seedings)
    if (std::strcmp(s.family, family) == 0) family_known = true;
  if (!family_known) {
    set_message(message, "unknown family '%s'", family);
    return nullptr;
  }
  if (count < 2) {
    set_message(message, "family '%s' needs a seeding:", family);
    for (const Seeding& s : seedings)
      if (std::strcmp(s.family, family) == 0) {
        const size_t used = std::strlen(message.text);
        std::snprintf(message.text + used, sizeof message.text - used, " %s", s.seeding);
      }
    return nullptr;
  }
  const char* name = words[1];
  const int nwords = count - 2;
  for (const Seeding& s : seedings) {
    if (std::strcmp(s.family, family) != 0 || std::strcmp(s.seeding, name) != 0) continue;
    if (nwords < s.min_words) {
      set_message(message, "seeding '%s' needs more seed words", name);
      return nullptr;
    }
    if (s.max_words >= 0 && nwords > s.max_words) {
      set_message(message, "seeding '%s' takes fewer seed words", name);
      return nullptr;
    }
    if (nwords > MAX_SEED_WORDS) {
      set_message(message, "too many seed words at '%s'", words[2 + MAX_SEED_WORDS]);
      return nullptr;
    }
    static uint32_t key[MAX_SEED_WORDS];
    for (int i = 0; i < nwords; ++i) {
      if (!parse_seed_word(words[2 + i], key[i], message)) return nullptr;
      if (s.nonzero_words && key[i] == 0) {
        set_message(message, "seed word '%s' is zero; this family would replace it from the clock",
                    words[2 + i]);
        return nullptr;
      }
    }
    s.require(program);
    s.seed(key, nwords);
    return s.make(joined(count, words));
  }
  set_message(message, "unknown seeding '%s' for this family", name);
  return nullptr;
}

constexpr const char* WORD_BITS_OPTION = "--word-bits";

// Takes the source's options out of its words: `--word-bits N` sets
// `word_bits` (the last one given counts); the other words go to `kept`.
bool take_source_options(int count, char** words, std::vector<char*>& kept, int& word_bits,
                         SourceMessage& message) {
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(words[i], WORD_BITS_OPTION) != 0) {
      kept.push_back(words[i]);
      continue;
    }
    if (i + 1 == count) {
      set_message(message, "--word-bits needs a width: 8, 16, 32 or 64");
      return false;
    }
    const char* value = words[++i];
    word_bits = 0;
    for (const char* width : {"8", "16", "32", "64"})
      if (std::strcmp(value, width) == 0) word_bits = std::atoi(width);
    if (word_bits == 0) {
      set_message(message, "--word-bits '%s' is not 8, 16, 32 or 64", value);
      return false;
    }
  }
  return true;
}

}  // namespace

bool take_source_option(int argc, char** argv, int& i, std::vector<char*>& options) {
  if (std::strcmp(argv[i], WORD_BITS_OPTION) != 0) return false;
  options.push_back(argv[i]);
  if (i + 1 < argc) options.push_back(argv[++i]);
  return true;
}

std::unique_ptr<WordSource> try_parse_source(const char* program, int all_count, char** all_words,
                                             SourceMessage& message) {
  message.text[0] = '\0';
  std::vector<char*> kept;
  int word_bits = 0;  // not given
  if (!take_source_options(all_count, all_words, kept, word_bits, message)) return nullptr;
  const int count = static_cast<int>(kept.size());
  char** words = kept.data();
  if (count < 1) {
    set_message(message, "no source: give FAMILY SEEDING [WORD...], stdin or plugin LIB.so [SEED]");
    return nullptr;
  }
  if (word_bits != 0 && std::strcmp(words[0], "stdin") != 0) {
    set_message(message, "--word-bits is for stdin: a plugin declares its own width, and the"
                         " families' words are 32 bits");
    return nullptr;
  }
  if (std::strcmp(words[0], "stdin") == 0) {
    if (count > 1) {
      set_message(message, "stdin takes no further words, not '%s'", words[1]);
      return nullptr;
    }
    if (word_bits == 0 || word_bits == 32) return std::make_unique<StdinSource>(program, 32, "stdin");
    return std::make_unique<StdinSource>(program, word_bits,
                                         "stdin --word-bits " + std::to_string(word_bits));
  }
  if (std::strcmp(words[0], "plugin") == 0) {
    if (count < 2 || count > 3) {
      set_message(message, "a plugin source is plugin LIB.so [SEED]");
      return nullptr;
    }
    return load_plugin_source(words[1], count == 3 ? words[2] : nullptr, message);
  }
  return parse_family(program, count, words, message);
}

std::unique_ptr<WordSource> parse_source(const char* program, int count, char** words) {
  SourceMessage message;
  std::unique_ptr<WordSource> source = try_parse_source(program, count, words, message);
  if (source == nullptr) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, message.text);
    std::exit(2);
  }
  return source;
}

void print_source_families(FILE* out) {
  for (const Seeding& s : seedings) std::fprintf(out, " %s/%s", s.family, s.seeding);
}
