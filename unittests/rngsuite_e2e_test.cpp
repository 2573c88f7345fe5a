// rngsuite end to end: plans of a few quick jobs run by the real programs,
// killed and resumed, graded, and watched from a second shell.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "tools/report/parse.h"
#include "tools/suite/battery_result.h"
#include "tools/suite/job.h"
#include "tools/suite/json.h"
#include "tools/suite/plan.h"
#include "unittests/run_program.h"

namespace {

ProgramRun rngsuite(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {"rngsuite"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, dir, -1);
}

pid_t start_rngsuite(const std::vector<std::string>& args, const std::string& dir,
                     const std::string& out_path) {
  std::vector<std::string> argv = {"rngsuite"};
  argv.insert(argv.end(), args.begin(), args.end());
  return start_program(argv, dir, "", out_path);
}

// Every planned job's result file holds exactly its planned trials, whole,
// as rngreport reads them.
void expect_exact_trials(const std::string& run_dir) {
  suite::Plan plan;
  std::string error;
  ASSERT_TRUE(suite::read_plan(run_dir, plan, error)) << error;
  for (const suite::Job& job : plan.jobs) {
    if (job.test == suite::Test::battery) {
      EXPECT_EQ(suite::trials_done(run_dir, job), 1) << job.id;  // ran to its end
      continue;
    }
    const std::string path = suite::job_dir(run_dir, job) + "/" + suite::result_file(job);
    const std::string text = read_file(path);
    ASSERT_FALSE(text.empty()) << path;
    EXPECT_EQ(text.back(), '\n') << path;
    EXPECT_EQ(suite::count_trials(job.test, text).trials, job.trials) << path;
    if (job.test == suite::Test::speed) continue;
    rngreport::Report report;
    rngreport::read_result_text(path, text, true, report);
    int trials = 0;
    for (const rngreport::ResultSet& set : report.sets) trials += static_cast<int>(set.trials.size());
    EXPECT_EQ(trials, job.trials) << path;
    EXPECT_TRUE(report.diagnostics.empty()) << path << ": " << report.diagnostics[0].message;
  }
}

// What `report --json` says of a run's cells.
struct Board {
  // merged file name -> trials and verdict (speed programs have no trials)
  std::map<std::string, std::pair<int, std::string>> results;
  std::map<std::string, double> q;           // merged file name -> rngreport's q
  std::map<std::string, std::string> cells;  // "row test" -> the cell's text
};

Board scoreboard(const std::string& run_dir, const std::string& cwd) {
  const std::string json = run_dir + "/board.json";
  const ProgramRun run = rngsuite({"report", run_dir, "--json", json}, cwd);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  suite::json::Value document;
  std::string error;
  EXPECT_TRUE(suite::json::parse(read_file(cwd + "/" + json), document, error)) << error;
  Board board;
  if (const suite::json::Value* results = document.find("results")) {
    for (const suite::json::Value& r : results->items) {
      if (!r.find("trials")) continue;
      const std::string file = r.string_of("file").substr(r.string_of("file").rfind('/') + 1);
      board.results[file] = {static_cast<int>(r.number_of("trials", -1)), r.string_of("verdict")};
      board.q[file] = r.number_of("q", -1);
    }
  }
  if (const suite::json::Value* rows = document.find("rows"))
    for (const suite::json::Value& row : rows->items)
      for (const auto& [test, cell] : row.find("cells")->members)
        board.cells[row.string_of("row") + " " + test] = cell.text;
  return board;
}

TEST(RngsuiteE2E, ChiSquareJobStopsAtItsTrialsAndContinues) {
  TempDir dir;
  // A plan written by hand, as the plan file's format allows.
  ASSERT_EQ(mkdir(dir.file("run").c_str(), 0777), 0);
  write_file(dir.file("run/plan.txt"), "# size quick\n001\tchi8-xor\t-\t2\t2.0\tjobs/one\n");
  ProgramRun run = rngsuite({"run-job", "run", "001"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string file = dir.file("run/jobs/one/ChiTest8-xor.txt");
  std::string text = read_file(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.back(), '\n');
  // Asking for more continues the file with only the missing trials.
  write_file(dir.file("run/plan.txt"), "# size quick\n001\tchi8-xor\t-\t3\t2.0\tjobs/one\n");
  run = rngsuite({"run-job", "run", "001"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string grown = read_file(file);
  EXPECT_EQ(grown.compare(0, text.size(), text), 0);
  EXPECT_EQ(std::count(grown.begin(), grown.end(), '\n'), 3);
  expect_exact_trials(dir.file("run"));
  // A job that is done stays done.
  run = rngsuite({"run-job", "run", "001"}, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(read_file(file), grown);
  EXPECT_NE(read_file(dir.file("run/jobs/one/state.txt")).find("state done"), std::string::npos);
}

// A timing cut short cannot continue: it starts over in a fresh directory
// and the old one is kept aside.
TEST(RngsuiteE2E, SpeedJobCutShortStartsOverBesideTheOldOne) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("run").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.file("run/jobs").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.file("run/jobs/s").c_str(), 0777), 0);
  write_file(dir.file("run/plan.txt"), "001\tspeed-xor\t1 1\t1\t0.1\tjobs/s\n");
  const std::string partial = "\nspeed-xor\t1\t1\njLoop= 840, iLoop= 2400\n1:    0.002 sec";
  write_file(dir.file("run/jobs/s/stdout.txt"), partial);
  const ProgramRun run = rngsuite({"run-job", "run", "001"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(dir.file("run/jobs/s.aside1/stdout.txt")), partial);
  const std::string fresh = read_file(dir.file("run/jobs/s/stdout.txt"));
  EXPECT_EQ(fresh.find("jLoop="), fresh.rfind("jLoop=")) << fresh;  // one timing, whole
  EXPECT_NE(fresh.find("dc6a48cf\n-------------------\n"), std::string::npos) << fresh;
}

// Whole trials and where they end, in each kind of file; a line still being
// written is not a trial.
TEST(RngsuiteE2E, CountsWholeTrialsOnly) {
  using suite::Test;
  const std::string chi = " k=     0 ChiSq= 250.1\t\t2a,5b,0,0\t 1.250 sec\n";
  const std::string pair = "-----------------------\nAve=   2.25\t0-0=\t3\t0-1=\t1\t1-1=\t1\t1-0\t4\t 2.022  sec\tChiSQ= 2.88\n";
  const std::string lag = "Loop=\t   1024\t1\t1\t1\t1\t1\ttime=\t  1.0\tsec\tOK 5\t0.0\n";
  struct Case {
    Test test;
    std::string text;
    int trials;
    size_t end;
  } cases[] = {
      {Test::chi7, chi + chi + " k=     2 ChiSq= 25", 2, 2 * chi.size()},
      {Test::chi7, chi + chi + chi, 3, 3 * chi.size()},
      {Test::pair, pair + pair.substr(0, 30), 1, pair.size()},
      {Test::len03, "1\t2\t3\t4\nKaiSq(1to30)= 0:1, 1:2, Sum:3\n1\t2\t3\t4\n", 1, 38},
      {Test::lenser, "KaiSq(1to30)= 0:1, 1:2, Sum:3", 0, 0},
      {Test::lag, lag + lag, 2, 2 * lag.size()},
      {Test::speed, "x\n-------------------\n", 1, 22},
  };
  for (const Case& c : cases) {
    const suite::TrialCount count = suite::count_trials(c.test, c.text);
    EXPECT_EQ(count.trials, c.trials) << c.text;
    EXPECT_EQ(count.end, c.end) << c.text;
  }
  EXPECT_EQ(suite::count_trials(Test::chi7, chi + chi + chi, 2).end, 2 * chi.size());
}

// Each size plans every built program (quick leaves out lag, whose trial
// takes minutes) and splits long work into jobs.
TEST(RngsuiteE2E, PlansEveryBuiltProgram) {
  const suite::Plan quick = suite::make_plan(suite::Size::quick, {}, SUITE_BIN_DIR);
  const suite::Plan full = suite::make_plan(suite::Size::full, {}, SUITE_BIN_DIR);
  for (const suite::Program& p : suite::programs()) {
    const bool built = file_exists(program_path(p.name));
    int quick_jobs = 0, full_trials = 0;
    for (const suite::Job& j : quick.jobs) quick_jobs += j.program == p.name;
    for (const suite::Job& j : full.jobs) full_trials += j.program == p.name ? j.trials : 0;
    EXPECT_EQ(quick_jobs > 0, built && p.test != suite::Test::lag) << p.name;
    const int standard_trials[] = {1000, 1000, 1000, 32 * 16, 64, 1000, 10, 1};
    EXPECT_EQ(full_trials, built ? standard_trials[static_cast<int>(p.test)] : 0) << p.name;
  }
  int pair_jobs = 0;
  for (const suite::Job& j : full.jobs) pair_jobs += j.program == "pair-xor";
  EXPECT_EQ(pair_jobs, 10);
  const suite::Plan some =
      suite::make_plan(suite::Size::quick, {{"rb5u", "xor"}, {"chi7"}, {}}, SUITE_BIN_DIR);
  ASSERT_EQ(some.jobs.size(), 2u);
  EXPECT_EQ(some.jobs[0].program, "chi7-xor");
  EXPECT_EQ(some.jobs[1].program, "chi7-rb5u");
}

// A source is a row of its own: each test split into jobs as a family's
// program is, each job on a seeding of its own (the last seed word + k, so
// that the trials are independent), the battery on the source as given; the
// plan file gives the jobs back as they were planned, and refuses tool lines
// that would mix a source's trials with a family's.
TEST(RngsuiteE2E, PlansASourceAsARowWithASeedingPerJob) {
  suite::Selection selection;
  selection.families = {"none"};
  selection.sources = {{"mine", {"xor", "seed2", "7", "0xfffffffe"}}};
  std::string message;
  ASSERT_TRUE(suite::check_selection(selection, message)) << message;
  TempDir dir;
  for (suite::Size size : {suite::Size::quick, suite::Size::standard}) {
    const suite::Plan plan = suite::make_plan(size, selection, SUITE_BIN_DIR);
    const suite::Plan family = suite::make_plan(size, {{"xor"}, {}, {}}, SUITE_BIN_DIR);
    std::map<std::string, std::vector<std::pair<int, int>>> shapes, family_shapes;  // test -> (trials, bit)
    std::set<std::vector<std::string>> seedings;
    for (const suite::Job& job : plan.jobs) {
      EXPECT_EQ(job.row, "mine");
      EXPECT_TRUE(seedings.insert(job.source).second) << job.id << ": a seeding twice";
      if (job.test == suite::Test::battery) {
        EXPECT_EQ(job.source, selection.sources[0].words);
        EXPECT_EQ(suite::length_text(suite::battery_max_words(job)), suite::battery_length(size));
        continue;
      }
      shapes[suite::test_name(job.test)].push_back({job.trials, job.bit});
    }
    for (const suite::Job& job : family.jobs)
      if (job.program.find("-xor") != std::string::npos && job.test != suite::Test::speed)
        family_shapes[suite::test_name(job.test)].push_back({job.trials, job.bit});
    EXPECT_EQ(shapes, family_shapes) << suite::size_name(size);
    // Seeding k adds k to the last word, modulo 2^32, in the hex it was given in.
    EXPECT_EQ(plan.jobs[0].source, (std::vector<std::string>{"xor", "seed2", "7", "0xffffffff"}));
    EXPECT_EQ(plan.jobs[1].source, (std::vector<std::string>{"xor", "seed2", "7", "0x0"}));

    std::string error;
    ASSERT_TRUE(suite::write_plan(dir.path(), plan, error)) << error;
    suite::Plan back;
    ASSERT_TRUE(suite::read_plan(dir.path(), back, error)) << error;
    ASSERT_EQ(back.jobs.size(), plan.jobs.size());
    for (size_t i = 0; i < plan.jobs.size(); ++i) {
      const suite::Job &a = plan.jobs[i], &b = back.jobs[i];
      EXPECT_EQ(std::tie(a.id, a.program, a.arguments, a.trials, a.directory, a.bit, a.row, a.source),
                std::tie(b.id, b.program, b.arguments, b.trials, b.directory, b.bit, b.row, b.source));
      EXPECT_EQ(a.test, b.test) << a.id;
    }
  }
  for (const char* line : {
           "001\trngtest\tchi7 --trials 3\t3\t2\tjobs/a\txor\txor seed2 1 2",     // a family's row
           "001\trngtest\tspeed\t1\t2\tjobs/a\tmine\txor seed2 1 2",              // no such rngtest test
           "001\trngtest\tchi7 --trials 3\t3\t2\tjobs/a\tmy/row\txor seed2 1 2",   // a row no file may name
           "001\trngbattery\t--max-words 2^26\t2\t5\tjobs/a\tmine\txor seed2 1 1",  // a battery is one run
           "001\trngbattery\t--max-words 2^26\t1\t5\tjobs/a\trb5u\trb5u seed 1 1",  // the family's row is Rb5u
           "001\trngbattery\t--max-words 2^26\t1\t5\tjobs/a\tmine\t ",             // no source
           "001\tchi7-xor\t-\t3\t2\tjobs/a\txor\txor seed2 1 1",                    // a program takes no source
       }) {
    write_file(suite::plan_path(dir.path()), std::string(line) + "\n");
    suite::Plan plan;
    std::string error;
    EXPECT_FALSE(suite::read_plan(dir.path(), plan, error)) << line;
  }
}

// The scoreboard merges the jobs of one program into one file and warns
// when trials of different jobs share their seed words.
TEST(RngsuiteE2E, ReportMergesJobsAndFlagsRepeatedSeeds) {
  TempDir dir;
  const std::string run = dir.file("run");
  ASSERT_EQ(mkdir(run.c_str(), 0777), 0);
  write_file(run + "/plan.txt",
             "# size standard\n001\tchi7-xor\t-\t2\t2.0\tjobs/a\n002\tchi7-xor\t-\t2\t2.0\tjobs/b\n");
  ASSERT_EQ(mkdir((run + "/jobs").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((run + "/jobs/a").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((run + "/jobs/b").c_str(), 0777), 0);
  const std::string one = " k=     0 ChiSq= 250.125000\t\t2a,5b,0,0\t 1.250 sec\n";
  const std::string two = " k=     1 ChiSq= 270.500000\t\t3c,6d,0,0\t 2.500 sec\n";
  const std::string three = " k=     0 ChiSq= 239.000000\t\t4e,7f,0,0\t 1.250 sec\n";
  write_file(run + "/jobs/a/ChiTest7-xor.txt", one + two);
  write_file(run + "/jobs/b/ChiTest7-xor.txt", three + two + " k=     2 ChiSq= 2");
  const ProgramRun report = rngsuite({"report", "run"}, dir.path());
  EXPECT_EQ(report.exit_code, 0) << report.err;
  EXPECT_NE(report.out.find("normal 4  normal\n"), std::string::npos) << report.out;  // the cut line is no trial
  EXPECT_NE(report.out.find("warning: chi7-xor: 1 trials repeat"), std::string::npos) << report.out;
  EXPECT_EQ(read_file(run + "/merged/ChiTest7-xor.txt"), one + two + three + two);
}

// The bit-transition jobs' outData.txt files become one run, the lag jobs'
// saved outputs one log, both read by rngreport as its own.
TEST(RngsuiteE2E, ReportMergesPairRunsAndLagLogs) {
  TempDir dir;
  const std::string run = dir.file("run");
  for (const char* d : {"", "/jobs", "/jobs/p1", "/jobs/p2", "/jobs/l1", "/jobs/l2"})
    ASSERT_EQ(mkdir((run + d).c_str(), 0777), 0);
  write_file(run + "/plan.txt",
             "# size standard\n001\tpair-xor\t0 75 1 2\t2\t6\tjobs/p1\n"
             "002\tpair-xor\t0 75 1 2\t2\t6\tjobs/p2\n003\tlag-xor\t1\t1\t240\tjobs/l1\n"
             "004\tlag-xor\t1\t1\t240\tjobs/l2\n");
  const std::string start = "-----------------------\n";
  const std::string p1 = "Ave=   2.00\t0-0=\t2\t0-1=\t2\t1-1=\t3\t1-0\t1\t 4.644  sec\tChiSQ= 1.07\n"
                         "Ave=   1.75\t0-0=\t3\t0-1=\t1\t1-1=\t0\t1-0\t3\t 6.636  sec\tChiSQ= 3.49\n";
  const std::string p2 = "Ave=   2.50\t0-0=\t2\t0-1=\t3\t1-1=\t2\t1-0\t3\t 7.584  sec\tChiSQ= 0.45\n"
                         "Ave=   2.00\t0-0=\t2\t0-1=\t0\t1-1=\t2\t1-0\t4\t 7.235  sec\tChiSQ= 3.61\n";
  // The second job was resumed: its file holds two runs, one cut short.
  write_file(run + "/jobs/p1/outData.txt", start + p1);
  write_file(run + "/jobs/p2/outData.txt", start + p2.substr(0, p2.find('\n') + 1) + start +
                                               p2.substr(p2.find('\n') + 1));
  const std::string lag =
      "Loop=\t   1024\t1.002604\t1.000000\t0.996094\t1.002604\t0.996094\ttime=\t"
      "  123.456\tsec\tOK 5\t0.000873\n";
  write_file(run + "/jobs/l1/stdout.txt", lag);
  write_file(run + "/jobs/l2/stdout.txt", lag.substr(0, 40));  // still running
  const ProgramRun report = rngsuite({"report", "run"}, dir.path());
  EXPECT_EQ(report.exit_code, 0) << report.err;
  EXPECT_EQ(read_file(run + "/merged/pair-xor.txt"), start + p1 + p2);
  EXPECT_EQ(read_file(run + "/merged/lag-xor.log"), lag);
  const auto cells = scoreboard("run", dir.path()).results;
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells.at("pair-xor.txt").first, 4);
  EXPECT_EQ(cells.at("lag-xor.log").first, 1);
  EXPECT_NE(report.out.find(" 1/2"), std::string::npos) << report.out;  // lag: 1 of 2 trials
}

// Killed at a random point and resumed, the run holds exactly the planned
// trials, and its scoreboard equals that of an uninterrupted run of the same
// plan: the programs' trial counts (they draw their seeds from the clocks),
// every cell of a source row and every battery cell to the letter (they draw
// from seeded streams), and rngreport's verdicts on the merged files.
TEST(RngsuiteE2E, SigkillAndResumeKeepsExactTrials) {
  TempDir dir;
  const std::vector<std::string> plan_args = {"run", "--size", "quick", "--families", "xor",
                                              "--tests", "chi8,pair,speed,battery", "--source",
                                              "s=rb3w seed 1 1", "--dir", "a"};
  const pid_t pid = start_rngsuite(plan_args, dir.path(), dir.file("a.out"));
  std::mt19937 random(std::random_device{}());
  const int after_ms = std::uniform_int_distribution<int>(300, 6000)(random);
  std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  SCOPED_TRACE("killed after " + std::to_string(after_ms) + " ms");

  ProgramRun resumed = rngsuite({"run", "--dir", "a"}, dir.path());
  ASSERT_EQ(resumed.exit_code, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find("continuing the run in a"), std::string::npos);
  expect_exact_trials(dir.file("a"));

  ASSERT_EQ(mkdir(dir.file("b").c_str(), 0777), 0);
  write_file(dir.file("b/plan.txt"), read_file(dir.file("a/plan.txt")));
  const ProgramRun whole = rngsuite({"run", "--dir", "b"}, dir.path());
  ASSERT_EQ(whole.exit_code, 0) << whole.out << whole.err;

  const Board a = scoreboard("a", dir.path()), b = scoreboard("b", dir.path());
  ASSERT_EQ(a.results.size(), 4u);  // chi8 and pair of xor and of the source
  ASSERT_EQ(a.results.size(), b.results.size());
  for (const auto& [file, cell] : b.results) {
    ASSERT_TRUE(a.results.count(file)) << file;
    EXPECT_EQ(a.results.at(file).first, cell.first) << file;
  }
  // The source's trials are the same numbers but for the seconds they took
  // (rngreport's randomized p-values of the bit-transition counts hang on
  // the whole line, seconds too: that cell's grade may differ).
  const std::regex seconds(R"([0-9.]+ +sec)");
  for (const char* file : {"ChiTest8-s.txt", "pair-s.txt"})
    EXPECT_EQ(std::regex_replace(read_file(dir.file("a/merged/") + file), seconds, "sec"),
              std::regex_replace(read_file(dir.file("b/merged/") + file), seconds, "sec"))
        << file;
  EXPECT_EQ(a.q.at("ChiTest8-s.txt"), b.q.at("ChiTest8-s.txt"));
  for (const char* cell : {"xor battery", "s battery", "s ChiTest8"})
    EXPECT_EQ(a.cells.at(cell), b.cells.at(cell)) << cell;
  // rngreport on the merged files: the same trials and verdicts.
  const ProgramRun report = run_program({"rngreport", "--csv", "a/merged"}, dir.path(), -1);
  ASSERT_EQ(report.exit_code, 0) << report.err;
  int compared = 0;
  for (const std::string& line : split_lines(report.out)) {
    char name[128];
    int trials = 0;
    if (std::sscanf(line.c_str(), "%*[^,],%127[^,],%*[^,],%*[^,],%d,", name, &trials) != 2) continue;
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() < 16) {
      const size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma - start));
      start = comma + 1;
    }
    const std::string file = std::string(name).substr(0, std::string(name).find('#'));  // "pair-s.txt#1": its run
    ASSERT_TRUE(a.results.count(file)) << file;
    EXPECT_EQ(a.results.at(file).first, trials) << file;
    EXPECT_EQ(a.results.at(file).second, fields[15]) << file;
    ++compared;
  }
  EXPECT_EQ(compared, 4);
}

// The summary counts of a progress line: jobs done and trials done.
bool summary_counts(const std::string& line, int& jobs, long long& trials) {
  const size_t at = line.find("] ");
  if (at == std::string::npos) return false;
  int total = 0, running = 0, failed = 0;
  long long planned = 0;
  return std::sscanf(line.c_str() + at + 2,
                     "%d/%d jobs done, %d running, %d failed; trials %lld/%lld", &jobs, &total,
                     &running, &failed, &trials, &planned) == 6;
}

// `rngsuite status` from a second shell shows the counts of the live display
// (on a terminal) of the run it watches.
TEST(RngsuiteE2E, StatusShowsTheLiveDisplaysCounts) {
  TempDir dir;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const std::string path = program_path("rngsuite");
    execl(path.c_str(), path.c_str(), "run", "--size", "quick", "--families", "xor,mt", "--tests",
          "chi8,lenser", "--jobs", "1", "--dir", "r", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  auto frames = [&] {
    size_t n = 0;
    for (size_t at = screen.find("jobs done,"); at != std::string::npos;
         at = screen.find("jobs done,", at + 1))
      ++n;
    return n;
  };
  // Reads until the display has drawn `n` frames; false at the end of the run.
  auto wait_frames = [&](size_t n) {
    char buffer[4096];
    while (frames() < n || screen.back() != '\n') {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) return false;
      screen.append(buffer, static_cast<size_t>(got));
    }
    return true;
  };
  // The counts of the newest frame's summary line.
  auto newest = [&](int& jobs, long long& trials) {
    const size_t at = screen.rfind("jobs done,");
    const size_t start = screen.rfind('[', at);
    return summary_counts(screen.substr(start, screen.find('\n', at) - start), jobs, trials);
  };
  int compared = 0;
  for (size_t frame = 1; wait_frames(frame); ++frame) {
    int jobs = 0, status_jobs = -1, after_jobs = -2;
    long long trials = 0, status_trials = -1, after_trials = -2;
    ASSERT_TRUE(newest(jobs, trials)) << screen;
    const ProgramRun status = rngsuite({"status", "r"}, dir.path());
    for (const std::string& line : split_lines(status.out))
      summary_counts(line, status_jobs, status_trials);
    if (!wait_frames(frame + 1)) break;
    ASSERT_TRUE(newest(after_jobs, after_trials));
    // Status looked between two frames: when they agree, it must agree too.
    if (after_jobs == jobs && after_trials == trials) {
      EXPECT_EQ(status_jobs, jobs) << status.out;
      EXPECT_EQ(status_trials, trials) << status.out;
      ++compared;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(compared, 0);
}

}  // namespace
