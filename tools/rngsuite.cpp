// rngsuite: the suite's programs as one resumable run on every core, with
// live progress and one scoreboard at the end.
//
//   rngsuite run [--size quick|standard|full] [--families LIST] [--tests LIST]
//                [--source NAME="SOURCE WORDS"]... [--jobs N] [--dir DIR]
//                [--engine local|slurm] [--sbatch "OPTIONS"] [--wait]
//   rngsuite run-job DIR ID
//   rngsuite status DIR
//   rngsuite report DIR [--html FILE] [--json FILE]
//   rngsuite battery SOURCE --seeds K [--max-words 2^K] [--threads T] [--jobs N]
//                    [--dir DIR] [--engine local|slurm] [--sbatch "OPTIONS"] [--wait]
//   rngsuite battery-job DIR ID
//
// `run` writes the plan into DIR (default runs/<date>-<time>/) and runs it
// (the local engine) or submits it as a Slurm job array and returns; with the
// DIR of an earlier run it continues that run. Its rows are the families'
// programs with each family's battery, and each --source through rngtest and
// the battery. `battery` runs rngbattery on K seedings of one source as K
// jobs. The run directory holds the whole state (docs/rngsuite.md).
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
#include <memory>
#include <string>
#include <vector>

#include "harness/output.h"
#include "tools/rngsuite.h"
#include "tools/suite/engine.h"
#include "tools/suite/job.h"
#include "tools/suite/plan.h"
#include "tools/suite/scoreboard.h"
#include "tools/suite/seedings.h"
#include "tools/suite/slurm.h"
#include "tools/source/source.h"

using namespace suite;

namespace {

void print_usage() {
  std::fputs(
      "usage: rngsuite run [--size quick|standard|full] [--families LIST] [--tests LIST]\n"
      "                    [--source NAME=\"SOURCE WORDS\"]... [--jobs N] [--dir DIR]\n"
      "                    [--engine local|slurm] [--sbatch \"OPTIONS\"] [--wait]\n"
      "       rngsuite run-job DIR ID\n"
      "       rngsuite status DIR\n"
      "       rngsuite report DIR [--html FILE] [--json FILE]\n"
      "       rngsuite battery SOURCE --seeds K [--max-words 2^K|N] [--threads T] [--jobs N]\n"
      "                        [--dir DIR] [--engine local|slurm] [--sbatch \"OPTIONS\"] [--wait]\n"
      "       rngsuite battery-job DIR ID\n",
      stderr);
}

// Prints the parser's reason as "rngsuite: " plus `error_format` with `error_detail` in its one
// %s, then the usage, and returns 2. A null format, set when no command word was given, prints the
// usage alone.
int usage(const SuiteCommand& c) {
  if (c.error_format != nullptr) {
    std::fputs("rngsuite: ", stderr);
    std::fprintf(stderr, c.error_format, c.error_detail.c_str());
    std::fputc('\n', stderr);
  }
  print_usage();
  return 2;
}

// Stores the reason in the command and returns false, so a parser can give up with a single
// `return fail(...)`. The format takes at most one %s; the detail defaults to empty for formats
// without one.
bool fail(SuiteCommand& c, const char* format, const std::string& detail = "") {
  c.error_format = format;
  c.error_detail = detail;
  return false;
}

// Splits at commas and drops empty pieces: "a,,b," gives {"a", "b"} and "" gives no words. The
// loop also visits the terminating zero, which pushes the last word.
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

// A whole number from `low` to `high`: decimal digits only.
bool parse_count(const char* text, int low, int high, int& value) {
  // Takes only one to nine decimal digits, so there is no sign, blank or empty text, and atol
  // cannot overflow. For example, "0012" with bounds 1..4096 gives 12, while "-3" fails at strspn.
  const size_t n = std::strlen(text);
  if (n == 0 || n > 9 || std::strspn(text, "0123456789") != n) return false;
  const long v = std::atol(text);
  if (v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

// "2^K" (K from 20 to 62) or a plain number of words, at least 2^20: what
// rngbattery's --max-words takes.
bool valid_max_words(const std::string& text) {
  // parse_words reads the text, and anything below 1 << 20 = 1,048,576 words is refused.
  uint64_t words = 0;
  return parse_words(text, words) && words >= (uint64_t{1} << 20);
}

// NAME=WORDS: a row's name and a source as rngtest --source takes it, its
// words split at blanks.
bool parse_source_row(SuiteCommand& c, const char* text) {
  // The name is the text before the first '='; later '=' characters stay in the source words. An
  // empty name, as in "=x", is refused.
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr || equals == text)
    return fail(c, "--source '%s' is not NAME=\"SOURCE WORDS\"", text);
  SourceRow row;
  row.name.assign(text, static_cast<size_t>(equals - text));
  std::string word;
  // Blanks and tabs end a word, and the terminating zero flushes the last one. Runs of blanks make
  // empty words, which are dropped. "--split64" anywhere becomes the row's flag instead of a word:
  // "r=a --split64 b" gives name "r", words {"a","b"} and split64 set.
  for (const char* p = equals + 1;; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\0') {
      if (word == "--split64")
        row.split64 = true;
      else if (!word.empty())
        row.words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  // A row whose text after '=' is only blanks or "--split64" has no source to open.
  if (row.words.empty()) return fail(c, "--source '%s' names no source", text);
  c.selection.sources.push_back(std::move(row));
  return true;
}

// The options of `run` and of `battery` (SOURCE words are the battery's).
bool parse_options(SuiteCommand& c, int argc, char** argv, bool battery) {
  // In battery mode, the arguments that take_source_option claims are set aside before option
  // matching. They are copied into `c.source_options` only once the whole line has parsed.
  std::vector<char*> source_options;
  for (int i = 0; i < argc; ++i) {
    if (battery && take_source_option(argc, argv, i, source_options)) continue;
    const std::string option = argv[i];
    // Anything not starting with "--" is positional: an error for `run`, and a SOURCE word for
    // `battery`, kept in order.
    if (option.rfind("--", 0) != 0) {
      if (!battery) return fail(c, "unexpected argument '%s'", option);
      c.source.push_back(option);
      continue;
    }
    // --wait is the only option without a value; every other option consumes the next argument.
    if (option == "--wait") {
      c.wait = true;
      continue;
    }
    // The check comes before `++i`, so an option at the very end gets its own message instead of
    // reading past argv.
    if (i + 1 >= argc) return fail(c, "%s needs a value", option);
    const char* value = argv[++i];
    if (option == "--jobs") {
      // `c.parallel` stays at its reset value when --jobs is absent, and run and battery then pick
      // a default from the core count.
      if (!parse_count(value, 1, 4096, c.parallel)) return fail(c, "--jobs '%s' is not a number from 1 to 4096", value);
    } else if (option == "--dir") {
      if (*value == '\0') return fail(c, "--dir needs a directory");
      c.dir = value;
    } else if (option == "--engine") {
      if (std::strcmp(value, "slurm") != 0 && std::strcmp(value, "local") != 0)
        return fail(c, "--engine '%s' is not local or slurm", value);
      // A later --engine overrides an earlier one.
      c.slurm = std::strcmp(value, "slurm") == 0;
    } else if (option == "--sbatch") {
      c.sbatch_options = value;
    } else if (!battery && option == "--size") {
      if (!parse_size(value, c.size)) return fail(c, "--size '%s' is not quick, standard or full", value);
      // `planning_options` marks that the line shapes a new plan; `run` refuses it when the
      // directory already holds one.
      c.planning_options = true;
    } else if (!battery && option == "--families") {
      // A repeated --families or --tests replaces the earlier list, while each --source adds a
      // row.
      c.selection.families = split_list(value);
      c.planning_options = true;
    } else if (!battery && option == "--tests") {
      c.selection.tests = split_list(value);
      c.planning_options = true;
    } else if (!battery && option == "--source") {
      if (!parse_source_row(c, value)) return false;
      c.planning_options = true;
    } else if (battery && option == "--seeds") {
      if (!parse_count(value, 1, 100000, c.seeds)) return fail(c, "--seeds '%s' is not a number from 1 to 100000", value);
    } else if (battery && option == "--max-words") {
      if (!valid_max_words(value))
        return fail(c, "--max-words '%s' is not 2^K (K 20 to 62) or a number of words from 2^20", value);
      c.max_words = value;
    } else if (battery && option == "--threads") {
      if (!parse_count(value, 1, 256, c.threads)) return fail(c, "--threads '%s' is not a number from 1 to 256", value);
    } else {
      return fail(c, "unknown option '%s'", option);
    }
  }
  // These checks run after the loop, so the order of options on the line does not matter.
  if ((c.wait || !c.sbatch_options.empty()) && !c.slurm)
    return fail(c, "--wait and --sbatch go with --engine slurm");
  c.source_options.assign(source_options.begin(), source_options.end());
  if (battery) {
    // `seeds` stays 0 only when --seeds is absent, since parse_count takes 1 or more. SOURCE and
    // --seeds must come together; with neither, the battery can only be continued, which needs
    // --dir.
    if (c.source.empty() != (c.seeds == 0))
      return fail(c, "a battery over seedings needs a SOURCE and --seeds K");
    if (c.source.empty() && c.dir.empty())
      return fail(c, "give a SOURCE and --seeds K, or --dir DIR to continue a battery");
    return true;
  }
  std::string message;
  // The message goes in as the detail of "%s", so a '%' inside it is printed rather than read as a
  // format.
  if (!check_selection(c.selection, message)) return fail(c, "%s", message);
  return true;
}

}  // namespace

bool parse_suite_command(int argc, char** argv, SuiteCommand& c) {
  // Resets every field, so nothing from an earlier parse survives into this one.
  c = SuiteCommand{};
  if (argc < 2) return fail(c, nullptr);
  const std::string command = argv[1];
  if (command == "run-job" || command == "battery-job") {
    c.kind = command == "run-job" ? SuiteCommand::Kind::run_job : SuiteCommand::Kind::battery_job;
    // Exactly the program, the command word, DIR and ID.
    if (argc != 4) return fail(c, "%s takes DIR ID", command);
    c.dir = argv[2];
    c.id = argv[3];
    return true;
  }
  if (command == "status") {
    c.kind = SuiteCommand::Kind::status;
    if (argc != 3) return fail(c, "status takes DIR");
    c.dir = argv[2];
    return true;
  }
  if (command == "report") {
    c.kind = SuiteCommand::Kind::report;
    if (argc < 3) return fail(c, "report takes DIR");
    c.dir = argv[2];
    // The options come in pairs, which is why i steps by 2. A repeated --html or --json keeps the
    // last file, and an empty file name is refused.
    for (int i = 3; i < argc; i += 2) {
      const bool html = std::strcmp(argv[i], "--html") == 0, json = std::strcmp(argv[i], "--json") == 0;
      if (!html && !json) return fail(c, "unknown option '%s'", argv[i]);
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return fail(c, "%s needs a file name", argv[i]);
      (html ? c.html : c.json) = argv[i + 1];
    }
    return true;
  }
  if (command == "run") {
    c.kind = SuiteCommand::Kind::run;
    // Passing argc - 2 and argv + 2 hands parse_options only the words after the command, so its
    // indexes start at the first option.
    return parse_options(c, argc - 2, argv + 2, false);
  }
  if (command == "battery") {
    c.kind = SuiteCommand::Kind::battery;
    return parse_options(c, argc - 2, argv + 2, true);
  }
  return fail(c, "unknown command '%s'", command);
}

namespace {

// An output path the user gave: said in one line before any work when it
// cannot be written.
bool check_output(const char* what, const std::string& path) {
  // A path that cannot be written is reported with strerror(errno) and false.
  if (output_path_writable(path.c_str())) return true;
  std::fprintf(stderr, "rngsuite: %s %s: cannot write: %s\n", what, path.c_str(), std::strerror(errno));
  return false;
}

// A run directory: made when it is not there, and able to take files.
bool check_run_dir(const std::string& dir) {
  // The error_code overload reports failure in `ec` instead of throwing, and a directory that
  // already exists is not an error. A probe path inside it then checks that files can be made
  // there.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "rngsuite: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  return check_output("directory", dir + "/.rngsuite-probe");
}

// Reports an open or write failure in one line and returns false. fflush and ferror catch buffered
// writes that failed before fclose. fclose runs on every opened file, whatever the result.
bool write_to(const char* path, auto write) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) {
    std::fprintf(stderr, "rngsuite: cannot write %s: %s\n", path, std::strerror(errno));
    return false;
  }
  write(f);
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "rngsuite: cannot write %s: %s\n", path, std::strerror(errno));
    return false;
  }
  return true;
}

// Both output paths are checked before anything is read, so a bad path ends with status 2 and no
// output. A battery plan takes precedence: its report goes to stdout, and --html and --json are
// not written.
int report(const std::string& dir, const std::string& html, const std::string& json) {
  if ((!html.empty() && !check_output("--html", html)) || (!json.empty() && !check_output("--json", json)))
    return 2;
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
  // isatty(1) tells the text writer whether stdout is a terminal.
  write_scoreboard_text(stdout, board, isatty(1));
  bool ok = true;
  if (!html.empty())
    ok = write_to(html.c_str(), [&](std::FILE* f) { write_scoreboard_html(f, board, dir); }) && ok;
  if (!json.empty())
    ok = write_to(json.c_str(), [&](std::FILE* f) { write_scoreboard_json(f, board, dir); }) && ok;
  return ok ? 0 : 1;
}

// sysconf gives -1 when the count is unknown, and then one job at a time is used.
int parallel_default() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}

// Submits the arrays (the work longest first) and says what went where;
// `done`, `queued` and `running` count the jobs left out.
int submit(const std::string& dir, SlurmArray& work, SlurmArray& timing, int done, int queued,
           int running) {
  // stable_sort keeps plan order among equal estimates. Only the work array is sorted; timing
  // tasks go in plan order.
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
  // Work is submitted before timing, and a failed submission returns 1 before the next array. Each
  // array's time limit comes from its longest expected task through slurm_minutes.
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
  // Without an answer from squeue there is no telling which jobs are already queued, so nothing is
  // submitted.
  bool answered = false;
  const std::map<std::string, std::string> queued = queued_jobs(dir, answered);
  if (!answered) {
    std::fprintf(stderr, "rngsuite: squeue does not answer: is Slurm reachable from here?\n");
    return 1;
  }
  // A local engine running this plan would race the cluster for its jobs.
  const int lock = open((dir + "/run.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // With LOCK_NB the flock fails at once while another process holds the lock, and that stops the
  // submission. The lock is released straight away on success. When the file cannot be opened, no
  // check is made.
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
  // Each job falls into the first case that fits. It is done only with state done and all its
  // planned trials; otherwise it is queued, running, a speed timing, or ordinary work. Work is
  // estimated for its remaining trials: a 600-second job with 10 trials, 4 already done, gets 600
  // × 6 / 10 = 360 seconds.
  for (const JobProgress& j : gather_progress(dir, plan, 1).jobs) {
    const Job& job = *j.job;
    if (j.record.state == JobState::done && j.trials == job.trials) {
      ++done;
    } else if (queued.count(job.id)) {
      ++waiting;
    } else if (j.running) {
      ++running;
    } else if (job.test == Test::speed) {
      timing.tasks.push_back({job.id, job.expected_seconds});  // a timing starts over
    } else {
      work.tasks.push_back({job.id, job.expected_seconds * (job.trials - j.trials) / job.trials});
    }
  }
  return submit(dir, work, timing, done, waiting, running);
}

// Waits until Slurm holds none of the run's tasks (--wait).
int wait_for_slurm(const std::string& dir) {
  // Polls squeue every 2 seconds until it lists none of the run's jobs. If squeue stops answering,
  // the wait ends with status 1.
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

// A source from its words, as the tools open it; nullptr with the reason.
std::unique_ptr<WordSource> open_source(const std::vector<std::string>& words, SourceMessage& message) {
  // The pointers point into `words`' own strings, so they stay valid for the call. The const_cast
  // only fits try_parse_source's char** parameter.
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  return try_parse_source("rngsuite", static_cast<int>(argv.size()), argv.data(), message);
}

// Every source a plan's tools will read must open as they would open it,
// before any job runs (an unknown family, a missing plugin: status 2); the
// suite's tests read 32-bit words, or a 64-bit source's halves when its row
// asks for --split64, as rngtest does.
bool check_sources(const Plan& plan) {
  // Jobs without a tool are skipped, and jobs of other programs need only open. For RNGTEST the
  // word width must be 32, or 64 when the arguments carry --split64. A 64-bit source without
  // --split64 gets the first message, and a 32-bit one with it gets the second, with its note in
  // brackets.
  for (const Job& job : plan.jobs) {
    if (!job.tool()) continue;
    SourceMessage message;
    const std::unique_ptr<WordSource> source = open_source(job.source, message);
    if (!source) {
      std::fprintf(stderr, "rngsuite: %s: %s\n", job.row.c_str(), message.text);
      return false;
    }
    if (job.program != RNGTEST) continue;
    const bool split64 = std::find(job.arguments.begin(), job.arguments.end(), "--split64") != job.arguments.end();
    const int bits = source->word_bits();
    if (bits == (split64 ? 64 : 32)) continue;
    if (bits == 64)
      std::fprintf(stderr,
                   "rngsuite: %s: the suite's tests read 32-bit words and this source's are 64 bits: add "
                   "--split64 to its words to read each as two, low half first, or choose --tests battery\n",
                   job.row.c_str());
    else
      std::fprintf(stderr,
                   "rngsuite: %s: the suite's tests read 32-bit words and this source's are %d bits%s; "
                   "--tests battery reads them as they are\n",
                   job.row.c_str(), bits, split64 ? " (--split64 splits 64-bit words only)" : "");
    return false;
  }
  return true;
}

int run(SuiteCommand& c) {
  // --jobs wins; otherwise one job per online core.
  const int parallel = c.parallel > 0 ? c.parallel : parallel_default();
  std::string dir = c.dir;
  std::string error;
  Plan plan;
  // An existing plan file means continuing, and any --size, --families, --tests or --source is
  // refused with status 2. Otherwise a new plan is made.
  if (!dir.empty() && std::filesystem::exists(plan_path(dir))) {
    if (c.planning_options) {
      std::fprintf(stderr,
                   "rngsuite: %s already has a plan; continue it with `rngsuite run --dir %s` "
                   "(and --jobs N), or choose a new directory\n",
                   dir.c_str(), dir.c_str());
      return 2;
    }
    if (!check_run_dir(dir)) return 2;
    if (!read_plan(dir, plan, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 1;
    }
    std::printf("continuing the run in %s\n", dir.c_str());
  } else {
    plan = make_plan(c.size, c.selection, own_bin_dir());
    if (plan.jobs.empty()) {
      std::fprintf(stderr, "rngsuite: the selection leaves no job to run\n");
      return 2;
    }
    // Sources are checked before a directory is made or a plan written, so a bad source leaves
    // nothing on disk.
    if (!check_sources(plan)) return 2;
    if (dir.empty()) {
      char name[64];
      const std::time_t now = std::time(nullptr);
      // With no --dir, the name is "runs/" followed by the local date and time, which fits easily
      // in the 64-byte buffer.
      std::strftime(name, sizeof name, "runs/%Y%m%d-%H%M%S", std::localtime(&now));
      dir = name;
    }
    if (!check_run_dir(dir)) return 2;
    if (!write_plan(dir, plan, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 1;
    }
    double cpu = 0;
    for (const Job& j : plan.jobs) cpu += j.expected_seconds;
    if (c.slurm)
      std::printf("plan %s: %zu jobs, about %.0f CPU seconds, in %s\n", size_name(c.size),
                  plan.jobs.size(), cpu, dir.c_str());
    else
      std::printf("plan %s: %zu jobs, about %.0f CPU seconds, %d at a time, in %s\n",
                  size_name(c.size), plan.jobs.size(), cpu, parallel, dir.c_str());
    for (const std::string& note : plan.notes) std::printf("  %s\n", note.c_str());
  }
  std::fflush(stdout);
  // Slurm submission returns right after submitting unless --wait is given. With --wait, the
  // report is printed and the status is 1 unless every planned job is done, even when the report
  // itself succeeded.
  if (c.slurm) {
    const int status = submit_plan(dir, plan, c.sbatch_options);
    if (status != 0 || !c.wait) return status;
    if (wait_for_slurm(dir) != 0) return 1;
    std::printf("\n");
    const int report_status = report(dir, "", "");
    return gather_progress(dir, plan, 1).jobs_done == static_cast<int>(plan.jobs.size())
               ? report_status
               : 1;
  }
  const int status = run_local(dir, plan, parallel);
  // A status of 130 from run_local is passed on without a report. Any other nonzero status from
  // the run wins over the report's.
  if (status == 130) return status;
  std::printf("\n");
  const int report_status = report(dir, "", "");
  return status != 0 ? status : report_status;
}

int status(const std::string& dir) {
  std::string error;
  // A battery plan is reported in full, followed by the scheduler's lines.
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
  // Progress is first estimated at one job per core. When the scheduler has lines, it is estimated
  // again at the number of jobs running now, at least 1.
  RunProgress progress = gather_progress(dir, plan, parallel_default());
  // On a cluster the run goes as fast as the jobs running now.
  if (!scheduler.empty()) progress = gather_progress(dir, plan, std::max(1, progress.jobs_running));
  for (const std::string& line : progress_lines(progress, 200)) std::printf("%s\n", line.c_str());
  for (const std::string& line : scheduler) std::printf("%s\n", line.c_str());
  return 0;
}

// Runs one planned job by its ID. A plan that cannot be read gives status 1; an ID not in it gives
// 2.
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

int battery(SuiteCommand& c) {
  std::string dir = c.dir;
  std::string error;
  BatteryPlan plan;
  if (!dir.empty() && std::filesystem::exists(battery_plan_path(dir))) {
    // Continuing takes only --jobs, --threads, --engine, --sbatch and --wait. Any SOURCE, source
    // option, --seeds or --max-words would describe a new plan.
    if (!c.source.empty() || !c.source_options.empty() || c.seeds || !c.max_words.empty()) {
      std::fprintf(stderr,
                   "rngsuite: %s already has a battery plan; continue it with "
                   "`rngsuite battery --dir %s`, or choose a new directory\n",
                   dir.c_str(), dir.c_str());
      return 2;
    }
    if (!check_run_dir(dir)) return 2;
    if (!read_battery_plan(dir, plan, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 1;
    }
    std::printf("continuing the battery in %s\n", dir.c_str());
  } else {
    // parse_options required a SOURCE or --dir, so here `dir` was given but holds no battery plan.
    if (c.source.empty()) {
      std::fprintf(stderr, "rngsuite: %s holds no battery plan\n", dir.c_str());
      return 2;
    }
    std::vector<std::vector<std::string>> seedings;
    // make_seedings fills one word list per seeding and records its rule in `plan.rule`.
    if (!make_seedings(c.source, c.seeds, seedings, plan.rule, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 2;
    }
    // The options take_source_option set aside are added to the end of every seeding.
    for (std::vector<std::string>& words : seedings)
      words.insert(words.end(), c.source_options.begin(), c.source_options.end());
    // Every seeding must be a source rngbattery takes, before any job runs.
    for (const std::vector<std::string>& words : seedings) {
      SourceMessage message;
      if (!open_source(words, message)) {
        std::fprintf(stderr, "rngsuite: %s\n", message.text);
        return 2;
      }
    }
    // Without --max-words the plan keeps its own default, which also sets each job's expected time
    // below.
    if (!c.max_words.empty()) plan.max_words = c.max_words;
    plan.threads = c.threads;
    if (dir.empty()) {
      char name[64];
      const std::time_t now = std::time(nullptr);
      std::strftime(name, sizeof name, "runs/battery-%Y%m%d-%H%M%S", std::localtime(&now));
      dir = name;
    }
    if (!check_run_dir(dir)) return 2;
    for (size_t i = 0; i < seedings.size(); ++i) {
      BatteryJob job;
      char id[24];
      // IDs are 1-based and zero-padded to three digits: the first is "001" and the thousandth is
      // "1000", which fits in the 24-byte buffer. Each job's results go under "jobs/" plus its ID.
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
  if (c.slurm) {
    bool answered = false;
    const std::map<std::string, std::string> queued = queued_jobs(dir, answered);
    if (!answered) {
      std::fprintf(stderr, "rngsuite: squeue does not answer: is Slurm reachable from here?\n");
      return 1;
    }
    // `none` stays empty, so submit sends only the work array, with one task per unfinished
    // seeding. Each task asks for `plan.threads` CPUs.
    SlurmArray work, none;
    work.command = "battery-job";
    work.cpus_per_task = plan.threads;
    work.user_options = c.sbatch_options;
    int done = 0, waiting = 0, running = 0;
    // Each job falls into the first case that fits: done, queued in Slurm, held by a running job,
    // or submitted.
    for (const BatteryJob& job : plan.jobs) {
      if (battery_job_done(dir, plan, job))
        ++done;
      else if (queued.count(job.id))
        ++waiting;
      else if (battery_job_held(dir, job))
        ++running;
      else
        work.tasks.push_back({job.id, job.expected_seconds});
    }
    status = submit(dir, work, none, done, waiting, running);
    if (status != 0 || !c.wait) return status;
    if (wait_for_slurm(dir) != 0) return 1;
  } else {
    // By default, local jobs share the cores by thread count: 16 cores at 4 threads each run 4
    // jobs at a time, and never fewer than 1.
    const int parallel = c.parallel > 0 ? c.parallel : std::max(1, parallel_default() / plan.threads);
    status = run_battery_local(dir, plan, parallel);
    if (status == 130) return status;
  }
  std::printf("\n");
  const int not_done = write_battery_report(stdout, dir, plan);
  // Any nonzero value from write_battery_report, like any nonzero status before it, makes the exit
  // status 1.
  return status != 0 || not_done ? 1 : 0;
}

// Runs one seeding's job by ID. An unreadable plan gives status 1; an unknown ID gives 2.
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
  static SuiteCommand command;
  // A line that does not parse ends here with the usage and status 2. Otherwise the command's kind
  // picks the handler, whose status becomes the exit status.
  if (!parse_suite_command(argc, argv, command)) return usage(command);
  switch (command.kind) {
    case SuiteCommand::Kind::run: return run(command);
    case SuiteCommand::Kind::run_job: return run_job_command(command.dir, command.id);
    case SuiteCommand::Kind::status: return status(command.dir);
    case SuiteCommand::Kind::report: return report(command.dir, command.html, command.json);
    case SuiteCommand::Kind::battery: return battery(command);
    case SuiteCommand::Kind::battery_job: return battery_job_command(command.dir, command.id);
  }
  // Reached only when the kind matches none of the cases above.
  return usage(command);
}
