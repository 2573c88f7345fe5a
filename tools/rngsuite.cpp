// rngsuite: the suite's programs as one resumable run on every core, with
// live progress and one scoreboard at the end.
//
//   rngsuite run [--size quick|standard|full] [--families LIST] [--tests LIST]
//                [--jobs N] [--dir DIR] [--engine local|slurm] [--sbatch "OPTIONS"] [--wait]
//   rngsuite run-job DIR ID
//   rngsuite status DIR
//   rngsuite report DIR [--html FILE] [--json FILE]
//   rngsuite battery SOURCE --seeds K [--max-words 2^K] [--threads T] [--jobs N]
//                    [--dir DIR] [--engine local|slurm] [--sbatch "OPTIONS"] [--wait]
//   rngsuite battery-job DIR ID
//
// `run` writes the plan into DIR (default runs/<date>-<time>/) and runs it
// (the local engine) or submits it as a Slurm job array and returns; with the
// DIR of an earlier run it continues that run. `battery` runs rngbattery on K
// seedings of one source as K jobs. The run directory holds the whole state
// (docs/rngsuite.md).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/suite/engine.h"
#include "tools/suite/job.h"
#include "tools/suite/plan.h"
#include "tools/suite/scoreboard.h"
#include "tools/suite/seedings.h"
#include "tools/suite/slurm.h"
#include "tools/source/source.h"

using namespace suite;

namespace {

int usage() {
  std::fputs(
      "usage: rngsuite run [--size quick|standard|full] [--families LIST] [--tests LIST]\n"
      "                    [--jobs N] [--dir DIR] [--engine local|slurm] [--sbatch \"OPTIONS\"]\n"
      "                    [--wait]\n"
      "       rngsuite run-job DIR ID\n"
      "       rngsuite status DIR\n"
      "       rngsuite report DIR [--html FILE] [--json FILE]\n"
      "       rngsuite battery SOURCE --seeds K [--max-words 2^K|N] [--threads T] [--jobs N]\n"
      "                        [--dir DIR] [--engine local|slurm] [--sbatch \"OPTIONS\"] [--wait]\n"
      "       rngsuite battery-job DIR ID\n",
      stderr);
  return 2;
}

std::vector<std::string> split_list(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = text;; ++c) {
    if (*c == ',' || *c == 0) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == 0) break;
    } else {
      word += *c;
    }
  }
  return words;
}

bool write_to(const char* path, auto write) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) {
    std::fprintf(stderr, "rngsuite: cannot write %s: %s\n", path, std::strerror(errno));
    return false;
  }
  write(f);
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "rngsuite: cannot write %s: %s\n", path, std::strerror(errno));
    return false;
  }
  return true;
}

int report(const std::string& dir, const char* html, const char* json) {
  if (std::filesystem::exists(battery_plan_path(dir))) {
    BatteryPlan plan;
    std::string error;
    if (!read_battery_plan(dir, plan, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 1;
    }
    write_battery_report(stdout, dir, plan);
    return 0;
  }
  Scoreboard board;
  std::string error;
  if (!build_scoreboard(dir, board, error)) {
    std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
    return 1;
  }
  write_scoreboard_text(stdout, board, isatty(1));
  bool ok = true;
  if (html) ok = write_to(html, [&](std::FILE* f) { write_scoreboard_html(f, board, dir); }) && ok;
  if (json) ok = write_to(json, [&](std::FILE* f) { write_scoreboard_json(f, board, dir); }) && ok;
  return ok ? 0 : 1;
}

int parallel_default() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}

// Submits the arrays (the work longest first) and says what went where;
// `done`, `queued` and `running` count the jobs left out.
int submit(const std::string& dir, SlurmArray& work, SlurmArray& timing, int done, int queued,
           int running) {
  auto longest_first = [](const SlurmTask& a, const SlurmTask& b) {
    return a.expected_seconds > b.expected_seconds;
  };
  std::stable_sort(work.tasks.begin(), work.tasks.end(), longest_first);
  if (done || queued || running)
    std::printf("%d jobs done, %d queued in Slurm, %d running: not submitted again\n", done,
                queued, running);
  if (work.tasks.empty() && timing.tasks.empty()) {
    std::printf("nothing to submit in %s\n", dir.c_str());
    return 0;
  }
  for (SlurmArray* array : {&work, &timing}) {
    if (array->tasks.empty()) continue;
    std::string id, error;
    if (!submit_array(dir, *array, id, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 1;
    }
    double longest = 0;
    for (const SlurmTask& t : array->tasks) longest = std::max(longest, t.expected_seconds);
    std::printf("submitted %zu job%s as Slurm job array %s (%d CPU%s a task, time limit %d min%s)\n",
                array->tasks.size(), array->tasks.size() == 1 ? "" : "s", id.c_str(),
                array->cpus_per_task, array->cpus_per_task == 1 ? "" : "s",
                slurm_minutes(longest), array->exclusive ? ", --exclusive" : "");
  }
  std::printf("watch it with: rngsuite status %s\n"
              "when it is done: rngsuite report %s\n"
              "unfinished jobs again: the same command\n",
              dir.c_str(), dir.c_str());
  std::fflush(stdout);
  return 0;
}

// A plan's unfinished jobs as Slurm arrays: the speed programs, which time a
// core, in a submission of their own with whole nodes.
int submit_plan(const std::string& dir, const Plan& plan, const std::string& options) {
  bool answered = false;
  const std::map<std::string, std::string> queued = queued_jobs(dir, answered);
  if (!answered) {
    std::fprintf(stderr, "rngsuite: squeue does not answer: is Slurm reachable from here?\n");
    return 1;
  }
  // A local engine running this plan would race the cluster for its jobs.
  const int lock = open((dir + "/run.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "rngsuite: a local run is going on in %s\n", dir.c_str());
    close(lock);
    return 1;
  }
  if (lock >= 0) close(lock);
  SlurmArray work, timing;
  work.command = timing.command = "run-job";
  work.user_options = timing.user_options = options;
  work.stagger = timing.stagger = true;
  timing.exclusive = true;
  int done = 0, waiting = 0, running = 0;
  for (const JobProgress& j : gather_progress(dir, plan, 1).jobs) {
    const Job& job = *j.job;
    if (j.record.state == JobState::done && j.trials == job.trials) {
      ++done;
    } else if (queued.count(job.id)) {
      ++waiting;
    } else if (j.running) {
      ++running;
    } else if (find_program(job.program)->test == Test::speed) {
      timing.tasks.push_back({job.id, job.expected_seconds});  // a timing starts over
    } else {
      work.tasks.push_back({job.id, job.expected_seconds * (job.trials - j.trials) / job.trials});
    }
  }
  return submit(dir, work, timing, done, waiting, running);
}

// Waits until Slurm holds none of the run's tasks (--wait).
int wait_for_slurm(const std::string& dir) {
  while (true) {
    bool answered = false;
    const std::map<std::string, std::string> queued = queued_jobs(dir, answered);
    if (!answered) {
      std::fprintf(stderr, "rngsuite: squeue does not answer\n");
      return 1;
    }
    if (queued.empty()) return 0;
    sleep(2);
  }
}

int run(int argc, char** argv) {
  Size size = Size::quick;
  bool planning_options = false;
  Selection selection;
  int parallel = parallel_default();
  std::string dir, sbatch_options;
  bool slurm = false, wait = false;
  for (int i = 0; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--wait") {
      wait = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (option == "--size") {
      if (!parse_size(value, size)) return usage();
      planning_options = true;
    } else if (option == "--families") {
      selection.families = split_list(value);
      planning_options = true;
    } else if (option == "--tests") {
      selection.tests = split_list(value);
      planning_options = true;
    } else if (option == "--jobs") {
      parallel = std::atoi(value);
      if (parallel < 1) return usage();
    } else if (option == "--dir") {
      dir = value;
    } else if (option == "--engine") {
      if (std::strcmp(value, "slurm") != 0 && std::strcmp(value, "local") != 0) return usage();
      slurm = std::strcmp(value, "slurm") == 0;
    } else if (option == "--sbatch") {
      sbatch_options = value;
    } else {
      return usage();
    }
  }
  if ((wait || !sbatch_options.empty()) && !slurm) return usage();
  std::string error;
  Plan plan;
  if (!dir.empty() && std::filesystem::exists(plan_path(dir))) {
    if (planning_options) {
      std::fprintf(stderr,
                   "rngsuite: %s already has a plan; continue it with `rngsuite run --dir %s` "
                   "(and --jobs N), or choose a new directory\n",
                   dir.c_str(), dir.c_str());
      return 2;
    }
    if (!read_plan(dir, plan, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 1;
    }
    std::printf("continuing the run in %s\n", dir.c_str());
  } else {
    if (!check_selection(selection, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 2;
    }
    if (dir.empty()) {
      char name[64];
      const std::time_t now = std::time(nullptr);
      std::strftime(name, sizeof name, "runs/%Y%m%d-%H%M%S", std::localtime(&now));
      dir = name;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      std::fprintf(stderr, "rngsuite: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
      return 1;
    }
    plan = make_plan(size, selection, own_bin_dir());
    if (plan.jobs.empty()) {
      std::fprintf(stderr, "rngsuite: the selection leaves no job to run\n");
      return 2;
    }
    if (!write_plan(dir, plan, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 1;
    }
    double cpu = 0;
    for (const Job& j : plan.jobs) cpu += j.expected_seconds;
    if (slurm)
      std::printf("plan %s: %zu jobs, about %.0f CPU seconds, in %s\n", size_name(size),
                  plan.jobs.size(), cpu, dir.c_str());
    else
      std::printf("plan %s: %zu jobs, about %.0f CPU seconds, %d at a time, in %s\n",
                  size_name(size), plan.jobs.size(), cpu, parallel, dir.c_str());
    for (const std::string& note : plan.notes) std::printf("  %s\n", note.c_str());
  }
  std::fflush(stdout);
  if (slurm) {
    const int status = submit_plan(dir, plan, sbatch_options);
    if (status != 0 || !wait) return status;
    if (wait_for_slurm(dir) != 0) return 1;
    std::printf("\n");
    const int report_status = report(dir, nullptr, nullptr);
    return gather_progress(dir, plan, 1).jobs_done == static_cast<int>(plan.jobs.size())
               ? report_status
               : 1;
  }
  const int status = run_local(dir, plan, parallel);
  if (status == 130) return status;
  std::printf("\n");
  const int report_status = report(dir, nullptr, nullptr);
  return status != 0 ? status : report_status;
}

int status(const std::string& dir) {
  std::string error;
  if (std::filesystem::exists(battery_plan_path(dir))) {
    BatteryPlan plan;
    if (!read_battery_plan(dir, plan, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 1;
    }
    write_battery_report(stdout, dir, plan);
    for (const std::string& line : scheduler_lines(dir)) std::printf("%s\n", line.c_str());
    return 0;
  }
  Plan plan;
  if (!read_plan(dir, plan, error)) {
    std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
    return 1;
  }
  const std::vector<std::string> scheduler = scheduler_lines(dir);
  RunProgress progress = gather_progress(dir, plan, parallel_default());
  // On a cluster the run goes as fast as the jobs running now.
  if (!scheduler.empty()) progress = gather_progress(dir, plan, std::max(1, progress.jobs_running));
  for (const std::string& line : progress_lines(progress, 200)) std::printf("%s\n", line.c_str());
  for (const std::string& line : scheduler) std::printf("%s\n", line.c_str());
  return 0;
}

int run_job_command(const std::string& dir, const std::string& id) {
  Plan plan;
  std::string error;
  if (!read_plan(dir, plan, error)) {
    std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
    return 1;
  }
  const Job* job = find_job(plan, id);
  if (!job) {
    std::fprintf(stderr, "rngsuite: no job %s in %s\n", id.c_str(), plan_path(dir).c_str());
    return 2;
  }
  return run_job(dir, *job, own_bin_dir());
}

// "2^K" (K from 20 to 62) or a plain number of words, at least 2^20: what
// rngbattery's --max-words takes.
bool valid_max_words(const std::string& text) {
  const bool power = text.rfind("2^", 0) == 0;
  const std::string digits = power ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long n = std::strtoull(digits.c_str(), nullptr, 10);
  return power ? n >= 20 && n <= 62 : n >= (1ull << 20);
}

int battery(int argc, char** argv) {
  std::vector<std::string> source;
  int seeds = 0, threads = 1, parallel = 0;
  std::string max_words, dir, sbatch_options;
  bool slurm = false, wait = false;
  std::vector<char*> source_options;  // for the source parser, after its words
  for (int i = 0; i < argc; ++i) {
    if (take_source_option(argc, argv, i, source_options)) continue;
    const std::string word = argv[i];
    if (word.rfind("--", 0) != 0) {
      source.push_back(word);
      continue;
    }
    if (word == "--wait") {
      wait = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (word == "--seeds") {
      seeds = std::atoi(value.c_str());
      if (seeds < 1 || seeds > 100000) return usage();
    } else if (word == "--max-words") {
      if (!valid_max_words(value)) {
        std::fprintf(stderr, "rngsuite: --max-words '%s' is not 2^K (K 20 to 62) or a number of words from 2^20\n",
                     value.c_str());
        return 2;
      }
      max_words = value;
    } else if (word == "--threads") {
      threads = std::atoi(value.c_str());
      if (threads < 1 || threads > 256) return usage();
    } else if (word == "--jobs") {
      parallel = std::atoi(value.c_str());
      if (parallel < 1) return usage();
    } else if (word == "--dir") {
      dir = value;
    } else if (word == "--engine") {
      if (value != "slurm" && value != "local") return usage();
      slurm = value == "slurm";
    } else if (word == "--sbatch") {
      sbatch_options = value;
    } else {
      return usage();
    }
  }
  if ((wait || !sbatch_options.empty()) && !slurm) return usage();
  std::string error;
  BatteryPlan plan;
  if (!dir.empty() && std::filesystem::exists(battery_plan_path(dir))) {
    if (!source.empty() || !source_options.empty() || seeds || !max_words.empty()) {
      std::fprintf(stderr,
                   "rngsuite: %s already has a battery plan; continue it with "
                   "`rngsuite battery --dir %s`, or choose a new directory\n",
                   dir.c_str(), dir.c_str());
      return 2;
    }
    if (!read_battery_plan(dir, plan, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 1;
    }
    std::printf("continuing the battery in %s\n", dir.c_str());
  } else {
    if (source.empty() || seeds < 1) return usage();
    std::vector<std::vector<std::string>> seedings;
    if (!make_seedings(source, seeds, seedings, plan.rule, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 2;
    }
    for (std::vector<std::string>& words : seedings)
      words.insert(words.end(), source_options.begin(), source_options.end());
    // Every seeding must be a source rngbattery takes, before any job runs.
    for (const std::vector<std::string>& words : seedings) {
      std::vector<char*> argv_words;
      for (const std::string& w : words) argv_words.push_back(const_cast<char*>(w.c_str()));
      SourceMessage message;
      if (!try_parse_source("rngsuite", static_cast<int>(argv_words.size()), argv_words.data(),
                            message)) {
        std::fprintf(stderr, "rngsuite: %s\n", message.text);
        return 2;
      }
    }
    if (!max_words.empty()) plan.max_words = max_words;
    plan.threads = threads;
    if (dir.empty()) {
      char name[64];
      const std::time_t now = std::time(nullptr);
      std::strftime(name, sizeof name, "runs/battery-%Y%m%d-%H%M%S", std::localtime(&now));
      dir = name;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      std::fprintf(stderr, "rngsuite: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
      return 1;
    }
    for (size_t i = 0; i < seedings.size(); ++i) {
      BatteryJob job;
      char id[24];
      std::snprintf(id, sizeof id, "%03zu", i + 1);
      job.id = id;
      job.source = seedings[i];
      job.expected_seconds = battery_expected_seconds(plan.max_words);
      job.directory = "jobs/" + job.id;
      plan.jobs.push_back(std::move(job));
    }
    if (!write_battery_plan(dir, plan, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 1;
    }
    std::printf("battery plan: %zu seedings (%s), up to %s words, in %s\n", plan.jobs.size(),
                plan.rule.c_str(), plan.max_words.c_str(), dir.c_str());
  }
  std::fflush(stdout);
  int status = 0;
  if (slurm) {
    bool answered = false;
    const std::map<std::string, std::string> queued = queued_jobs(dir, answered);
    if (!answered) {
      std::fprintf(stderr, "rngsuite: squeue does not answer: is Slurm reachable from here?\n");
      return 1;
    }
    SlurmArray work, none;
    work.command = "battery-job";
    work.cpus_per_task = plan.threads;
    work.user_options = sbatch_options;
    int done = 0, waiting = 0, running = 0;
    for (const BatteryJob& job : plan.jobs) {
      if (battery_job_done(dir, job))
        ++done;
      else if (queued.count(job.id))
        ++waiting;
      else if (battery_job_held(dir, job))
        ++running;
      else
        work.tasks.push_back({job.id, job.expected_seconds});
    }
    status = submit(dir, work, none, done, waiting, running);
    if (status != 0 || !wait) return status;
    if (wait_for_slurm(dir) != 0) return 1;
  } else {
    if (parallel < 1) parallel = std::max(1, parallel_default() / plan.threads);
    status = run_battery_local(dir, plan, parallel);
    if (status == 130) return status;
  }
  std::printf("\n");
  const int not_done = write_battery_report(stdout, dir, plan);
  return status != 0 || not_done ? 1 : 0;
}

int battery_job_command(const std::string& dir, const std::string& id) {
  BatteryPlan plan;
  std::string error;
  if (!read_battery_plan(dir, plan, error)) {
    std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
    return 1;
  }
  const BatteryJob* job = find_battery_job(plan, id);
  if (!job) {
    std::fprintf(stderr, "rngsuite: no job %s in %s\n", id.c_str(),
                 battery_plan_path(dir).c_str());
    return 2;
  }
  return run_battery_job(dir, plan, *job, own_bin_dir());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "run") return run(argc - 2, argv + 2);
  if (command == "run-job" && argc == 4) return run_job_command(argv[2], argv[3]);
  if (command == "status" && argc == 3) return status(argv[2]);
  if (command == "battery") return battery(argc - 2, argv + 2);
  if (command == "battery-job" && argc == 4) return battery_job_command(argv[2], argv[3]);
  if (command == "report" && argc >= 3) {
    const char* html = nullptr;
    const char* json = nullptr;
    for (int i = 3; i < argc; i += 2) {
      if (i + 1 >= argc) return usage();
      if (std::strcmp(argv[i], "--html") == 0)
        html = argv[i + 1];
      else if (std::strcmp(argv[i], "--json") == 0)
        json = argv[i + 1];
      else
        return usage();
    }
    return report(argv[2], html, json);
  }
  return usage();
}
