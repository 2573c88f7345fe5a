/*
 * Runs rngstream as a separate program and checks what it writes, its exit status and its one-line
 * errors. Each test builds argument words and runs them either through stream() in a temporary
 * directory or through /bin/sh when it needs a pipe. It then compares standard output with the
 * expected words. Those come from a fixed table of three words per source, from words computed in
 * process by the generators' own array seeding, or from the bytes of the tests' own SplitMix64.
 * Status 0 means the words were written, 2 a refused command line, and 3 input that ended before
 * the words asked for.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generators/mt19937.h"
#include "generators/rb5u.h"
#include "harness/reseed.h"
#include "generators/sfmt.h"
#include "unittests/run_program.h"
#include "unittests/splitmix.h"

namespace {

// One source's arguments and the three words --hex must print first, eight hex digits and a
// newline each.
struct StreamVector {
  std::vector<std::string> args;
  std::string hex;  // the words expected first, one a line
};

// Some rows share their words: mt none and mt seed 5489, xor seed2 0 0 and seed4 0 0 0 0, and
// sfsse2 with sfmt for the same seed or key. Seeds are read in decimal or with a 0x or 0X prefix.
const StreamVector vectors[] = {
    {{"xor", "none"}, "dca345ea\n1b5116e6\n951049aa\n"},
    {{"xor", "seed2", "1", "1"}, "d77da142\nbe3bf7e7\n9351cfdb\n"},
    {{"xor", "seed2", "0", "0"}, "827bc4c6\n3b413e09\n05e43900\n"},
    {{"xor", "seed2-fold", "0x1", "0X1"}, "86fb0086\n05465086\n3c2af7f3\n"},
    {{"xor", "seed4", "1", "1", "1", "1"}, "732d71f8\n293f10b4\n00f93dd4\n"},
    {{"xor", "seed4", "0", "0", "0", "0"}, "827bc4c6\n3b413e09\n05e43900\n"},
    {{"mt", "none"}, "d091bb5c\n22ae9ef6\ne7e1faee\n"},
    {{"mt", "seed", "5489"}, "d091bb5c\n22ae9ef6\ne7e1faee\n"},
    {{"mt", "array", "1", "2", "3", "4"}, "adca257a\n3cf9b18f\n13f22eaa\n"},
    {{"sfmt", "seed", "1234"}, "cd0d0032\n5d47f5d7\n5a0afbf6\n"},
    {{"sfmt", "array", "0x1234", "0x5678", "0x9abc", "0xdef0"}, "ae16840f\ne79bc649\nd0baa830\n"},
    {{"sfmt", "array"}, "fda1cd77\ncd3d4b22\nf66f2e96\n"},
    {{"sfsse2", "seed", "1234"}, "cd0d0032\n5d47f5d7\n5a0afbf6\n"},
    {{"sfsse2", "array", "0x1234", "0x5678", "0x9abc", "0xdef0"}, "ae16840f\ne79bc649\nd0baa830\n"},
    {{"sfsse2", "array"}, "fda1cd77\ncd3d4b22\nf66f2e96\n"},
    {{"rb5u", "seed", "0x12345678", "0x9abcdef0"}, "d822a6ed\nd03a7c04\n3d7f6aca\n"},
    {{"rb5u", "seed", "4294901761", "1"}, "d8e4dca7\nc9bfe18c\n6c73c7a7\n"},
    {{"rb5u", "none"}, "00000000\n00000000\n00000000\n"},
    {{"rb5usse4", "seed", "1", "1"}, "a8b5f407\n618c74bc\n38f8e053\n"},
    {{"rb3w", "seed", "305419896", "0x9ABCDEF0"}, "2b69448b\n6db7eb65\n8f990769\n"},
    {{"rb3w", "none"}, "d7baec03\nd7baec03\nd7baec03\n"},
    {{"rb3wsse4", "seed", "1", "1"}, "ca0cf261\n3112413a\n11680c24\n"},
    // PCG32's published demonstration words (state 42, stream 54).
    {{"plugin", std::string(SUITE_PLUGIN_DIR) + "/librng_pcg32.so", "42"},
     "a15c02b7\n7b47f409\nba1d3330\n"},
    // The test plugin's seed 0 is xorshift128's published start.
    {{"plugin", std::string(SUITE_PLUGIN_DIR) + "/librng_test_xor128.so"},
     "dca345ea\n1b5116e6\n951049aa\n"},
};

// Prepends the program's name; each run gets a fresh temporary directory as its working directory.
ProgramRun stream(std::vector<std::string> args) {
  args.insert(args.begin(), "rngstream");
  TempDir dir;
  return run_program(args, dir.path());
}

TEST(Rngstream, HexMatchesReferenceWords) {
  for (const StreamVector& v : vectors) {
    // The rb5usse4 and rb3wsse4 rows are skipped where the processor cannot run Rb5uSse4; that one
    // check stands for both.
    if (v.args[0].find("sse4") != std::string::npos && !processor_can_run<Rb5uSse4>()) continue;
    std::vector<std::string> args = v.args;
    args.insert(args.end(), {"--count", "3", "--hex"});
    const ProgramRun run = stream(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, v.hex) << args[0] << " " << args[1];
  }
}

// A key of any length, beyond the 624 words of the state too and with zero
// words, reaches the array seeding whole.
TEST(Rngstream, ArrayKeysReachTheSeedingWhole) {
  struct Case {
    const char* family;
    std::vector<uint32_t> key;
    // The reference word at position skip, counted from 0, found by seeding a state in process and
    // drawing skip words first.
    uint32_t (*first_word)(const std::vector<uint32_t>& key, int skip);
  };
  auto mt = [](const std::vector<uint32_t>& key, int skip) {
    MtState s;
    mt_seed_array(s, key.data(), static_cast<int>(key.size()));
    for (int i = 0; i < skip; ++i) mt_next32(s);
    return mt_next32(s);
  };
  auto sfmt = [](const std::vector<uint32_t>& key, int skip) {
    SfmtState s;
    sfmt_seed_array(s, key.data(), static_cast<int>(key.size()));
    // The portable code is the reference for both the sfmt and sfsse2 rows, so sfsse2's output
    // must match it too.
    for (int i = 0; i < skip; ++i) sfmt_portable::sfmt_next32(s);
    return sfmt_portable::sfmt_next32(s);
  };
  std::vector<uint32_t> long_key;
  // 700 words, past the 624 of the state.
  for (uint32_t i = 0; i < 700; ++i) long_key.push_back(i * 2654435769u);
  const Case cases[] = {
      {"mt", long_key, mt},
      {"mt", {0}, mt},
      {"sfmt", long_key, sfmt},
      {"sfmt", {0, 0, 0}, sfmt},
      {"sfsse2", long_key, sfmt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    std::vector<std::string> args = {c.family, "array"};
    for (uint32_t k : c.key) args.push_back(std::to_string(k));
    args.insert(args.end(), {"--count", "3", "--hex"});
    std::string expected;
    // Each word reseeds and discards i words again; for three words that costs little.
    for (int i = 0; i < 3; ++i) {
      char line[16];
      std::snprintf(line, sizeof line, "%08x\n", c.first_word(c.key, i));
      expected += line;
    }
    const ProgramRun run = stream(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, expected);
  }
}

TEST(Rngstream, RawIsLittleEndianHexAndSkipDiscards) {
  const ProgramRun raw = stream({"xor", "seed2", "1", "1", "--count", "1000"});
  const ProgramRun hex = stream({"xor", "seed2", "1", "1", "--count", "1000", "--hex"});
  // 1000 words of 4 bytes each.
  ASSERT_EQ(raw.out.size(), 4000u);
  std::string from_raw;
  for (size_t i = 0; i < raw.out.size(); i += 4) {
    uint32_t w = 0;
    // Byte i + 3 goes in first and ends highest, so byte i is the lowest: little-endian.
    for (int b = 3; b >= 0; --b) w = (w << 8) | static_cast<unsigned char>(raw.out[i + b]);
    char line[16];
    std::snprintf(line, sizeof line, "%08x\n", w);
    from_raw += line;
  }
  EXPECT_EQ(from_raw, hex.out);
  // --hex may stand before the source's words. Each hex line is 9 characters, so skipping 998
  // words leaves the text from 998 * 9 on: the last two lines.
  const ProgramRun skipped = stream({"--hex", "xor", "seed2", "1", "1", "--skip", "998", "--count", "2"});
  EXPECT_EQ(skipped.out, hex.out.substr(998 * 9));
}

// stdin passes raw words through: skipped, counted, shown in hex; input that
// ends before --count words are out is said in one line, status 3.
TEST(Rngstream, StdinPassesWordsThroughAndSaysWhenItEndsEarly) {
  const std::string producer = program_path("rngstream") + " xor seed2 1 1 --count 5 | ";
  // The producer writes 5 words; --skip 1 drops the first and, with no --count, the other 4 go out
  // and the status is 0.
  const ProgramRun endless = run_program(
      {"/bin/sh", "-c", producer + program_path("rngstream") + " stdin --hex --skip 1"}, "/tmp");
  EXPECT_EQ(endless.exit_code, 0);
  EXPECT_EQ(endless.out, "be3bf7e7\n9351cfdb\n16b3c77c\n2cfe0359\n");
  EXPECT_EQ(endless.err, "");
  // Skip 1 plus count 7 asks for 8 words, of which 5 arrive: the same 4 go out, with status 3 and
  // one line.
  const ProgramRun counted = run_program(
      {"/bin/sh", "-c", producer + program_path("rngstream") + " stdin --hex --skip 1 --count 7"},
      "/tmp");
  EXPECT_EQ(counted.exit_code, 3);
  EXPECT_EQ(counted.out, endless.out);
  EXPECT_EQ(counted.err, "rngstream: input ended after 5 of the 8 words asked for\n");
}

TEST(Rngstream, EndlessStreamEndsQuietlyWhenTheReaderCloses) {
  // head closes the pipe after 100000 bytes; with pipefail the bash status is nonzero if rngstream
  // then fails, and its standard error, kept in a file, must be empty.
  const std::string command = "set -o pipefail; " + program_path("rngstream") +
                              " xor none 2>/tmp/rngstream-pipe-err | head -c 100000 >/dev/null";
  EXPECT_EQ(std::system(("bash -c '" + command + "'").c_str()), 0);
  EXPECT_EQ(read_file("/tmp/rngstream-pipe-err"), "");
}

TEST(Rngstream, BadInputGetsOneLineAndStatus2) {
  // Each is refused with status 2, nothing written and one line on standard error: missing or
  // extra words, seed words beyond 32 bits or not numbers, a bare 0x, a missing or bad count,
  // unknown options, zero seed words of rb5u and rb3w, and plugins that are absent or refused.
  const std::vector<std::string> cases[] = {
      {},
      {"xor"},
      {"nosuch", "none"},
      {"xor", "nosuch"},
      {"xor", "seed2", "1"},
      {"xor", "seed2", "1", "2", "3"},
      {"xor", "seed2", "1", "x"},
      {"xor", "seed2", "1", "-1"},
      {"xor", "seed2", "1", "4294967296"},
      {"xor", "seed2", "1", "0x100000000"},
      {"xor", "seed2", "1", "0x"},
      {"xor", "none", "--count"},
      {"xor", "none", "--count", "ten"},
      {"xor", "none", "--bogus"},
      {"mt", "seed"},
      {"mt", "seed", "1", "2"},
      {"mt", "array"},
      {"sfmt", "none"},
      {"sfmt", "seed"},
      {"sfsse2", "seed", "1", "2"},
      // Rb5u and Rb3w would replace a zero seed word from the clock.
      {"rb5u", "seed", "0", "1"},
      {"rb5u", "seed", "1", "0x0"},
      {"rb5usse4", "seed", "0", "0"},
      {"rb3w", "seed", "0", "1"},
      {"rb3wsse4", "seed", "1", "0"},
      {"stdin", "1"},
      {"plugin"},
      {"plugin", "nosuch.so"},
      {"plugin", std::string(SUITE_PLUGIN_DIR) + "/librng_test_bad_version.so"},
      {"plugin", std::string(SUITE_PLUGIN_DIR) + "/librng_test_null_fill.so"},
      {"plugin", std::string(SUITE_PLUGIN_DIR) + "/librng_pcg32.so", "-1"},
  };
  for (const auto& args : cases) {
    const ProgramRun run = stream(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(run.exit_code, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_FALSE(run.err.empty()) << shown;
    EXPECT_EQ(run.err.rfind("rngstream: ", 0), 0u) << shown;
    EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
  }
}

const std::string splitmix64 = std::string(SUITE_PLUGIN_DIR) + "/librng_splitmix64.so";

ProgramRun shell(const std::string& command) {
  return run_program({"/bin/sh", "-c", command}, "/tmp");
}

// The stream is bytes whatever width reads it: the 64-bit plugin's words,
// written raw, are SplitMix64's little-endian (the tests' own SplitMix64),
// and standard input read as words of any width passes the same bytes on.
// The battery's figures from stdin and from a plugin rest on this.
TEST(Rngstream, A64BitPluginsBytesComeThroughStdinOfEveryWidthUnchanged) {
  std::string expected;
  // Each 64-bit word is written lowest byte first, 8000 bytes in all.
  SplitMix64 g{7};
  for (int i = 0; i < 1000; ++i) {
    const uint64_t w = g.next();
    for (int b = 0; b < 8; ++b) expected += static_cast<char>(w >> (8 * b));
  }
  const ProgramRun direct = stream({"plugin", splitmix64, "7", "--count", "1000"});
  EXPECT_EQ(direct.exit_code, 0) << direct.err;
  EXPECT_EQ(direct.out, expected);
  const std::string producer =
      program_path("rngstream") + " plugin " + splitmix64 + " 7 --count 1000 | ";
  for (int bits : {8, 16, 32, 64}) {
    // The count is 8000 bytes over the width in bytes: 8000, 4000, 2000 or 1000 words, so every
    // width passes the whole stream.
    const ProgramRun piped =
        shell(producer + program_path("rngstream") + " stdin --word-bits " + std::to_string(bits) +
              " --count " + std::to_string(8000 / (bits / 8)));
    EXPECT_EQ(piped.exit_code, 0) << bits << piped.err;
    EXPECT_EQ(piped.out, expected) << bits;
  }
}

// --skip, --count and --hex take the source's own words: 16 hex digits a
// 64-bit word, 4 a 16-bit one, 2 a byte.
TEST(Rngstream, SkipCountAndHexTakeTheSourcesOwnWords) {
  // SplitMix64 from state 0: e220a8397b1dcdaf 6e789e6aa1b965f4 06c45d188009454f.
  const std::string first = program_path("rngstream") + " plugin " + splitmix64 + " --count 1 | " +
                            program_path("rngstream") + " stdin --hex ";
  std::string lcg16;
  uint32_t x = 1;
  for (int i = 0; i < 3; ++i) {
    char line[8];
    // A 32-bit linear congruential step from 1, keeping its top 16 bits as four hex digits, gives
    // the words expected from the lcg16 plugin.
    std::snprintf(line, sizeof line, "%04x\n", (x = 1664525u * x + 1013904223u) >> 16);
    lcg16 += line;
  }
  // Seed 0 and no seed give the same words: the third word after --skip 2 equals the third with
  // seed 0. The stdin cases read one 64-bit word's 8 bytes, af cd 1d 7b 39 a8 20 e2: as bytes,
  // --skip 1 --count 3 gives cd, 1d, 7b; as 16-bit words after the first, 7b1d, a839, e220.
  const std::pair<std::string, std::string> cases[] = {
      {program_path("rngstream") + " plugin " + splitmix64 + " 0 --count 3 --hex",
       "e220a8397b1dcdaf\n6e789e6aa1b965f4\n06c45d188009454f\n"},
      {program_path("rngstream") + " plugin " + splitmix64 + " --skip 2 --count 1 --hex",
       "06c45d188009454f\n"},
      {program_path("rngstream") + " plugin " + std::string(SUITE_PLUGIN_DIR) +
           "/librng_lcg16.so 1 --count 3 --hex",
       lcg16},
      {first + "--word-bits 8 --skip 1 --count 3", "cd\n1d\n7b\n"},
      {first + "--word-bits 16 --skip 1", "7b1d\na839\ne220\n"},
      {first + "--word-bits 32", "7b1dcdaf\ne220a839\n"},
  };
  for (const auto& [command, out] : cases) {
    const ProgramRun run = shell(command);
    EXPECT_EQ(run.exit_code, 0) << command << "\n" << run.err;
    EXPECT_EQ(run.out, out) << command;
  }
}

// Standard input that ends inside a word of its width: the whole words go
// out, the bytes of the incomplete one are said and ignored; whole bytes and
// 16-bit words beyond the last whole 32-bit word go out too. Short of
// --count: status 3.
TEST(Rngstream, StdinEndsOnWholeWordsOfItsWidth) {
  // 13 bytes: af cd 1d 7b 39 a8 20 e2 f4 65 b9 a1 6a
  const std::string input = program_path("rngstream") + " plugin " + splitmix64 +
                            " --count 2 | head -c 13 | " + program_path("rngstream") + " stdin ";
  const std::string incomplete = "rngstream: standard input ended with ";
  // A command's tail with the status, output and standard error it must give.
  struct Case {
    std::string args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"--word-bits 64 --hex", 0, "e220a8397b1dcdaf\n",
       incomplete + "5 bytes of an incomplete 64-bit word, which are ignored\n"},
      {"--word-bits 64 --hex --count 2", 3, "e220a8397b1dcdaf\n",
       incomplete + "5 bytes of an incomplete 64-bit word, which are ignored\n"
                    "rngstream: input ended after 1 of the 2 words asked for\n"},
      {"--word-bits 16 --hex --skip 4", 0, "65f4\na1b9\n",
       incomplete + "1 bytes of an incomplete 16-bit word, which are ignored\n"},
      {"--word-bits 8 --hex --skip 10 --count 3", 0, "b9\na1\n6a\n", ""},
      {"--word-bits 8 --skip 11", 0, "\xa1\x6a", ""},
  };
  // The 13 bytes hold one 64-bit word and 5 bytes more, six 16-bit words and 1 byte, or 13 whole
  // bytes; only an incomplete word is reported, so the 8-bit cases write nothing on standard
  // error. With --skip 4 the 16-bit case leaves words 5 and 6, 65f4 and a1b9.
  for (const Case& c : cases) {
    const ProgramRun run = shell(input + c.args);
    EXPECT_EQ(run.exit_code, c.status) << c.args;
    EXPECT_EQ(run.out, c.out) << c.args;
    EXPECT_EQ(run.err, c.err) << c.args;
  }
}

TEST(Rngstream, BadWidthsGetOneLineAndStatus2) {
  // A width that is missing or not allowed, a width given to a family or plugin, and a plugin of
  // 12 bits are each refused with status 2 and one line.
  const std::vector<std::string> cases[] = {
      {"stdin", "--word-bits"},
      {"stdin", "--word-bits", "7"},
      {"xor", "none", "--word-bits", "64"},
      {"plugin", splitmix64, "--word-bits", "64"},
      {"plugin", std::string(SUITE_PLUGIN_DIR) + "/librng_test_v2_bits12.so"},
  };
  for (const auto& args : cases) {
    const ProgramRun run = stream(args);
    EXPECT_EQ(run.exit_code, 2) << args.back();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("rngstream: ", 0), 0u) << run.err;
  }
}

}  // namespace
