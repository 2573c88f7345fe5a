// How the runner reads a battery's --json file: the JSON reader takes what
// rngbattery writes whole (lengths to 2^62 words and p-values to 1e-300
// exactly) and refuses what is not JSON; a battery counts as run to its end
// only when it stopped at a FAIL or reached its length.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/suite/battery_result.h"
#include "tools/suite/json.h"

namespace {

using suite::json::Value;

TEST(BatteryResult, JsonReadsABatteryFileAndWritesItBack) {
  const std::string text = R"({
  "source": "plugin /x/lib\"q\".so 7",
  "summaries": [
    {"words": 4611686018427387904, "seconds": 0.284, "fail": true, "results": [
      {"test": "gap", "view": "low1", "params": "16-bit symbols", "statistic": 17815.8, "p": 0, "grade": "FAIL"},
      {"test": "rank", "view": "all32", "params": "32x32", "statistic": -1.5e-3, "p": 1e-300, "grade": "normal"}
    ]}
  ],
  "outcome": "FAIL at 2^62 words"
})";
  Value v;
  std::string error;
  ASSERT_TRUE(suite::json::parse(text, v, error)) << error;
  EXPECT_EQ(v.string_of("source"), "plugin /x/lib\"q\".so 7");
  const Value& summary = v.find("summaries")->items.at(0);
  EXPECT_EQ(summary.find("words")->whole(), uint64_t{1} << 62);
  EXPECT_TRUE(summary.boolean_of("fail"));
  const Value& rank = summary.find("results")->items.at(1);
  EXPECT_EQ(rank.find("p")->text, "1e-300");
  EXPECT_EQ(rank.number_of("p", 1), 1e-300);
  EXPECT_EQ(rank.number_of("statistic", 0), -1.5e-3);
  // Written back compact, it reads back to the same text: nothing lost.
  std::string once, twice;
  suite::json::write(once, v);
  Value again;
  ASSERT_TRUE(suite::json::parse(once, again, error)) << error;
  suite::json::write(twice, again);
  EXPECT_EQ(once, twice);
  EXPECT_NE(once.find("\"words\":4611686018427387904,\"seconds\":0.284"), std::string::npos) << once;
  // Escapes: UTF-8 out of \u, surrogate pairs joined; control characters go back escaped.
  ASSERT_TRUE(suite::json::parse(R"(["\u00e9\ud83d\ude00\n\t\/"])", again, error)) << error;
  EXPECT_EQ(again.items.at(0).text, "\xc3\xa9\xf0\x9f\x98\x80\n\t/");
  EXPECT_EQ(suite::json::quote("a\"\\\n\x01"), R"("a\"\\\u000a\u0001")");
}

TEST(BatteryResult, JsonRefusesWhatIsNotJson) {
  const char* const cases[] = {
      "", "{", "{\"a\":}", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "{a:1}", "\"\\x\"", "\"a\nb\"",
      "01", "1.", "-", "1e", "+1", "tru", "nul", "[1] 2", "\"\\ud800\"", "\"\\udc00x\"",
      "\"\\ud800\\u0041\"", "\"\\u12G4\"", "\"abc", "[\"a\"",
  };
  for (const char* text : cases) {
    Value v;
    std::string error;
    EXPECT_FALSE(suite::json::parse(text, v, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // Nesting: 64 levels are read, deeper input is refused, not recursed into.
  Value v;
  std::string error;
  EXPECT_TRUE(suite::json::parse(std::string(64, '[') + std::string(64, ']'), v, error)) << error;
  EXPECT_FALSE(suite::json::parse(std::string(100000, '['), v, error));
}

// A run that Ctrl-C or a polite kill ended writes its outcome too ("no
// FAIL up to" its last summary) and exits 0: it is not a battery that ran
// to its length.
TEST(BatteryResult, FinishedOnlyAtAFailOrAtItsLength) {
  auto summary = [](int log2, bool fail) {
    return "{\"words\": " + std::to_string(uint64_t{1} << log2) + ", \"fail\": " +
           (fail ? "true" : "false") + ", \"results\": []}";
  };
  const struct {
    std::string summaries, outcome;
    bool finished;
  } cases[] = {
      {summary(20, false) + "," + summary(21, false), "no FAIL up to 2^21 words (8 MiB)", false},
      {summary(20, false) + "," + summary(22, false), "no FAIL up to 2^22 words (16 MiB)", true},
      {summary(20, false) + "," + summary(21, true), "FAIL at 2^21 words (8 MiB)", true},
      {summary(20, false) + "," + summary(22, false), "running", false},
      {"", "no FAIL up to 2^22 words (16 MiB)", false},
  };
  char path[] = "/tmp/battery-result-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const auto& c : cases) {
    const std::string text = "{\"summaries\": [" + c.summaries + "], \"outcome\": \"" + c.outcome + "\"}";
    std::FILE* f = std::fopen(path, "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    suite::BatteryResult result;
    std::string error;
    ASSERT_TRUE(suite::read_battery_result(path, result, error)) << error;
    EXPECT_EQ(suite::battery_finished(result, uint64_t{1} << 22), c.finished) << c.outcome;
  }
  unlink(path);
}

}  // namespace
