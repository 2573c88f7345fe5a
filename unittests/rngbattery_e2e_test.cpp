// rngbattery end to end: the outcome and exit status for a defective and a
// good generator, the same results on any number of threads, input that ends
// early or late, Ctrl-C, and refused arguments.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "unittests/run_program.h"

namespace {

// Empty output gives an empty string, so a run that printed nothing fails the comparison instead
// of indexing an empty vector.
std::string last_line(const std::string& text) {
  const std::vector<std::string> lines = split_lines(text);
  return lines.empty() ? "" : lines.back();
}

// Runs a pipeline through /bin/sh -c, for tests that pipe rngstream into rngbattery or stop it
// with timeout.
ProgramRun shell(const std::string& command, const std::string& dir) {
  return run_program({"/bin/sh", "-c", command}, dir);
}

// Inside shell text each program is named by its full path from program_path.
std::string bin(const std::string& name) { return program_path(name); }

// Exit status 1 marks a FAIL. The failure point is 2^24 words of 4 bytes, which is 2^26 bytes or
// 64 MiB, under the --max-words limit of 2^26 words; the regex finds the gap test's line for the
// low1/32 view ending in FAIL.
TEST(Rngbattery, Rb5uFailsAt2To24WordsOnItsLowestBit) {
  TempDir dir;
  const ProgramRun run =
      run_program({"rngbattery", "rb5u", "seed", "1", "1", "--max-words", "2^26"}, dir.path());
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(last_line(run.out), "FAIL at 2^24 words (64 MiB)") << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\n  gap +low1/32 +16-bit symbols .* FAIL\n)")))
      << run.out;
}

TEST(Rngbattery, AGoodGeneratorPassesAndResultsDoNotDependOnThreads) {
  TempDir dir;
  std::string json[2];
  // The same run on 1 and then 2 threads, each writing its own JSON file, with summaries at 2^20
  // and 2^21 words (4 and 8 MiB). The timing values differ from run to run, so they are cut out
  // before the two files are compared.
  for (int threads : {1, 2}) {
    std::string file = dir.file("threads-");
    file += std::to_string(threads);
    file += ".json";
    const ProgramRun run = run_program({"rngbattery", "rb3w", "seed", "1", "1", "--max-words",
                                        "2^21", "--threads", std::to_string(threads), "--json", file},
                                       dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(last_line(run.out), "no FAIL up to 2^21 words (8 MiB)");
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\n2\^20 words \(4 MiB\) .*\n2\^21 words \(8 MiB\) )")))
        << run.out;
    // Everything but the timings.
    json[threads - 1] = std::regex_replace(read_file(file), std::regex(R"("seconds": [0-9.]+)"), "");
  }
  EXPECT_NE(json[0].find("\"outcome\": \"no FAIL up to 2^21 words (8 MiB)\""), std::string::npos);
  EXPECT_NE(json[0].find("\"test\": \"hwd\", \"view\": \"all32\""), std::string::npos);
  EXPECT_EQ(json[0], json[1]);
}

TEST(Rngbattery, InputThatEndsEarlyOrLate) {
  TempDir dir;
  // 1000 words is short of the first summary at 2^20, so the run ends with status 3 and one line
  // on standard error.
  const ProgramRun early =
      shell(bin("rngstream") + " xor seed2 1 2 --count 1000 | " + bin("rngbattery") + " stdin", dir.path());
  EXPECT_EQ(early.exit_code, 3);
  EXPECT_EQ(early.err,
            "rngbattery: input ended after 1000 words, before the first summary at 2^20 words\n");

  // 3000000 words is past 2^21 = 2097152 but short of 2^22, so the last summary is at 2^21 and the
  // run still ends with status 0.
  const ProgramRun late = shell(
      bin("rngstream") + " rb3w seed 1 1 --count 3000000 | " + bin("rngbattery") + " stdin", dir.path());
  EXPECT_EQ(late.exit_code, 0) << late.err;
  const std::vector<std::string> lines = split_lines(late.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "input ended after 3000000 words");
  EXPECT_EQ(lines.back(), "no FAIL up to 2^21 words (8 MiB)");
}

// Ctrl-C ends the run after the last complete summary, which the outcome names.
TEST(Rngbattery, InterruptEndsAfterTheLastCompleteSummary) {
  TempDir dir;
  // timeout sends SIGINT after 2 seconds and, with --preserve-status, exits with rngbattery's own
  // status, so 0 here is the interrupted run's status.
  const ProgramRun run = shell("timeout --preserve-status -s INT 2 " + bin("rngbattery") +
                                   " rb3w seed 1 1 --threads 1",
                               dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = split_lines(run.out);
  ASSERT_GE(lines.size(), 4u) << run.out;
  // The last summary line (a summary may list anomalous results below it).
  std::smatch last_summary;
  bool found = false;
  // Scans back from the line before the last two (the interrupted line and the outcome); the i-- >
  // 0 test stops at 0 without the unsigned index wrapping. At least 4 lines leave index 1 or
  // higher to start from.
  for (size_t i = lines.size() - 2; i-- > 0 && !found;)
    found = std::regex_search(lines[i], last_summary, std::regex(R"(^(2\^\d+ words \(\d+ [MG]iB\)) )"));
  ASSERT_TRUE(found) << run.out;
  EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(R"(interrupted after \d+ words)")));
  EXPECT_EQ(lines.back(), "no FAIL up to " + last_summary[1].str());
}

// Text without its timings and without its first line, which names the source.
std::string summaries(const std::string& out) {
  // Dropping the first line removes the source's name, which differs between stdin and plugin. If
  // there is no newline, npos + 1 wraps to 0 and the whole text is kept.
  static const std::regex seconds(R"(  [0-9.]+ s  )");
  return std::regex_replace(out.substr(out.find('\n') + 1), seconds, "  ");
}

// One 64-bit stream, read as 64-bit words from standard input and drawn
// from the plugin: the same summaries.
TEST(Rngbattery, A64BitStreamGivesTheSameSummariesFromStdinAndFromThePlugin) {
  TempDir dir;
  const std::string lib = std::string(SUITE_PLUGIN_DIR) + "/librng_splitmix64.so";
  // 2097152 words, more than the 2^20 the battery is asked for, so input does not end before that
  // summary.
  const ProgramRun piped = shell(bin("rngstream") + " plugin " + lib + " 9 --count 2097152 | " +
                                     bin("rngbattery") + " stdin --word-bits 64 --max-words 2^20",
                                 dir.path());
  const ProgramRun drawn =
      run_program({"rngbattery", "plugin", lib, "9", "--max-words", "2^20"}, dir.path());
  EXPECT_EQ(piped.exit_code, drawn.exit_code) << piped.err;
  EXPECT_EQ(piped.err, "");
  // rfind at position 0 checks only for a prefix.
  EXPECT_EQ(piped.out.rfind("rngbattery: stdin --word-bits 64; ", 0), 0u) << piped.out;
  EXPECT_EQ(summaries(piped.out), summaries(drawn.out));
  EXPECT_NE(summaries(piped.out).find("2^20 words"), std::string::npos) << piped.out;
}

TEST(Rngbattery, RefusesBadArguments) {
  TempDir dir;
  // Every refusal, whether from an option or from the source (an unknown family, a missing
  // library, a width that is absent, unsupported or given to a family, or a plugin of 12 bits),
  // gives status 2, nothing on standard output and one line on standard error.
  const std::vector<std::vector<std::string>> cases = {
      {"rngbattery"},
      {"rngbattery", "rb3w", "seed", "1", "1", "--frobnicate"},
      {"rngbattery", "rb3w", "seed", "1", "1", "--max-words", "2^19"},
      {"rngbattery", "rb3w", "seed", "1", "1", "--max-words", "lots"},
      {"rngbattery", "rb3w", "seed", "1", "1", "--threads", "0"},
      {"rngbattery", "rb3w", "seed", "1", "1", "--json"},
      {"rngbattery", "nosuchfamily", "seed", "1"},
      {"rngbattery", "plugin", "/nonexistent/lib.so"},
      {"rngbattery", "stdin", "--word-bits", "12"},
      {"rngbattery", "stdin", "--word-bits"},
      {"rngbattery", "rb3w", "seed", "1", "1", "--word-bits", "64"},
      {"rngbattery", "plugin", std::string(SUITE_PLUGIN_DIR) + "/librng_test_v2_bits12.so"},
  };
  for (const auto& argv : cases) {
    const ProgramRun run = run_program(argv, dir.path());
    EXPECT_EQ(run.exit_code, 2) << argv.size();
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("rngbattery: ", 0), 0u) << run.err;
  }
}

}  // namespace
