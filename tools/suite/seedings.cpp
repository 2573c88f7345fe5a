/*
 * Turns one source into numbered seedings, stores them as the battery plan in DIR/battery.txt,
 * runs each seeding as a job of rngbattery, and sums up what the jobs found. make_seedings builds
 * the word lists, write_battery_plan saves them, and read_battery_plan loads them back with
 * find_battery_job looking jobs up by id. run_battery_local forks this binary as "battery-job DIR
 * ID" for each unfinished job, and each such process runs run_battery_job under the job's lock
 * file. Each job directory holds a state.txt, and a job counts as done only when that file says
 * done and the battery JSON shows a finished run at the plan's max words.
 */
#include "tools/suite/seedings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "include/rngplugin.h"
#include "tools/suite/battery_result.h"
#include "tools/suite/job.h"
#include "tools/suite/plan.h"
#include "tools/suite/text.h"

namespace suite {

namespace {

constexpr const char* STATE_FILE = "state.txt";

// Decimal, or hexadecimal with 0x; at most `max`.
bool parse_number(const std::string& text, uint64_t max, uint64_t& value, bool& hex) {
  // Hex needs something after the prefix, so "0x" alone takes the decimal path and fails the digit
  // check; "0x1F" gives digits "1F", value 31.
  hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                            std::string::npos)
    return false;
  // errno is cleared so ERANGE can only come from this strtoull, for example a decimal above
  // 2^64-1.
  errno = 0;
  value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  return errno != ERANGE && value <= max;
}

std::string format_number(uint64_t value, bool hex) {
  char text[32];
  // Keeps the form the user gave: a hex seed 0xff plus one is written back as 0x100.
  std::snprintf(text, sizeof text, hex ? "0x%" PRIx64 : "%" PRIu64, value);
  return text;
}

std::string job_path(const std::string& run_dir, const BatteryJob& job) {
  return run_dir + "/" + job.directory;
}

// What the job's battery JSON says; an empty result when there is none.
BatteryResult result_of(const std::string& run_dir, const BatteryJob& job) {
  BatteryResult result;
  std::string error;
  // The read's error is dropped, so callers get whatever a default-constructed result holds when
  // the file is missing or broken.
  read_battery_result(job_path(run_dir, job) + "/" + BATTERY_JSON, result, error);
  return result;
}

uint64_t max_words_of(const BatteryPlan& plan) {
  // parse_words's return is ignored, so this default is kept unless parse_words writes to words.
  uint64_t words = BATTERY_DEFAULT_MAX_WORDS;
  parse_words(plan.max_words, words);
  return words;
}

std::string state_of(const std::string& run_dir, const BatteryJob& job) {
  std::string text;
  // A missing file, or one not starting with "state ", reads as "pending".
  if (!read_text(job_path(run_dir, job) + "/" + STATE_FILE, text) || text.rfind("state ", 0) != 0)
    return "pending";
  // Takes the text from after "state " up to the first newline: "state done\nstatus 0..." gives
  // "done".
  return text.substr(6, text.find('\n') - 6);
}

// Writes four lines (state, status, seconds, host); a failed write is only reported on stderr and
// does not stop the job.
void write_state(const std::string& dir, const char* state, int status, double seconds) {
  char host[256] = "";
  // The size less one leaves the last byte zero, so a cut host name is still terminated.
  gethostname(host, sizeof host - 1);
  char text[512];
  std::snprintf(text, sizeof text, "state %s\nstatus %d\nseconds %.3f\nhost %s\n", state, status,
                seconds, host);
  const std::string path = dir + "/" + STATE_FILE;
  if (!write_atomically(path, text))
    std::fprintf(stderr, "rngsuite: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
}

double now_seconds() {
  timespec t;
  // A monotonic clock, so the measured seconds do not jump when the wall clock is set.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

// Fills seedings with count word lists. A plugin source gets an absolute library path and SEED +
// i, and a family source keeps its words with i added to the last one. rule gets a one-line
// description of how the seedings were made. With a count of zero or less, seedings stays empty
// and the call still succeeds.
bool make_seedings(const std::vector<std::string>& source, int count,
                   std::vector<std::vector<std::string>>& seedings, std::string& rule,
                   std::string& error) {
  seedings.clear();
  if (source.empty()) {
    error = "no source: give FAMILY SEEDING WORD... or plugin LIB.so [SEED]";
    return false;
  }
  for (const std::string& w : source) {
    // Words are joined with spaces in battery.txt and split on spaces when read back, so an empty
    // word or one holding whitespace would not come back the same.
    if (w.empty() || w.find_first_of(" \t\n") != std::string::npos) {
      error = "source word '" + w + "' is empty or holds a space";
      return false;
    }
  }
  if (source[0] == "stdin") {
    error = "standard input cannot be seeded: give a family with its seeding, or a plugin";
    return false;
  }
  if (source[0] == "plugin") {
    if (source.size() < 2 || source.size() > 3) {
      error = "a plugin source is plugin LIB.so [SEED]";
      return false;
    }
    std::error_code ec;
    // Absolute, so the library still resolves when the job runs with its own directory as the
    // working directory.
    const std::string library = std::filesystem::absolute(source[1], ec).string();
    uint64_t seed = RNGPLUGIN_DEFAULT_SEED;
    bool hex = false;
    if (source.size() == 3 && !parse_number(source[2], UINT64_MAX, seed, hex)) {
      error = "plugin seed '" + source[2] + "' is not a 64-bit number";
      return false;
    }
    for (int i = 0; i < count; ++i)
      seedings.push_back({"plugin", library, format_number(seed + static_cast<uint64_t>(i), hex)});
    rule = "seeding i: the plugin's SEED + i";
    return true;
  }
  uint64_t last = 0;
  bool hex = false;
  // Needs FAMILY, SEEDING and at least one word, and the last word must fit in 32 bits.
  if (source.size() < 3 || !parse_number(source.back(), UINT32_MAX, last, hex)) {
    error = "seedings of '" + source[0] +
            "' need seed words (FAMILY SEEDING WORD...): seeding i adds i to the last word";
    return false;
  }
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> words = source;
    // Masked to 32 bits: last 7 with count 3 gives 7, 8, 9, and last 0xffffffff with i 1 gives
    // 0x0.
    words.back() = format_number((last + static_cast<uint64_t>(i)) & UINT32_MAX, hex);
    seedings.push_back(words);
  }
  rule = "seeding i: the last seed word + i";
  return true;
}

// Measured here with --threads 1: about 60 ns a word for the whole battery.
double battery_expected_seconds(const std::string& max_words) {
  uint64_t words = 0;
  parse_words(max_words, words);
  // One second plus 60 ns a word, rounded to tenths: 100000000 words gives 1 + 6 = 7.0 seconds.
  return std::round((1 + 6e-8 * static_cast<double>(words)) * 10) / 10;
}

std::string battery_plan_path(const std::string& run_dir) { return run_dir + "/battery.txt"; }

bool write_battery_plan(const std::string& run_dir, const BatteryPlan& plan, std::string& error) {
  // Writes a .new file, flushes and syncs it, then renames it over the plan, so readers see either
  // the old plan or the whole new one.
  const std::string path = battery_plan_path(run_dir), temporary = path + ".new";
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  if (!f) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  // The max-words, threads and rule header lines are what read_battery_plan picks up again by
  // their prefixes.
  std::fprintf(f,
               "# rngsuite battery plan (see docs/rngsuite.md): one seeding of the source a line,\n"
               "# fields separated by tabs: id, the source's words, expected seconds,\n"
               "# job directory. A job runs as `rngsuite battery-job DIR ID`.\n"
               "# max-words %s\n# threads %d\n# rule %s\n",
               plan.max_words.c_str(), plan.threads, plan.rule.c_str());
  for (const BatteryJob& j : plan.jobs) {
    std::string words;
    for (const std::string& w : j.source) words += (words.empty() ? "" : " ") + w;
    std::fprintf(f, "%s\t%s\t%.1f\t%s\n", j.id.c_str(), words.c_str(), j.expected_seconds,
                 j.directory.c_str());
  }
  const bool written = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  // The rename happens only after a good sync and close; on failure battery.txt is left as it was
  // and the .new file stays behind.
  if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool read_battery_plan(const std::string& run_dir, BatteryPlan& plan, std::string& error) {
  const std::string path = battery_plan_path(run_dir);
  std::string text;
  if (!read_text(path, text)) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Reset so that header lines missing from the file leave BatteryPlan's defaults.
  plan = BatteryPlan{};
  int line_number = 0;
  for (const std::string& line : lines_of(text)) {
    ++line_number;
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (line.rfind("# max-words ", 0) == 0) plan.max_words = line.substr(12);
      // atoi gives 0 for text that is not a number, and the max keeps threads at 1 or more.
      if (line.rfind("# threads ", 0) == 0) plan.threads = std::max(1, std::atoi(line.c_str() + 10));
      if (line.rfind("# rule ", 0) == 0) plan.rule = line.substr(7);
      continue;
    }
    const std::vector<std::string> fields = split(line, '\t');
    BatteryJob job;
    // A line with other than four tab-separated fields leaves the job empty, and the check below
    // then rejects it.
    if (fields.size() == 4) {
      job.id = fields[0];
      for (const std::string& word : split(fields[1], ' '))
        if (!word.empty()) job.source.push_back(word);
      job.expected_seconds = std::atof(fields[2].c_str());
      job.directory = fields[3];
    }
    // The directory is joined to run_dir, so paths starting at the root or holding ".." are
    // refused. Duplicate ids are refused too, so a lookup by id finds one job.
    if (job.id.empty() || job.source.empty() || job.directory.empty() ||
        job.directory[0] == '/' || job.directory.find("..") != std::string::npos ||
        find_battery_job(plan, job.id)) {
      error = path + ":" + std::to_string(line_number) + ": not a battery job line";
      return false;
    }
    plan.jobs.push_back(std::move(job));
  }
  return true;
}

// A linear scan that returns the first match, or null when no job has the id.
const BatteryJob* find_battery_job(const BatteryPlan& plan, const std::string& id) {
  for (const BatteryJob& j : plan.jobs)
    if (j.id == id) return &j;
  return nullptr;
}

namespace {

// Done, given what its JSON says.
bool done_with(const std::string& run_dir, const BatteryPlan& plan, const BatteryJob& job,
               const BatteryResult& result) {
  // A state file saying done is not enough on its own: the JSON must also show the battery
  // finished at the plan's max words.
  return state_of(run_dir, job) == "done" && battery_finished(result, max_words_of(plan));
}

}  // namespace

bool battery_job_done(const std::string& run_dir, const BatteryPlan& plan, const BatteryJob& job) {
  return done_with(run_dir, plan, job, result_of(run_dir, job));
}

bool battery_job_held(const std::string& run_dir, const BatteryJob& job) {
  // The lock is DIR.lock beside the job directory. A shared non-blocking lock that would block
  // means another process holds the exclusive lock; any shared lock taken here is dropped by the
  // close. A missing lock file reads as not held.
  const int fd = open((job_path(run_dir, job) + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

int run_battery_job(const std::string& run_dir, const BatteryPlan& plan, const BatteryJob& job,
                    const std::string& bin_dir) {
  const std::string dir = job_path(run_dir, job);
  std::error_code ec;
  // The parent is created first because the lock file lives in it, beside the job directory.
  std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
  // The lock is inherited by rngbattery: no second runner while either lives.
  const int lock = lock_job(dir + ".lock");
  if (lock < 0) {
    std::fprintf(stderr, "rngsuite: job %s (%s) is held by another process\n", job.id.c_str(),
                 dir.c_str());
    // Exit codes: 3 held elsewhere, 0 done, 1 failed.
    return 3;
  }
  // Checked only after the lock is taken, so no other runner can change the job between this check
  // and the run.
  if (battery_job_done(run_dir, plan, job)) {
    close(lock);
    return 0;
  }
  // The battery cannot continue a stream it read part of: start over, and
  // keep what the cut run wrote beside the fresh directory.
  if (access(dir.c_str(), F_OK) == 0) {
    const std::string aside = move_aside(dir);
    if (!aside.empty())
      std::fprintf(stderr, "rngsuite: job %s was cut short; its directory is now %s\n",
                   job.id.c_str(), aside.c_str());
  }
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "rngsuite: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    close(lock);
    return 1;
  }
  // Marked running before rngbattery starts; if the process is killed, the state stays running and
  // later runs do not count the job as done.
  write_state(dir, "running", 0, 0);
  const double start = now_seconds();
  std::vector<std::string> command = {bin_dir + "/rngbattery"};
  command.insert(command.end(), job.source.begin(), job.source.end());
  command.insert(command.end(), {"--max-words", plan.max_words, "--threads",
                                 std::to_string(plan.threads), "--json", BATTERY_JSON});
  const int code = run_in_directory(command, dir);
  // rngbattery: 0 no FAIL, 1 a FAIL; anything else (bad arguments, a
  // broken plugin, an unwritable JSON file, a signal) leaves the job failed.
  const bool done = (code == 0 || code == 1) && battery_finished(result_of(run_dir, job), max_words_of(plan));
  write_state(dir, done ? "done" : "failed", code, now_seconds() - start);
  close(lock);
  return done ? 0 : 1;
}

namespace {

// Only set by the signal handler and read by the loop below.
volatile sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

}  // namespace

int run_battery_local(const std::string& run_dir, const BatteryPlan& plan, int parallel) {
  std::error_code ec;
  // The running binary's own path, so children re-run it as "battery-job DIR ID".
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::vector<const BatteryJob*> queue;
  for (const BatteryJob& j : plan.jobs)
    if (!battery_job_done(run_dir, plan, j)) queue.push_back(&j);
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  // No SA_RESTART flag is set, so a signal makes waitpid return early and the loop sees
  // interrupted.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::map<pid_t, const BatteryJob*> running;
  size_t next = 0;
  int failed = 0;
  const std::string log_path = run_dir + "/run-job.log";
  while (!interrupted && (next < queue.size() || !running.empty())) {
    while (!interrupted && next < queue.size() && static_cast<int>(running.size()) < parallel) {
      const BatteryJob& job = *queue[next++];
      const pid_t parent = getpid();
      const pid_t pid = fork();
      if (pid == 0) {
        // The child is killed if the parent dies; the getppid check covers a parent that died
        // before prctl took effect.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        // The job's stderr is appended to run-job.log in the run directory.
        if (log >= 0) dup2(log, 2);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execl(self.c_str(), self.c_str(), "battery-job", run_dir.c_str(), job.id.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
      }
      // Only children that were forked are tracked and waited for.
      if (pid > 0) running[pid] = &job;
    }
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) continue;  // EINTR: interrupted is looked at above
    const auto it = running.find(pid);
    // Children not started by this loop are ignored.
    if (it == running.end()) continue;
    const BatteryJob& job = *it->second;
    running.erase(it);
    // Only a normal exit with status 0 counts as done; death by a signal counts as failed.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    failed += !ok;
    std::string words;
    for (const std::string& w : job.source) words += " " + w;
    std::printf("%s %s%s: %s\n", ok ? "done  " : "FAILED", job.id.c_str(), words.c_str(),
                ok ? result_of(run_dir, job).outcome.c_str() : "see its stderr.txt");
    std::fflush(stdout);
  }
  if (interrupted) {
    // On a signal, each running child gets SIGTERM and is waited for before the function returns
    // 130.
    for (const auto& [pid, job] : running) kill(pid, SIGTERM);
    for (const auto& [pid, job] : running) waitpid(pid, nullptr, 0);
    std::printf("interrupted; run again with --dir %s to finish\n", run_dir.c_str());
    return 130;
  }
  return failed ? 1 : 0;
}

int write_battery_report(std::FILE* out, const std::string& run_dir, const BatteryPlan& plan) {
  std::string first_source;
  // The heading names the first job's source, since the seedings differ only in their seed.
  for (const std::string& w : plan.jobs.empty() ? std::vector<std::string>{} : plan.jobs[0].source)
    first_source += (first_source.empty() ? "" : " ") + w;
  std::fprintf(out, "battery of %s, %zu seedings (%s), up to %s words\n", first_source.c_str(),
               plan.jobs.size(), plan.rule.c_str(), plan.max_words.c_str());
  // outcome -> (words, seedings); the failing outcomes ordered by length.
  struct Outcome {
    uint64_t words = 0;
    bool fail = false;
    int seedings = 0;
  };
  std::map<std::string, Outcome> outcomes;
  std::map<std::string, int> failed_by;  // "test view" -> seedings
  int not_done = 0;
  for (const BatteryJob& job : plan.jobs) {
    std::string words;
    for (const std::string& w : job.source) words += (words.empty() ? "" : " ") + w;
    std::string outcome, failed_text;
    const BatteryResult result = result_of(run_dir, job);
    // Finished jobs are grouped by outcome; any other job is counted in not_done and shown by its
    // state.
    if (done_with(run_dir, plan, job, result)) {
      outcome = result.outcome;
      // The "test view" names graded FAIL in the first failing summary.
      std::vector<std::string> failed;
      const BatteryResult::Summary* failure = first_failure(result);
      // Names are "test view", listed once each, taken from the first failing summary only.
      for (const BatteryResult::Result& r : failure ? failure->results : std::vector<BatteryResult::Result>{}) {
        const std::string name = r.test + " " + r.view;
        if (r.verdict() == rngreport::Verdict::fail &&
            std::find(failed.begin(), failed.end(), name) == failed.end())
          failed.push_back(name);
      }
      Outcome& o = outcomes[outcome];
      // Each job with this outcome overwrites words, which stays 0 for an outcome with no failure.
      o.words = failure ? failure->words : 0;
      o.fail = failure != nullptr;
      ++o.seedings;
      // "rank all32 low1, lincomp low1": each test once, with its views.
      std::vector<std::pair<std::string, std::string>> by_test;
      for (const std::string& f : failed) {
        ++failed_by[f];
        // Splits at the first space: "rank all32" gives test "rank" and view "all32".
        const std::string test = f.substr(0, f.find(' ')), view = f.substr(f.find(' ') + 1);
        auto it = std::find_if(by_test.begin(), by_test.end(),
                               [&](const auto& t) { return t.first == test; });
        if (it == by_test.end())
          by_test.push_back({test, view});
        else
          it->second += " " + view;
      }
      for (const auto& [test, views] : by_test)
        failed_text += (failed_text.empty() ? "  " : ", ") + test + " " + views;
    } else {
      ++not_done;
      // Shown as "running" while the lock is held, otherwise as state.txt's state or "pending".
      outcome = battery_job_held(run_dir, job) ? "running" : state_of(run_dir, job);
    }
    std::fprintf(out, "  %s  %-28s %s%s\n", job.id.c_str(), words.c_str(), outcome.c_str(),
                 failed_text.c_str());
  }
  std::vector<std::pair<std::string, Outcome>> sorted(outcomes.begin(), outcomes.end());
  // Failing outcomes come first, sorted by the words of their first failure; the stable sort keeps
  // the map's alphabetical order for ties.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    if (a.second.fail != b.second.fail) return a.second.fail;  // failures first
    return a.second.words < b.second.words;
  });
  std::fprintf(out, "first failure:\n");
  for (const auto& [outcome, o] : sorted)
    std::fprintf(out, "  %-34s %3d of %zu seedings\n", outcome.c_str(), o.seedings,
                 plan.jobs.size());
  if (not_done) std::fprintf(out, "  %-34s %3d of %zu seedings\n", "not finished", not_done,
                             plan.jobs.size());
  if (!failed_by.empty()) {
    std::fprintf(out, "failed at the first failure (test view: seedings):\n");
    std::vector<std::pair<std::string, int>> by(failed_by.begin(), failed_by.end());
    // Most seedings first, with ties left in alphabetical order.
    std::stable_sort(by.begin(), by.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [name, n] : by) std::fprintf(out, "  %-34s %3d\n", name.c_str(), n);
  }
  // Returns how many jobs are not finished, 0 when all are.
  return not_done;
}

}  // namespace suite
