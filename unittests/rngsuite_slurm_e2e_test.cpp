// rngsuite on Slurm, end to end: a plan run as a job array gives the local
// engine's scoreboard, a cancelled array task is resubmitted and finishes
// with exact trials, and a battery over seedings gives each seeding the same
// first failure on both engines. The cluster tests need a reachable Slurm
// cluster (.ci/run starts a one-node one) and are skipped without one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools/suite/job.h"
#include "tools/suite/plan.h"
#include "tools/suite/seedings.h"
#include "tools/suite/slurm.h"
#include "unittests/run_program.h"

namespace {

ProgramRun rngsuite(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {"rngsuite"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, dir, -1);
}

bool slurm_reachable() {
  return run_program({"/bin/sh", "-c", "sinfo --noheader >/dev/null 2>&1"}, "/tmp", -1).exit_code ==
         0;
}

#define SKIP_WITHOUT_SLURM()                                                             \
  if (!slurm_reachable())                                                                \
  GTEST_SKIP() << "no Slurm cluster reachable (sinfo fails); .ci/run starts a one-node " \
                  "cluster with .ci/slurm-cluster"

// Waits until Slurm holds none of the jobs named in the text of sbatch's ids.
void wait_for_queue(const std::vector<std::string>& slurm_ids, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string ids;
  for (const std::string& id : slurm_ids) ids += (ids.empty() ? "" : ",") + id;
  while (std::chrono::steady_clock::now() < end) {
    const ProgramRun q =
        run_program({"/usr/bin/env", "squeue", "--noheader", "--array", "--jobs=" + ids, "--format=%i %t"}, "/tmp", -1);
    // Gone from the queue (squeue may also refuse ids it has forgotten).
    if (q.exit_code != 0 || q.out.empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ADD_FAILURE() << "Slurm jobs " << ids << " still queued after " << seconds << " s";
}

// The Slurm job ids rngsuite printed ("submitted N jobs as Slurm job array ID").
std::vector<std::string> submitted(const std::string& out) {
  std::vector<std::string> ids;
  for (const std::string& line : split_lines(out)) {
    const size_t at = line.find("as Slurm job array ");
    if (at == std::string::npos) continue;
    ids.push_back(line.substr(at + 19, line.find(' ', at + 19) - at - 19));
  }
  return ids;
}

// `report --json`: "program[/bit]" -> trials (a speed program's: 1 with its rate).
std::map<std::string, int> scoreboard_trials(const std::string& run_dir, const std::string& cwd) {
  const ProgramRun run = rngsuite({"report", run_dir, "--json", run_dir + "/board.json"}, cwd);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, int> cells;
  for (const std::string& line : split_lines(read_file(cwd + "/" + run_dir + "/board.json"))) {
    char program[64];
    if (std::sscanf(line.c_str(), "{\"program\":\"%63[^\"]\"", program) != 1) continue;
    const size_t t = line.find("\"trials\":");
    // A speed cell has a rate instead: one whole timing.
    const bool timed = line.find("\"draws_per_second\":") != std::string::npos;
    if (t == std::string::npos && !timed) continue;
    std::string key = program;
    const size_t b = line.find("\"bit\":");
    if (b != std::string::npos) key.append("/").append(std::to_string(std::atoi(line.c_str() + b + 6)));
    cells[key] = t == std::string::npos ? 1 : std::atoi(line.c_str() + t + 9);
  }
  return cells;
}

// Every job of the plan is done with exactly its planned whole trials.
void expect_jobs_done(const std::string& run_dir) {
  suite::Plan plan;
  std::string error;
  ASSERT_TRUE(suite::read_plan(run_dir, plan, error)) << error;
  for (const suite::Job& job : plan.jobs) {
    const suite::Program& p = *suite::find_program(job.program);
    const std::string text = read_file(suite::job_dir(run_dir, job) + "/" + suite::result_file(p));
    EXPECT_EQ(suite::count_trials(p.test, text).trials, job.trials) << job.id << " " << job.program;
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << job.id;
    EXPECT_EQ(suite::read_record(run_dir, job).state, suite::JobState::done) << job.id;
  }
}

// The chi7 and bit-transition programs of two families (and a speed program,
// submitted apart with whole nodes) on the cluster: the same jobs, cells and
// trial counts as the local engine gives for the same plan.
TEST(RngsuiteSlurmE2E, JobArrayGivesTheLocalScoreboard) {
  SKIP_WITHOUT_SLURM();
  TempDir dir;
  const ProgramRun slurm =
      rngsuite({"run", "--engine", "slurm", "--size", "quick", "--families", "xor,mt", "--tests",
                "chi7,pair,speed", "--dir", "s", "--sbatch", "--job-name=rngsuite-test"},
               dir.path());
  ASSERT_EQ(slurm.exit_code, 0) << slurm.out << slurm.err;
  const std::vector<std::string> ids = submitted(slurm.out);
  ASSERT_EQ(ids.size(), 2u) << slurm.out;  // the work, and the speed program apart
  EXPECT_NE(slurm.out.find("--exclusive"), std::string::npos) << slurm.out;
  wait_for_queue(ids, 120);
  expect_jobs_done(dir.file("s"));
  suite::Plan plan;
  std::string error;
  ASSERT_TRUE(suite::read_plan(dir.file("s"), plan, error)) << error;
  const std::string jobs = std::to_string(plan.jobs.size());
  const ProgramRun status = rngsuite({"status", "s"}, dir.path());
  EXPECT_NE(status.out.find(jobs + "/" + jobs + " jobs done"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("slurm job " + ids[0] + " (4 tasks)"), std::string::npos) << status.out;

  ASSERT_EQ(mkdir(dir.file("l").c_str(), 0777), 0);
  write_file(dir.file("l/plan.txt"), read_file(dir.file("s/plan.txt")));
  const ProgramRun local = rngsuite({"run", "--dir", "l"}, dir.path());
  ASSERT_EQ(local.exit_code, 0) << local.out << local.err;

  const std::map<std::string, int> on_slurm = scoreboard_trials("s", dir.path());
  const std::map<std::string, int> on_local = scoreboard_trials("l", dir.path());
  EXPECT_EQ(on_slurm, on_local);
  EXPECT_EQ(on_slurm.size(), plan.jobs.size());  // chi7, pair and speed of xor and mt
  EXPECT_EQ(on_slurm.at("chi7-mt"), 3);
  EXPECT_EQ(on_slurm.at("pair-xor"), 2);

  // Everything done: the same command submits nothing.
  const ProgramRun again = rngsuite({"run", "--engine", "slurm", "--dir", "s"}, dir.path());
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("nothing to submit"), std::string::npos) << again.out;
}

// An array task cancelled midway keeps its whole trials; the same command
// submits only that job again, which finishes with exactly its trials.
TEST(RngsuiteSlurmE2E, CancelledTaskIsResubmittedWithExactTrials) {
  SKIP_WITHOUT_SLURM();
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("r").c_str(), 0777), 0);
  write_file(dir.file("r/plan.txt"),
             "# size quick\n001\tchi8-xor\t-\t10\t5.0\tjobs/001-chi8-xor\n"
             "002\tpair-xor\t0 75 1 1\t1\t3.5\tjobs/002-pair-xor\n");
  const std::vector<std::string> command = {"run", "--engine", "slurm", "--dir", "r"};
  const ProgramRun first = rngsuite(command, dir.path());
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::vector<std::string> ids = submitted(first.out);
  ASSERT_EQ(ids.size(), 1u) << first.out;
  // Longest first: the chi-square job is array task 0.
  EXPECT_NE(read_file(dir.file("r/slurm/array-1.sh")).find("ids=(001 002)"), std::string::npos);

  const std::string file = dir.file("r/jobs/001-chi8-xor/ChiTest8-xor.txt");
  int trials = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((trials = suite::count_trials(suite::Test::chi8, read_file(file)).trials) < 2 &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(trials, 2) << "the chi-square task never got going";
  ASSERT_LT(trials, 10) << "the task finished before it could be cancelled";
  const ProgramRun cancel = run_program({"/usr/bin/env", "scancel", ids[0] + "_0"}, "/tmp", -1);
  ASSERT_EQ(cancel.exit_code, 0) << cancel.err;
  wait_for_queue({ids[0] + "_0"}, 60);
  const std::string cut = read_file(file);
  const suite::TrialCount kept = suite::count_trials(suite::Test::chi8, cut);
  SCOPED_TRACE("cancelled after " + std::to_string(kept.trials) + " whole trials");
  ASSERT_LT(kept.trials, 10);
  wait_for_queue(ids, 60);  // the other task runs to its end

  const ProgramRun status = rngsuite({"status", "r"}, dir.path());
  EXPECT_NE(status.out.find("1/2 jobs done"), std::string::npos) << status.out;
  const ProgramRun again = rngsuite(command, dir.path());
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("1 jobs done, 0 queued"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("submitted 1 job as"), std::string::npos) << again.out;
  wait_for_queue(submitted(again.out), 60);

  expect_jobs_done(dir.file("r"));
  suite::Plan plan;
  std::string error;
  ASSERT_TRUE(suite::read_plan(dir.file("r"), plan, error)) << error;
  const suite::JobRecord record = suite::read_record(dir.file("r"), plan.jobs[0]);
  EXPECT_EQ(record.attempts, 2);
  EXPECT_EQ(record.trials_at_start, kept.trials);  // continued, not started over
  RecordProperty("trials_kept_at_cancel", kept.trials);
  const std::string whole = read_file(file);
  EXPECT_EQ(whole.compare(0, kept.end, cut, 0, kept.end), 0) << "a kept trial changed";
  EXPECT_EQ(suite::count_trials(suite::Test::chi8, whole).trials, 10);
  EXPECT_EQ(scoreboard_trials("r", dir.path()), (std::map<std::string, int>{{"chi8-xor", 10},
                                                                             {"pair-xor", 1}}));
}

// The outcome line of each seeding in a battery report: id -> outcome.
std::map<std::string, std::string> outcomes(const std::string& report) {
  std::map<std::string, std::string> by_id;
  for (const std::string& line : split_lines(report)) {
    char id[16];
    if (std::sscanf(line.c_str(), "  %15[0-9]  ", id) != 1) continue;
    const size_t at = line.find("FAIL");
    by_id[id] = at == std::string::npos ? line : line.substr(at, line.find(')', at) + 1 - at);
  }
  return by_id;
}

TEST(RngsuiteSlurmE2E, BatteryGivesEachSeedingTheSameFirstFailureOnBothEngines) {
  SKIP_WITHOUT_SLURM();
  TempDir dir;
  const std::vector<std::string> source = {"battery", "xor", "seed2", "1", "1", "--seeds", "4"};
  std::vector<std::string> on_slurm = source, on_local = source;
  for (const char* a : {"--engine", "slurm", "--wait", "--dir", "s"}) on_slurm.push_back(a);
  for (const char* a : {"--engine", "local", "--dir", "l"}) on_local.push_back(a);
  const ProgramRun slurm = rngsuite(on_slurm, dir.path());
  ASSERT_EQ(slurm.exit_code, 0) << slurm.out << slurm.err;
  const ProgramRun local = rngsuite(on_local, dir.path());
  ASSERT_EQ(local.exit_code, 0) << local.out << local.err;
  const std::map<std::string, std::string> a = outcomes(slurm.out), b = outcomes(local.out);
  ASSERT_EQ(a.size(), 4u) << slurm.out;
  EXPECT_EQ(a, b) << slurm.out << local.out;
  for (const auto& [id, outcome] : a) EXPECT_EQ(outcome, "FAIL at 2^20 words (4 MiB)") << id;
  EXPECT_NE(slurm.out.find(" 4 of 4 seedings"), std::string::npos) << slurm.out;
  EXPECT_EQ(rngsuite({"report", "s"}, dir.path()).out, rngsuite({"report", "l"}, dir.path()).out);
}

// Which seedings a source has, and the sources that have none.
TEST(RngsuiteSlurmE2E, SeedingsOfEachSourceKind) {
  struct Case {
    std::vector<std::string> source;
    std::vector<std::string> third;  // seeding 2; empty: refused
    std::vector<std::string> first = {};  // seeding 0 when not the source as given
  } cases[] = {
      {{"xor", "seed2", "1", "1"}, {"xor", "seed2", "1", "3"}},
      {{"mt", "array", "1", "2", "0xfffffffe"}, {"mt", "array", "1", "2", "0x0"}},  // modulo 2^32
      {{"rb5u", "seed", "7", "100"}, {"rb5u", "seed", "7", "102"}},
      {{"plugin", "/lib/x.so", "18446744073709551615"}, {"plugin", "/lib/x.so", "1"}},
      {{"plugin", "/lib/x.so"}, {"plugin", "/lib/x.so", "2"}, {"plugin", "/lib/x.so", "0"}},
      {{"stdin"}, {}},
      {{"xor", "none"}, {}},
      {{"sfmt", "array"}, {}},
      {{"xor", "seed2", "1", "-1"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> seedings;
    std::string rule, error;
    const bool ok = suite::make_seedings(c.source, 3, seedings, rule, error);
    const std::string name = c.source[0] + " " + (c.source.size() > 1 ? c.source[1] : "");
    ASSERT_EQ(ok, !c.third.empty()) << name << ": " << error;
    if (!ok) continue;
    ASSERT_EQ(seedings.size(), 3u);
    EXPECT_EQ(seedings[0], c.first.empty() ? c.source : c.first) << name;
    EXPECT_EQ(seedings[2], c.third) << name;
  }
  EXPECT_EQ(suite::split_options("-p long  --account='a b' -x\"1,2\""),
            (std::vector<std::string>{"-p", "long", "--account=a b", "-x1,2"}));
}

// The local engine: a battery run again with its directory runs nothing that
// is done, and reports the same.
TEST(RngsuiteSlurmE2E, LocalBatteryContinuesWithoutRepeatingDoneSeedings) {
  TempDir dir;
  const ProgramRun first = rngsuite(
      {"battery", "xor", "seed2", "5", "9", "--seeds", "2", "--max-words", "2^20", "--dir", "b"},
      dir.path());
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::string json = read_file(dir.file("b/jobs/002/battery.json"));
  EXPECT_NE(json.find("\"source\": \"xor seed2 5 10\""), std::string::npos) << json;
  const ProgramRun again = rngsuite({"battery", "--dir", "b"}, dir.path());
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(again.out.find("done   0"), std::string::npos) << again.out;  // nothing ran
  EXPECT_EQ(outcomes(again.out), outcomes(first.out));
  const ProgramRun refused = rngsuite({"battery", "xor", "seed2", "1", "1", "--seeds", "2",
                                       "--dir", "b"}, dir.path());
  EXPECT_EQ(refused.exit_code, 2);
}

// The battery takes rngbattery's sources: a 64-bit plugin's seedings run as
// rngbattery runs the plugin, and --word-bits gets the source parser's line.
TEST(RngsuiteSlurmE2E, LocalBatteryTakesRngbatterysSourcesOfAnyWidth) {
  TempDir dir;
  const std::string lib = std::string(SUITE_PLUGIN_DIR) + "/librng_splitmix64.so";
  const ProgramRun run = rngsuite(
      {"battery", "plugin", lib, "5", "--seeds", "2", "--max-words", "2^20", "--dir", "b"},
      dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string json = read_file(dir.file("b/jobs/002/battery.json"));
  EXPECT_NE(json.find("\"source\": \"plugin " + lib + " (splitmix64) seed 6\""), std::string::npos)
      << json;
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"xor", "seed2", "1", "1", "--word-bits", "64"},
       "rngsuite: --word-bits is for stdin: a plugin declares its own width, and the families'"
       " words are 32 bits\n"},
      {{"stdin", "--word-bits", "64"},
       "rngsuite: standard input cannot be seeded: give a family with its seeding, or a plugin\n"},
  };
  for (const auto& [source, message] : refused) {
    std::vector<std::string> args = {"battery"};
    args.insert(args.end(), source.begin(), source.end());
    args.insert(args.end(), {"--seeds", "2", "--dir", "r"});
    const ProgramRun r = rngsuite(args, dir.path());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, message);
    EXPECT_FALSE(file_exists(dir.file("r")));
  }
}

}  // namespace
