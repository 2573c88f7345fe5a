// rngsuite's rows end to end: the battery column and the verdict from
// battery files and result files made by hand, the page in a browser, a
// user's source run as a row beside two families, a battery job cut short,
// and the output paths every tool checks before its work.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools/suite/battery_result.h"
#include "tools/suite/json.h"
#include "tools/suite/job.h"
#include "tools/suite/plan.h"
#include "unittests/run_program.h"

namespace {

ProgramRun rngsuite(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {"rngsuite"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, dir, -1);
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

suite::json::Value parse_json(const std::string& text) {
  suite::json::Value value;
  std::string error;
  EXPECT_TRUE(suite::json::parse(text, value, error)) << error;
  return value;
}

// A battery's JSON file as rngbattery writes it: summaries of "test view p
// grade" results, four to a summary.
std::string battery_file(const std::vector<std::pair<int, std::vector<std::string>>>& summaries,
                         const std::string& outcome) {
  std::string text = "{\n  \"source\": \"fixture\",\n  \"summaries\": [";
  for (size_t s = 0; s < summaries.size(); ++s) {
    std::vector<std::string> results = summaries[s].second;
    while (results.size() < 4) results.push_back("weight all32 0.5 normal");
    bool fail = false;
    std::string items;
    for (size_t i = 0; i < results.size(); ++i) {
      char test[32], view[32], p[32], grade[32];
      std::sscanf(results[i].c_str(), "%31s %31s %31s %31[^\n]", test, view, p, grade);
      fail = fail || std::string(grade) == "FAIL";
      items += std::string(i ? "," : "") + "\n      {\"test\": \"" + test + "\", \"view\": \"" + view +
               "\", \"params\": \"x\", \"statistic\": 1.5, \"p\": " + p + ", \"grade\": \"" + grade + "\"}";
    }
    text += std::string(s ? "," : "") + "\n    {\"words\": " +
            std::to_string(uint64_t{1} << summaries[s].first) + ", \"seconds\": 0.25, \"fail\": " +
            (fail ? "true" : "false") + ", \"results\": [" + items + "\n    ]}";
  }
  return text + "\n  ],\n  \"outcome\": \"" + outcome + "\"\n}\n";
}

std::string chi_lines(const std::vector<const char*>& statistics, bool seeded) {
  std::string text;
  int k = 0;
  for (const char* statistic : statistics) {
    char line[128];
    std::snprintf(line, sizeof line, " k=%6d ChiSq= %s\t\t%s\t 1.250 sec\n", k, statistic,
                  seeded ? (std::to_string(100 + k) + "," + std::to_string(7 * k + 1) + ",0,0").c_str()
                         : "0,0,0,0");
    text += line;
    ++k;
  }
  return text;
}

// A run directory by hand: five rows whose cells and verdicts are known.
//   xor   chi7 normal, battery FAIL at 2^21 (two results)  -> FAIL (battery)
//   mt    chi7 FAIL, battery passes                        -> FAIL (ChiTest7)
//   Rb5u  battery passes with one result of p = 5e-4: one in a thousand of a
//         good generator's results, not an unusual summary  -> normal
//   Rb3w  battery still running at 2^20                    -> normal so far
//   mine  a source: chi7 (seed words all zero), battery very suspicious
void make_fixture_run(const std::string& run) {
  for (const char* d : {"", "/jobs", "/jobs/a", "/jobs/b", "/jobs/c", "/jobs/d", "/jobs/e", "/jobs/f",
                        "/jobs/g", "/jobs/h"})
    ASSERT_EQ(mkdir((run + d).c_str(), 0777), 0);
  const std::string battery = "--max-words 2^22 --threads 1\t1\t5.0\t";
  write_file(run + "/plan.txt",
             "# size quick\n"
             "001\tchi7-xor\t-\t3\t2.0\tjobs/a\n"
             "002\trngbattery\t" + battery + "jobs/b\txor\txor seed2 1 1\n"
             "003\tchi7-mt\t-\t3\t2.0\tjobs/c\n"
             "004\trngbattery\t" + battery + "jobs/d\tmt\tmt seed 1\n"
             "005\trngtest\tchi7 --trials 3\t3\t2.0\tjobs/e\tmine\txor seed2 1 2\n"
             "006\trngbattery\t" + battery + "jobs/f\tmine\txor seed2 1 1\n"
             "007\trngbattery\t" + battery + "jobs/g\tRb5u\trb5u seed 1 1\n"
             "008\trngbattery\t" + battery + "jobs/h\tRb3w\trb3w seed 1 1\n");
  write_file(run + "/jobs/a/ChiTest7-xor.txt", chi_lines({"250.125000", "262.750000", "241.500000"}, true));
  write_file(run + "/jobs/c/ChiTest7-mt.txt", chi_lines({"600.000000", "610.000000", "590.000000"}, true));
  write_file(run + "/jobs/e/ChiTest7-mine.txt", chi_lines({"250.125000", "262.750000", "241.500000"}, false));
  write_file(run + "/jobs/b/battery.json",
             battery_file({{20, {}}, {21, {"gap low1 0 FAIL", "rank all32 1e-20 FAIL"}}},
                          "FAIL at 2^21 words (8 MiB)"));
  write_file(run + "/jobs/d/battery.json",
             battery_file({{20, {}}, {21, {}}, {22, {}}}, "no FAIL up to 2^22 words (16 MiB)"));
  write_file(run + "/jobs/f/battery.json",
             battery_file({{20, {}}, {21, {}}, {22, {"serial low2 1e-9 very suspicious"}}},
                          "no FAIL up to 2^22 words (16 MiB)"));
  write_file(run + "/jobs/g/battery.json",
             battery_file({{20, {}}, {21, {}}, {22, {"gap all32 5e-4 unusual"}}},
                          "no FAIL up to 2^22 words (16 MiB)"));
  write_file(run + "/jobs/h/battery.json", battery_file({{20, {}}}, "running"));
}

TEST(RngsuiteRowsE2E, EachRowsVerdictIsItsWorstCell) {
  TempDir dir;
  make_fixture_run(dir.file("run"));
  const ProgramRun report = rngsuite({"report", "run", "--json", "board.json"}, dir.path());
  ASSERT_EQ(report.exit_code, 0) << report.err;
  const std::vector<std::string> lines = split_lines(report.out);
  ASSERT_GE(lines.size(), 6u) << report.out;
  // Only the rows in the plan, families first in their order, each with its
  // battery cell and its verdict.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"xor", {"normal 3", "FAIL 2^21 gap low1 +1", "FAIL (battery)"}},
      {"mt", {"FAIL 3", "no FAIL to 2^22", "FAIL (ChiTest7)"}},
      {"Rb5u", {"no FAIL to 2^22", "normal"}},
      {"Rb3w", {"no FAIL to 2^20 so far", "normal so far"}},
      {"mine", {"normal 3", "no FAIL to 2^22, very suspicious serial low2", "very suspicious (battery)"}},
  };
  EXPECT_NE(lines[0].find("ChiTest7"), std::string::npos);
  EXPECT_EQ(lines[0].find("ChiTest6"), std::string::npos) << "a column no row has";
  for (size_t r = 0; r < expected.size(); ++r) {
    const std::string& line = lines[r + 1];
    EXPECT_EQ(line.substr(0, line.find(' ')), expected[r].first) << report.out;
    size_t at = 0;
    for (const std::string& cell : expected[r].second) {
      at = line.find(cell, at);
      EXPECT_NE(at, std::string::npos) << "'" << cell << "' in: " << line;
    }
  }
  EXPECT_TRUE(lines[6].empty()) << "a sixth row: " << lines[6];
  // A source's trials carry no seed words: no warning that they repeat.
  EXPECT_EQ(report.out.find("warning"), std::string::npos) << report.out;

  // The JSON: every row's verdict with the cell that decided it, and each
  // battery's own file whole.
  const suite::json::Value board = parse_json(read_file(dir.file("board.json")));
  std::map<std::string, std::string> verdicts;
  for (const suite::json::Value& row : board.find("rows")->items)
    verdicts[row.string_of("row")] = row.string_of("verdict") + " " + row.string_of("decided_by") +
                                     (row.boolean_of("complete") ? "" : " so far");
  EXPECT_EQ(verdicts, (std::map<std::string, std::string>{{"xor", "FAIL battery"},
                                                          {"mt", "FAIL ChiTest7"},
                                                          {"Rb5u", "normal battery"},
                                                          {"Rb3w", "normal battery so far"},
                                                          {"mine", "very suspicious battery"}}));
  const std::vector<suite::json::Value>& batteries = board.find("batteries")->items;
  ASSERT_EQ(batteries.size(), 5u);
  const std::map<std::string, std::string> job_dirs = {
      {"002", "b"}, {"004", "d"}, {"006", "f"}, {"007", "g"}, {"008", "h"}};
  for (const suite::json::Value& b : batteries) {
    std::string carried, file;
    suite::json::write(carried, *b.find("battery"));
    suite::json::write(file, parse_json(read_file(dir.file("run/jobs/" + job_dirs.at(b.string_of("job")) +
                                                           "/battery.json"))));
    EXPECT_EQ(carried, file) << b.string_of("row");
  }
}

// The page in a real browser: the battery and verdict columns coloured like
// the other cells, the battery cell linking to its summaries.
TEST(RngsuiteRowsE2E, ScoreboardPageRendersInChromium) {
  if (chromium_path().empty())
    GTEST_SKIP() << "chromium is not installed at /usr/bin/chromium; .ci/run installs it";
  TempDir dir;
  make_fixture_run(dir.file("run"));
  const std::string page = dir.file("board.html");
  ASSERT_EQ(rngsuite({"report", "run", "--html", page}, dir.path()).exit_code, 0);
  const ProgramRun dom = run_chromium(dir.path(), "--dump-dom", "file://" + page);
  ASSERT_EQ(dom.exit_code, 0) << dom.err;
  const std::string table = dom.out.substr(0, dom.out.find("</table>"));
  EXPECT_EQ(count_of(table, "<tr>"), 6u) << "a header and the plan's five rows";
  EXPECT_NE(table.find("<th>battery</th><th>verdict</th>"), std::string::npos) << table;
  EXPECT_NE(table.find("<td class=\"v-FAIL\"><a class=\"v-FAIL\" href=\"#battery0\">FAIL 2^21 gap low1 +1</a></td>"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("<td class=\"v-FAIL verdict\">FAIL (battery)</td>"), std::string::npos) << table;
  EXPECT_NE(table.find("<td class=\"v-very verdict\">very suspicious (battery)</td>"), std::string::npos);
  // Each battery's summaries, one table row a length, the failing results named.
  const size_t section = dom.out.find("<section id=\"battery0\">");
  ASSERT_NE(section, std::string::npos);
  const std::string summaries = dom.out.substr(section, dom.out.find("</section>", section) - section);
  EXPECT_EQ(count_of(summaries, "<tr>"), 3u) << summaries;  // a header, 2^20, 2^21
  EXPECT_NE(summaries.find("gap low1 x, p = &lt;1e-300, FAIL"), std::string::npos) << summaries;
  EXPECT_EQ(count_of(dom.out, "<section id=\"battery"), 5u);

  EXPECT_TRUE(page_renders(dir.path(), page)) << "the rendered page looks blank";
}

// The battery's cell of a row, checked against its own JSON file: a FAIL
// names the length of the first failing summary and a test and view graded
// FAIL there.
void expect_cell_from_battery_file(const std::string& cell, const std::string& json_path) {
  suite::BatteryResult result;
  std::string error;
  ASSERT_TRUE(suite::read_battery_result(json_path, result, error)) << error;
  const suite::BatteryResult::Summary* failure = suite::first_failure(result);
  ASSERT_NE(failure, nullptr) << cell;
  const std::string head = "FAIL " + suite::length_text(failure->words) + " ";
  ASSERT_EQ(cell.compare(0, head.size(), head), 0) << cell;
  bool named = false;
  for (const suite::BatteryResult::Result& r : failure->results)
    named = named || (r.grade == "FAIL" && cell.compare(head.size(), r.test.size() + 1 + r.view.size(),
                                                        r.test + " " + r.view) == 0);
  EXPECT_TRUE(named) << cell;
}

// Two families and a source of the user's in one run: each row its tests and
// its battery, the source's jobs each on a seeding of its own.
TEST(RngsuiteRowsE2E, SourceRowBesideFamiliesWithTheirBatteries) {
  TempDir dir;
  const ProgramRun run = rngsuite({"run", "--size", "quick", "--families", "rb5u,rb3w", "--tests",
                                   "chi8,battery", "--source", "x=xor seed2 1 1", "--dir", "r"},
                                  dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  suite::Plan plan;
  std::string error;
  ASSERT_TRUE(suite::read_plan(dir.file("r"), plan, error)) << error;
  std::map<std::string, std::vector<std::string>> source_of;  // "row test" -> its source
  for (const suite::Job& job : plan.jobs)
    if (job.tool()) source_of[job.row + " " + suite::test_name(job.test)] = job.source;
  EXPECT_EQ(source_of, (std::map<std::string, std::vector<std::string>>{
                           {"Rb5u battery", {"rb5u", "seed", "1", "1"}},
                           {"Rb3w battery", {"rb3w", "seed", "1", "1"}},
                           {"x battery", {"xor", "seed2", "1", "1"}},  // the source as given
                           {"x chi8", {"xor", "seed2", "1", "2"}}}));  // its first other seeding

  ASSERT_EQ(rngsuite({"report", "r", "--json", "board.json"}, dir.path()).exit_code, 0);
  const suite::json::Value board = parse_json(read_file(dir.file("board.json")));
  std::vector<std::string> rows;
  std::map<std::string, std::string> battery_cell, verdict;
  for (const suite::json::Value& row : board.find("rows")->items) {
    rows.push_back(row.string_of("row"));
    battery_cell[rows.back()] = row.find("cells")->string_of("battery");
    verdict[rows.back()] = row.string_of("verdict");
    EXPECT_TRUE(row.boolean_of("complete")) << rows.back();
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"Rb5u", "Rb3w", "x"}));
  // Rb5u and xorshift128 FAIL the battery within 2^26 words, Rb3w does not.
  expect_cell_from_battery_file(battery_cell["Rb5u"], dir.file("r/jobs/002-battery-rb5u/battery.json"));
  expect_cell_from_battery_file(battery_cell["x"], dir.file("r/jobs/005-battery-x/battery.json"));
  EXPECT_EQ(battery_cell["Rb3w"].rfind("no FAIL to 2^26", 0), 0u) << battery_cell["Rb3w"];
  EXPECT_EQ(verdict["Rb5u"], "FAIL");
  EXPECT_EQ(verdict["x"], "FAIL");
  EXPECT_NE(verdict["Rb3w"], "FAIL");
  // The source's trials merged under its name, as rngreport reads them.
  const ProgramRun report = run_program({"rngreport", "r/merged/ChiTest8-x.txt"}, dir.path(), -1);
  ASSERT_EQ(report.exit_code, 0) << report.err;
  char file[64], kind[32], tag[32];
  int trials = 0;
  ASSERT_GE(split_lines(report.out).size(), 2u) << report.out;
  ASSERT_EQ(std::sscanf(split_lines(report.out)[1].c_str(), "%63s %31s %31s %d", file, kind, tag, &trials), 4);
  EXPECT_EQ(std::string(file) + " " + kind + " " + tag + " " + std::to_string(trials), "ChiTest8-x.txt ChiTest8 x 3");
}

// rngbattery cannot continue a stream: a battery job cut short starts over,
// the summaries it had finished kept beside it, and the fresh run gives the
// same summaries again (the source is seeded).
TEST(RngsuiteRowsE2E, BatteryJobCutShortStartsOverKeepingItsSummariesAside) {
  TempDir dir;
  const std::string run = dir.file("run");
  ASSERT_EQ(mkdir(run.c_str(), 0777), 0);
  write_file(run + "/plan.txt", "001\trngbattery\t--max-words 2^26 --threads 1\t1\t5.0\tjobs/b\tRb3w\trb3w seed 1 1\n");
  const pid_t pid = start_program({"rngsuite", "run-job", "run", "001"}, dir.path(), "", dir.file("out.txt"));
  const std::string json = run + "/jobs/b/battery.json";
  suite::BatteryResult cut;
  std::string error;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!suite::read_battery_result(json, cut, error) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(suite::read_battery_result(json, cut, error)) << error;
  ASSERT_FALSE(suite::battery_finished(cut, uint64_t{1} << 26)) << "the battery ended before the kill";

  const ProgramRun again = rngsuite({"run-job", "run", "001"}, dir.path());
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.err.find("was cut short"), std::string::npos) << again.err;
  suite::BatteryResult kept, fresh;
  ASSERT_TRUE(suite::read_battery_result(run + "/jobs/b.aside1/battery.json", kept, error)) << error;
  ASSERT_TRUE(suite::read_battery_result(json, fresh, error)) << error;
  EXPECT_TRUE(suite::battery_finished(fresh, uint64_t{1} << 26));
  ASSERT_GE(kept.summaries.size(), 1u);
  ASSERT_GT(fresh.summaries.size(), kept.summaries.size());
  for (size_t s = 0; s < kept.summaries.size(); ++s) {
    std::string a, b;
    suite::json::write(a, *kept.document.find("summaries")->items[s].find("results"));
    suite::json::write(b, *fresh.document.find("summaries")->items[s].find("results"));
    EXPECT_EQ(a, b) << "summary " << s;
  }
  suite::Plan plan;
  ASSERT_TRUE(suite::read_plan(run, plan, error)) << error;
  EXPECT_EQ(suite::trials_done(run, plan.jobs[0]), 1);
  EXPECT_EQ(suite::read_record(run, plan.jobs[0]).state, suite::JobState::done);
}

std::string plugin(const char* name) { return std::string(SUITE_PLUGIN_DIR) + "/librng_" + name + ".so"; }

// A 64-bit generator as a row: the suite's tests read its words in halves,
// as asked, and the battery reads them whole.
TEST(RngsuiteRowsE2E, A64BitSourceRowSplitsItsWordsForTheTestsWhenAsked) {
  TempDir dir;
  const ProgramRun run = rngsuite({"run", "--families", "none", "--tests", "chi7,battery", "--source",
                                   "w=plugin " + plugin("splitmix64") + " 3 --split64", "--dir", "r"},
                                  dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  suite::Plan plan;
  std::string error;
  ASSERT_TRUE(suite::read_plan(dir.file("r"), plan, error)) << error;
  ASSERT_EQ(plan.jobs.size(), 2u);
  for (const suite::Job& job : plan.jobs) {
    const bool split = std::count(job.arguments.begin(), job.arguments.end(), "--split64") == 1;
    EXPECT_EQ(split, job.program == suite::RNGTEST) << job.id;
    EXPECT_EQ(std::count(job.source.begin(), job.source.end(), "--split64"), 0) << job.id;
  }
  std::string row;
  for (const std::string& line : split_lines(run.out))
    if (line.rfind("w ", 0) == 0) row = line;
  EXPECT_NE(row.find("normal 3"), std::string::npos) << run.out;
  EXPECT_NE(row.find("no FAIL to 2^26"), std::string::npos) << run.out;
}

// A command line rngsuite cannot run is refused with one line saying why and
// status 2, before anything is planned or written.
TEST(RngsuiteRowsE2E, RefusesWhatItCannotRun) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"run", "--source", "pcg32"}, "--source 'pcg32' is not NAME="},
      {{"run", "--source", "xor=xor seed2 1 1"}, "source name 'xor' is a family's"},
      {{"run", "--source", "a b=xor seed2 1 1"}, "source name 'a b' must have"},
      {{"run", "--source", "a=stdin"}, "standard input cannot be seeded"},
      {{"run", "--source", "a=xor none"}, "need seed words"},
      {{"run", "--source", "a=xor seed2 1 1", "--source", "A=mt seed 1"}, "two sources are named 'A'"},
      {{"run", "--tests", "chi7,nope"}, "unknown test 'nope'"},
      {{"run", "--families", "none", "--tests", "chi7"}, "the selection leaves no job to run"},
      {{"run", "--families", "none", "--tests", "chi8", "--source", "a=plugin /no/such/lib.so 1"},
       "rngsuite: a: "},
      {{"run", "--families", "none", "--tests", "chi8", "--source", "a=nofamily seed 1"}, "rngsuite: a: "},
      {{"run", "--families", "none", "--tests", "chi8", "--source", "w=plugin " + plugin("splitmix64") + " 1"},
       "rngsuite: w: the suite's tests read 32-bit words and this source's are 64 bits: add --split64"},
      {{"run", "--families", "none", "--tests", "chi8", "--source", "h=plugin " + plugin("lcg16") + " 1 --split64"},
       "this source's are 16 bits (--split64 splits 64-bit words only)"},
      {{"run", "--wait"}, "--wait and --sbatch go with --engine slurm"},
      {{"run", "--jobs", "0"}, "--jobs '0' is not a number"},
      {{"report"}, "report takes DIR"},
      {{"battery", "--seeds", "2"}, "needs a SOURCE and --seeds K"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = rngsuite(c.args, dir.path());
    EXPECT_EQ(run.exit_code, 2) << c.says;
    EXPECT_NE(split_lines(run.err).at(0).find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  EXPECT_FALSE(file_exists(dir.file("runs"))) << "a refused run made its directory";
}

// Every output path a tool is given is tried before its work starts: one
// line and status 2, not a complaint at every summary after hours.
TEST(RngsuiteRowsE2E, OutputPathsAreCheckedBeforeAnyWork) {
  TempDir dir;
  write_file(dir.file("plain"), "a file, not a directory\n");
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0777), 0);
  const std::string nowhere = dir.file("plain/x.out");  // below a file: no directory
  const struct {
    std::vector<std::string> argv;
    std::string says;
  } cases[] = {
      {{"rngbattery", "rb3w", "seed", "1", "1", "--json", nowhere}, "rngbattery: --json " + nowhere + ": cannot write: "},
      {{"rngbattery", "rb3w", "seed", "1", "1", "--json", dir.file("folder")}, "rngbattery: --json "},
      {{"rngreport", "--html", nowhere, dir.path()}, "rngreport: --html " + nowhere + ": cannot write: "},
      {{"rngsuite", "report", "run", "--html", nowhere}, "rngsuite: --html " + nowhere + ": cannot write: "},
      {{"rngsuite", "report", "run", "--json", nowhere}, "rngsuite: --json " + nowhere + ": cannot write: "},
      {{"rngsuite", "run", "--families", "xor", "--tests", "chi8", "--dir", nowhere}, "rngsuite: cannot create " + nowhere},
      {{"rngsuite", "battery", "xor", "seed2", "1", "1", "--seeds", "2", "--dir", nowhere},
       "rngsuite: cannot create " + nowhere},
  };
  for (const auto& c : cases) {
    const ProgramRun run = run_program(c.argv, dir.path(), -1);
    EXPECT_EQ(run.exit_code, 2) << c.says << run.err;
    EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << run.err;
    EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  EXPECT_EQ(read_file(dir.file("plain")), "a file, not a directory\n");
}

}  // namespace
