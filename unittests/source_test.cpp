// The source parser and its sources: the messages for bad input, the plugin
// loader's checks, built-in families giving their generators' words however
// the fills are cut, the example plugin's reference words, standard input.
#include "tools/source/source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "generators/mt19937.h"
#include "generators/rb3w.h"
#include "generators/rb5u.h"
#include "generators/sfmt.h"
#include "generators/xorshift128.h"
#include "harness/reseed.h"
#include "unittests/splitmix.h"

namespace {

const std::string plugin_dir = SUITE_PLUGIN_DIR;
std::string plugin(const std::string& name) { return plugin_dir + "/librng_" + name + ".so"; }

// The words as a tool hands them to the parser.
struct Words {
  std::vector<std::string> text;
  std::vector<char*> argv;
  explicit Words(std::vector<std::string> words) : text(std::move(words)) {
    for (std::string& w : text) argv.push_back(w.data());
  }
  int count() const { return static_cast<int>(argv.size()); }
};

std::unique_ptr<WordSource> try_parse(const std::vector<std::string>& words, SourceMessage& message) {
  Words w(words);
  return try_parse_source("unit", w.count(), w.argv.data(), message);
}

std::unique_ptr<WordSource> parse(const std::vector<std::string>& words) {
  Words w(words);
  return parse_source("unit", w.count(), w.argv.data());
}

std::string temp_file(const std::string& bytes) {
  char name[] = "/tmp/source-test-XXXXXX";
  const int fd = mkstemp(name);
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  close(fd);
  return name;
}

TEST(Source, BadInputGetsOneMessage) {
  const std::string text_file = temp_file("not a library\n");
  std::vector<std::string> long_key = {"mt", "array"};
  for (int i = 0; i <= MAX_SEED_WORDS; ++i) long_key.push_back(std::to_string(i));
  const std::string see = " (see include/rngplugin.h)";
  const std::string not_for_this_source =
      "--word-bits is for stdin: a plugin declares its own width, and the families' words are 32 "
      "bits";
  struct Case {
    std::vector<std::string> words;
    std::string message;  // ending in '*': the message starts with what precedes it
  } cases[] = {
      {{}, "no source: give FAMILY SEEDING [WORD...], stdin or plugin LIB.so [SEED]"},
      {{"nosuch", "none"}, "unknown family 'nosuch'"},
      {{"nosuch"}, "unknown family 'nosuch'"},
      {{"xor"}, "family 'xor' needs a seeding: none seed2 seed2-fold seed4"},
      {{"xor", "nosuch"}, "unknown seeding 'nosuch' for this family"},
      {{"sfmt", "none"}, "unknown seeding 'none' for this family"},
      {{"xor", "seed2", "1"}, "seeding 'seed2' needs more seed words"},
      {{"xor", "seed2", "1", "2", "3"}, "seeding 'seed2' takes fewer seed words"},
      {{"mt", "array"}, "seeding 'array' needs more seed words"},
      {{"xor", "seed2", "1", "x"}, "'x' is not a number (decimal, or hexadecimal with 0x)"},
      {{"xor", "seed2", "1", "-1"}, "'-1' is not a number (decimal, or hexadecimal with 0x)"},
      {{"xor", "seed2", "1", "0x1g"}, "'0x1g' is not a number (decimal, or hexadecimal with 0x)"},
      {{"xor", "seed2", "1", "4294967296"}, "'4294967296' does not fit in 32 bits"},
      {{"xor", "seed2", "1", "0x100000000"}, "'0x100000000' does not fit in 32 bits"},
      {{"xor", "seed2", "1", "0x"}, "'0x' is not a number"},
      {{"xor", "seed2", "1", ""}, "'' is not a number"},
      {long_key, "too many seed words at '4096'"},
      {{"rb5u", "seed", "0", "1"},
       "seed word '0' is zero; this family would replace it from the clock"},
      {{"rb3w", "seed", "1", "0x0"},
       "seed word '0x0' is zero; this family would replace it from the clock"},
      {{"stdin", "x"}, "stdin takes no further words, not 'x'"},
      {{"plugin"}, "a plugin source is plugin LIB.so [SEED]"},
      {{"plugin", "a.so", "1", "2"}, "a plugin source is plugin LIB.so [SEED]"},
      {{"plugin", plugin("pcg32"), "x"},
       "seed 'x' is not a number (decimal, or hexadecimal with 0x)"},
      {{"plugin", plugin("pcg32"), "0x"}, "seed '0x' is not a number"},
      {{"plugin", plugin("pcg32"), "18446744073709551616"},
       "seed '18446744073709551616' does not fit in 64 bits"},
      {{"plugin", plugin("pcg32"), "0x10000000000000000"},
       "seed '0x10000000000000000' does not fit in 64 bits"},
      {{"plugin", "nosuch.so"}, "plugin library 'nosuch.so' not found"},
      {{"plugin", plugin_dir}, "plugin library '" + plugin_dir + "' is a directory"},
      {{"plugin", text_file}, "'" + text_file + "' is not a plugin library that can be loaded: *"},
      {{"plugin", plugin("test_bad_version")},
       "plugin library '" + plugin("test_bad_version") +
           "' has interface version 3; this build takes versions 1 and 2"},
      {{"plugin", plugin("test_no_entry")},
       "plugin library '" + plugin("test_no_entry") + "' has no function rngplugin_entry" + see},
      {{"plugin", plugin("test_null_descriptor")},
       "plugin library '" + plugin("test_null_descriptor") +
           "' returned no descriptor from rngplugin_entry" + see},
      {{"plugin", plugin("test_no_name")},
       "plugin library '" + plugin("test_no_name") + "' has no name" + see},
      {{"plugin", plugin("test_zero_state")},
       "plugin library '" + plugin("test_zero_state") + "' has a state size of 0 bytes" + see},
      {{"plugin", plugin("test_null_seed")},
       "plugin library '" + plugin("test_null_seed") + "' has no seed function" + see},
      {{"plugin", plugin("test_null_fill")},
       "plugin library '" + plugin("test_null_fill") + "' has no fill function" + see},
      // Version 2: the width of the words.
      {{"plugin", plugin("test_v2_bits12")},
       "plugin library '" + plugin("test_v2_bits12") +
           "' has words of 12 bits; the width must be 8, 16, 32 or 64" + see},
      // The source's options.
      {{"stdin", "--word-bits"}, "--word-bits needs a width: 8, 16, 32 or 64"},
      {{"stdin", "--word-bits", "24"}, "--word-bits '24' is not 8, 16, 32 or 64"},
      {{"stdin", "--word-bits", "064"}, "--word-bits '064' is not 8, 16, 32 or 64"},
      {{"--word-bits", "64"},
       "no source: give FAMILY SEEDING [WORD...], stdin or plugin LIB.so [SEED]"},
      {{"xor", "none", "--word-bits", "32"}, not_for_this_source},
      {{"plugin", plugin("splitmix64"), "--word-bits", "64"}, not_for_this_source},
      {{"stdin", "--word-bits", "64", "x"}, "stdin takes no further words, not 'x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : ""));
    SourceMessage message;
    EXPECT_EQ(try_parse(c.words, message), nullptr);
    const std::string got = message.text;
    if (c.message.back() == '*') {
      const std::string head = c.message.substr(0, c.message.size() - 1);
      EXPECT_EQ(got.substr(0, head.size()), head);
      EXPECT_GT(got.size(), head.size());  // the loader's reason follows
    } else {
      EXPECT_EQ(got, c.message);
    }
    EXPECT_EQ(got.find('\n'), std::string::npos);
  }
  unlink(text_file.c_str());
}

TEST(SourceDeathTest, ParseSourcePrintsTheProgramAndTheMessageAndExits2) {
  EXPECT_EXIT(parse({"plugin", "nosuch.so"}), testing::ExitedWithCode(2),
              "^unit: plugin library 'nosuch.so' not found\n$");
  EXPECT_EXIT(parse({"plugin", plugin("test_bad_version")}), testing::ExitedWithCode(2),
              "^unit: plugin library '.*' has interface version 3; this build takes versions 1 "
              "and 2\n$");
  EXPECT_EXIT(parse({"xor", "seed2", "1"}), testing::ExitedWithCode(2),
              "^unit: seeding 'seed2' needs more seed words\n$");
}

// Fills of every size from 1 to 700 words and then a few large ones: the
// unrolled loop's tail, cursors that stop mid-block and MT19937's and SFMT's
// regenerations all fall inside fills.
// `offset` words into the buffer, so that 64-bit words may not be aligned.
std::vector<uint32_t> fill_in_pieces(WordSource& source, size_t total, size_t offset = 0) {
  std::vector<uint32_t> words(offset + total);
  size_t at = offset;
  for (size_t piece = 1; at < offset + total; piece = piece < 700 ? piece + 1 : piece * 3) {
    const size_t n = std::min(piece, offset + total - at);
    EXPECT_EQ(source.fill(words.data() + at, n), n);
    at += n;
  }
  return std::vector<uint32_t>(words.begin() + static_cast<long>(offset), words.end());
}

template <class State, class Next>
std::vector<uint32_t> reference(State& s, size_t total, Next next) {
  std::vector<uint32_t> words(total);
  for (uint32_t& w : words) w = next(s);
  return words;
}

// Past the first remix of Rb5u and Rb3w (2129 refills of 127 words).
constexpr size_t SOURCE_WORDS = 300000;

TEST(Source, BuiltInFamiliesGiveTheirGeneratorsWordsHoweverFillsAreCut) {
  using Words32 = std::vector<uint32_t>;
  struct Case {
    std::vector<std::string> words;
    std::function<Words32()> expected;
    bool needs_sse4 = false;
  } cases[] = {
      {{"xor", "none"}, [] { Xor128State s; return reference(s, SOURCE_WORDS, xor128_next32); }},
      {{"xor", "seed2", "1", "2"},
       [] { Xor128State s; xor128_seed2(s, 1, 2); return reference(s, SOURCE_WORDS, xor128_next32); }},
      {{"xor", "seed2-fold", "3", "0x4"},
       [] { Xor128State s; xor128_seed2_fold(s, 3, 4); return reference(s, SOURCE_WORDS, xor128_next32); }},
      {{"xor", "seed4", "1", "2", "3", "4"},
       [] { Xor128State s; xor128_seed4(s, 1, 2, 3, 4); return reference(s, SOURCE_WORDS, xor128_next32); }},
      {{"mt", "none"}, [] { MtState s; return reference(s, SOURCE_WORDS, mt_next32); }},
      {{"mt", "seed", "7"}, [] { MtState s; mt_seed(s, 7); return reference(s, SOURCE_WORDS, mt_next32); }},
      {{"mt", "array", "1", "2", "3", "4", "5"},
       [] {
         MtState s;
         const uint32_t key[] = {1, 2, 3, 4, 5};
         mt_seed_array(s, key, 5);
         return reference(s, SOURCE_WORDS, mt_next32);
       }},
      {{"sfmt", "seed", "1234"},
       [] { SfmtState s; sfmt_seed(s, 1234); return reference(s, SOURCE_WORDS, sfmt_portable::sfmt_next32); }},
      {{"sfmt", "array"},
       [] { SfmtState s; sfmt_seed_array(s, nullptr, 0); return reference(s, SOURCE_WORDS, sfmt_portable::sfmt_next32); }},
      {{"sfsse2", "array", "9", "8", "7"},
       [] {
         SfmtState s;
         const uint32_t key[] = {9, 8, 7};
         sfmt_seed_array(s, key, 3);
         return reference(s, SOURCE_WORDS, sfmt_portable::sfmt_next32);
       }},
      {{"rb5u", "none"}, [] { Rb5uState s; return reference(s, SOURCE_WORDS, rb5u_next32); }},
      {{"rb5u", "seed", "0x12345678", "9"},
       [] {
         Rb5uState s;
         uint32_t k0 = 0x12345678, k1 = 9;
         rb5u_seed(s, k0, k1);
         return reference(s, SOURCE_WORDS, rb5u_next32);
       }},
      {{"rb5usse4", "seed", "1", "1"},
       [] {
         Rb5uState s;
         uint32_t k0 = 1, k1 = 1;
         rb5u_seed(s, k0, k1);
         return reference(s, SOURCE_WORDS, rb5u_next32);
       },
       true},
      {{"rb3w", "none"}, [] { Rb3wState s; return reference(s, SOURCE_WORDS, rb3w_next32); }},
      {{"rb3w", "seed", "5", "6"},
       [] {
         Rb3wState s;
         uint32_t k0 = 5, k1 = 6;
         rb3w_seed(s, k0, k1);
         return reference(s, SOURCE_WORDS, rb3w_next32);
       }},
      {{"rb3wsse4", "seed", "1", "1"},
       [] {
         Rb3wState s;
         uint32_t k0 = 1, k1 = 1;
         rb3w_seed(s, k0, k1);
         return reference(s, SOURCE_WORDS, rb3w_next32);
       },
       true},
  };
  for (const Case& c : cases) {
    std::string shown = c.words[0];
    for (size_t i = 1; i < c.words.size(); ++i) shown += " " + c.words[i];
    SCOPED_TRACE(shown);
    if (c.needs_sse4 && !processor_can_run<Rb5uSse4>()) continue;
    // A second source of a family starts again from its seeding.
    for (int round = 0; round < 2; ++round) {
      const std::unique_ptr<WordSource> source = parse(c.words);
      EXPECT_EQ(source->describe(), shown);
      EXPECT_EQ(fill_in_pieces(*source, SOURCE_WORDS), c.expected());
    }
  }
}

// PCG32's published demonstration: state 42, stream 54.
TEST(Source, ExamplePluginGivesPcg32ReferenceWords) {
  const std::unique_ptr<WordSource> source = parse({"plugin", plugin("pcg32"), "42"});
  EXPECT_EQ(source->describe(), "plugin " + plugin("pcg32") + " (pcg32) seed 42");
  uint32_t words[6];
  ASSERT_EQ(source->fill(words, 6), 6u);
  const uint32_t published[6] = {0xa15c02b7, 0x7b47f409, 0xba1d3330,
                                 0x83d2f293, 0xbfa4784b, 0xcbed606e};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(words[i], published[i]) << i;
}

// Without a seed a plugin is seeded with 0; the xorshift128 test plugin then
// starts from the published initial words, as `xor none` does, and the words
// come through the loader whole and in order however the fills are cut.
TEST(Source, PluginWordsComeThroughWholeAndInOrder) {
  const std::unique_ptr<WordSource> source = parse({"plugin", plugin("test_xor128")});
  EXPECT_EQ(source->describe(), "plugin " + plugin("test_xor128") + " (xor128) seed 0");
  Xor128State s;
  EXPECT_EQ(fill_in_pieces(*source, SOURCE_WORDS), reference(s, SOURCE_WORDS, xor128_next32));

  const std::unique_ptr<WordSource> whole = parse({"plugin", plugin("pcg32"), "0xdeadbeefcafe"});
  const std::unique_ptr<WordSource> pieces = parse({"plugin", plugin("pcg32"), "244837814094590"});
  std::vector<uint32_t> expected(SOURCE_WORDS);
  whole->fill(expected.data(), SOURCE_WORDS);
  EXPECT_EQ(fill_in_pieces(*pieces, SOURCE_WORDS), expected);
}

// The stream's bytes as 32-bit words: a 64-bit word's low half first, 16-bit
// words two to a word, the first lowest.
std::vector<uint32_t> halves(const std::vector<uint64_t>& words) {
  std::vector<uint32_t> out;
  for (uint64_t w : words) {
    out.push_back(static_cast<uint32_t>(w));
    out.push_back(static_cast<uint32_t>(w >> 32));
  }
  return out;
}
std::vector<uint32_t> pairs(const std::vector<uint16_t>& words) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 1 < words.size(); i += 2) out.push_back(words[i] | uint32_t{words[i + 1]} << 16);
  return out;
}

// SplitMix64 from state 0: its first words, which the tests' own
// straightforward SplitMix64 (unittests/splitmix.h) gives too, as halves.
TEST(Source, SplitMix64PluginGivesTheFirstWordsOfItsAlgorithm) {
  const std::unique_ptr<WordSource> source = parse({"plugin", plugin("splitmix64")});
  EXPECT_EQ(source->word_bits(), 64);
  const std::vector<uint64_t> first = {0xe220a8397b1dcdafull, 0x6e789e6aa1b965f4ull,
                                       0x06c45d188009454full, 0xf88bb8a8724c81ecull};
  SplitMix64 reference{0};
  for (uint64_t w : first) EXPECT_EQ(reference.next(), w);
  std::vector<uint32_t> words(8);
  ASSERT_EQ(source->fill(words.data(), 8), 8u);
  EXPECT_EQ(words, halves(first));
}

// Each example plugin and the version 2 fixture (a version 1 source built
// against version 2, its width left at 0: 32 bits) give their generator's
// stream, computed here by straightforward code from the published
// algorithms, however the fills are cut: an odd fill of a 64-bit source holds
// a half for the next, and a block that cannot hold 64-bit words where they
// stand (not 8-byte aligned) takes them through the bounce buffer.
TEST(Source, PluginsOfEveryWidthGiveTheirGeneratorsStream) {
  using Words32 = std::vector<uint32_t>;
  struct Case {
    std::string library;
    std::string seed;
    int word_bits;
    std::function<Words32()> expected;
  } cases[] = {
      {"test_v2_bits0", "0", 32,
       [] { Xor128State s; return reference(s, SOURCE_WORDS, xor128_next32); }},
      {"splitmix64", "0x123456789abcdef", 64,
       [] {
         SplitMix64 g{0x123456789abcdefull};
         std::vector<uint64_t> w(SOURCE_WORDS / 2);
         for (uint64_t& x : w) x = g.next();
         return halves(w);
       }},
      {"xoroshiro128plus", "5", 64,
       [] {
         SplitMix64 seeding{5};
         uint64_t s0 = seeding.next(), s1 = seeding.next();
         std::vector<uint64_t> w(SOURCE_WORDS / 2);
         for (uint64_t& x : w) {
           x = s0 + s1;
           const uint64_t t = s1 ^ s0;
           s0 = std::rotl(s0, 24) ^ t ^ (t << 16);
           s1 = std::rotl(t, 37);
         }
         return halves(w);
       }},
      {"lcg16", "77", 16,
       [] {
         uint32_t x = 77;
         std::vector<uint16_t> w(SOURCE_WORDS * 2);
         for (uint16_t& u : w) u = static_cast<uint16_t>((x = 1664525u * x + 1013904223u) >> 16);
         return pairs(w);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    for (size_t offset : {0, 1}) {
      const std::unique_ptr<WordSource> source = parse({"plugin", plugin(c.library), c.seed});
      EXPECT_EQ(source->word_bits(), c.word_bits);
      EXPECT_EQ(fill_in_pieces(*source, SOURCE_WORDS, offset), c.expected());
    }
  }
}

// Standard input redirected from a file holding `bytes`, for one test.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& bytes) : path_(temp_file(bytes)), saved_(dup(STDIN_FILENO)) {
    const int fd = open(path_.c_str(), O_RDONLY);
    dup2(fd, STDIN_FILENO);
    close(fd);
  }
  ~StdinFrom() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
    unlink(path_.c_str());
  }

 private:
  std::string path_;
  int saved_;
};

// Standard input of every width ends on whole words of its width: the bytes
// of an incomplete one are said and ignored (for 64 bits, a half already read
// included), whole 8- and 16-bit words beyond the last whole 32-bit word are
// kept for the tool that passes them on. Fills of odd counts give the same
// words as fills of even ones, which are always whole 64-bit words.
TEST(Source, StdinOfEveryWidthEndsOnWholeWords) {
  const std::string ended = "unit: standard input ended with ";
  struct Case {
    int word_bits;
    size_t bytes;
    size_t words;          // 32-bit words handed out
    size_t trailing;       // bytes of whole 8- or 16-bit words after them
    std::string message;   // on standard error
  } cases[] = {
      {32, 4003, 1000, 0, ended + "3 bytes of an incomplete word, which are ignored\n"},
      {64, 4004, 1000, 0, ended + "4 bytes of an incomplete 64-bit word, which are ignored\n"},
      {64, 4014, 1002, 0, ended + "6 bytes of an incomplete 64-bit word, which are ignored\n"},
      {64, 4016, 1004, 0, ""},
      {16, 4003, 1000, 2, ended + "1 bytes of an incomplete 16-bit word, which are ignored\n"},
      {16, 4002, 1000, 2, ""},
      {8, 4003, 1000, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.word_bits) + " bits, " + std::to_string(c.bytes) + " bytes");
    std::string bytes;
    for (size_t i = 0; i < c.bytes; ++i) bytes += static_cast<char>((i * 2654435761u) >> 13);
    std::vector<uint32_t> expected(c.words);
    std::memcpy(expected.data(), bytes.data(), c.words * 4);  // little-endian, as the tests run
    for (size_t piece : {size_t{7}, size_t{600}}) {  // odd pieces, then even ones
      StdinFrom input(bytes);
      const std::unique_ptr<WordSource> source =
          parse({"stdin", "--word-bits", std::to_string(c.word_bits)});
      EXPECT_EQ(source->word_bits(), c.word_bits);
      std::vector<uint32_t> words(c.words + piece);
      size_t at = 0;
      testing::internal::CaptureStderr();
      for (size_t got = piece; got == piece; at += got) {
        got = source->fill(words.data() + at, piece);
        if (piece % 2 == 0 && c.word_bits == 64) {
          EXPECT_EQ(got % 2, 0u);
        }
      }
      EXPECT_EQ(source->fill(words.data(), 2), 0u);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
      words.resize(at);
      EXPECT_EQ(words, expected);
      uint8_t trailing[4];
      ASSERT_EQ(source->trailing_bytes(trailing), c.trailing);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(trailing), c.trailing),
                bytes.substr(c.words * 4, c.trailing));
    }
  }
}

// Standard input as a file holding 1000 words and 3 bytes: whole words, the
// end said once on standard error, and every later fill empty.
TEST(Source, StdinGivesWholeWordsAndThenEnds) {
  std::string bytes;
  for (uint32_t i = 0; i < 1000; ++i)
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>((i * 2654435761u) >> (8 * b));
  bytes += "xyz";
  const std::string path = temp_file(bytes);
  const int saved = dup(STDIN_FILENO);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_EQ(dup2(fd, STDIN_FILENO), STDIN_FILENO);
  close(fd);

  const std::unique_ptr<WordSource> source = parse({"stdin"});
  EXPECT_STREQ(source->describe(), "stdin");
  std::vector<uint32_t> words(1500);
  EXPECT_EQ(source->fill(words.data(), 600), 600u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(source->fill(words.data() + 600, 900), 400u);
  EXPECT_EQ(source->fill(words.data(), 10), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "unit: standard input ended with 3 bytes of an incomplete word, which are ignored\n");
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(words[i], i * 2654435761u) << i;

  dup2(saved, STDIN_FILENO);
  close(saved);
  unlink(path.c_str());
}

}  // namespace
