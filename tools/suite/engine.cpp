/*
 * Runs a plan's jobs on this machine and reports their progress. run_local takes an exclusive lock
 * on the run directory and queues the unfinished jobs, longest first with speed jobs last. It
 * forks one child per job, which re-executes this program as "run-job", then polls for children
 * that exit while redrawing a progress display on a terminal. gather_progress reads each job's
 * record and trial count back from the run directory's files and estimates the time left;
 * progress_lines turns that into text. Because state is read back from those files, an interrupted
 * run resumes from its whole trials.
 */
#include "tools/suite/engine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "harness/output.h"
#include "tools/suite/battery_result.h"

namespace suite {

namespace {

// A monotonic clock, so wall times do not jump when the system clock is set.
double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// True while some process holds the job's lock (a runner and its program).
bool job_held(const std::string& run_dir, const Job& job) {
  const int fd = open((job_dir(run_dir, job) + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A non-blocking shared lock fails with EWOULDBLOCK only while someone holds the file
  // exclusively. A missing lock file means no holder. Any lock taken here is dropped by the close.
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

std::string duration(double seconds) {
  char text[32];
  // Rounds first, so 59.6 s shows as "1 min 00 s" and 3725 s as "1 h 02 min".
  const long s = std::lround(seconds);
  if (s < 60)
    std::snprintf(text, sizeof text, "%ld s", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld h %02ld min", s / 3600, s / 60 % 60);
  return text;
}

// What a job runs, in a few words: "chi7-xor", "pcg32: chi7 --trials 3",
// "Rb5u: battery to 2^26".
std::string command_of(const Job& job) {
  std::string command = job.tool() ? job.row + ":" : job.program;
  if (job.test == Test::battery) return command + " battery to " + length_text(battery_max_words(job));
  for (const std::string& a : job.arguments) command.append(" ").append(a);
  return command;
}

}  // namespace

RunProgress gather_progress(const std::string& run_dir, const Plan& plan, int parallel) {
  RunProgress r;
  double measured = 0, measured_expected = 0, longest_left = 0;
  const long long now = static_cast<long long>(time(nullptr));
  for (const Job& job : plan.jobs) {
    JobProgress j;
    j.job = &job;
    j.record = read_record(run_dir, job);
    j.trials = trials_done(run_dir, job);
    // A record that says running counts only while its lock is held; otherwise its runner is gone.
    j.running = j.record.state == JobState::running && job_held(run_dir, job);
    // Done needs both the record's state and the full count of trials.
    const bool done = j.record.state == JobState::done && j.trials == job.trials;
    r.jobs_done += done;
    r.jobs_failed += j.record.state == JobState::failed;
    r.jobs_running += j.running;
    r.trials_done += j.trials;
    r.trials_planned += job.trials;
    const double per_trial = job.expected_seconds / job.trials;
    r.cpu_planned += job.expected_seconds;
    r.cpu_done += per_trial * j.trials;
    // Measured against expected, from whole trials timed in this attempt or the last.
    const int timed = j.trials - j.record.trials_at_start;
    double seconds = 0;
    if (j.running) seconds = static_cast<double>(now - j.record.started);
    else if (done) seconds = j.record.seconds;
    if (timed > 0 && seconds > 0) {
      measured += seconds;
      measured_expected += per_trial * timed;
    }
    if (!done) longest_left = std::max(longest_left, per_trial * (job.trials - j.trials));
    r.jobs.push_back(j);
  }
  // For example, 300 s measured against 200 s expected gives 1.5, which scales all the remaining
  // expected time. With nothing measured it stays 1.
  const double factor = measured_expected > 0 ? measured / measured_expected : 1.0;
  const double left = (r.cpu_planned - r.cpu_done) * factor;
  // The larger of the remaining CPU time spread over the slots and the longest single job left,
  // because one job cannot be split. For example, 600 s left over 4 slots is 150 s, but a job with
  // 400 s left makes the ETA 400 s, both scaled by factor.
  r.eta = r.jobs_done == static_cast<int>(plan.jobs.size())
              ? 0
              : std::max(left / std::max(1, parallel), longest_left * factor);
  return r;
}

std::vector<std::string> progress_lines(const RunProgress& p, int width) {
  std::vector<std::string> lines;
  const long long now = static_cast<long long>(time(nullptr));
  char text[512];
  for (const JobProgress& j : p.jobs) {
    // Only running, interrupted and failed jobs get a line; jobs in other states show only in the
    // totals line.
    if (j.running) {
      const double seconds = static_cast<double>(now - j.record.started);
      const int new_trials = j.trials - j.record.trials_at_start;
      char rate[48] = "";
      if (new_trials > 0 && seconds > 0)
        std::snprintf(rate, sizeof rate, ", %.3g trials/min", new_trials * 60.0 / seconds);
      std::snprintf(text, sizeof text, "  %s %-28s %5d/%-5d trials  %s%s", j.job->id.c_str(),
                    command_of(*j.job).c_str(), j.trials, j.job->trials, duration(seconds).c_str(),
                    rate);
      lines.push_back(text);
    } else if (j.record.state == JobState::running) {
      // Its runner is gone (killed, or the machine restarted): it continues
      // from its whole trials when the run is resumed.
      std::snprintf(text, sizeof text, "  %s %-28s %5d/%-5d trials  interrupted", j.job->id.c_str(),
                    command_of(*j.job).c_str(), j.trials, j.job->trials);
      lines.push_back(text);
    } else if (j.record.state == JobState::failed) {
      std::snprintf(text, sizeof text, "  %s %-28s %5d/%-5d trials  FAILED: %s", j.job->id.c_str(),
                    command_of(*j.job).c_str(), j.trials, j.job->trials, j.record.message.c_str());
      lines.push_back(text);
    }
  }
  const int total = static_cast<int>(p.jobs.size());
  // The bar grows with the terminal: 120 columns give 30 cells, and 100 or fewer give 10.
  const int bar_width = std::clamp(width - 90, 10, 30);
  const int filled =
      p.cpu_planned > 0 ? static_cast<int>(bar_width * p.cpu_done / p.cpu_planned) : 0;
  // Two cells more than bar_width for the brackets.
  std::string bar(static_cast<size_t>(bar_width) + 2, '.');
  bar.front() = '[';
  bar.back() = ']';
  for (int i = 0; i < filled; ++i) bar[static_cast<size_t>(i) + 1] = '#';
  std::snprintf(text, sizeof text,
                "%s %d/%d jobs done, %d running, %d failed; trials %lld/%lld; CPU %s of %s; ETA %s",
                bar.c_str(), p.jobs_done, total, p.jobs_running, p.jobs_failed, p.trials_done,
                p.trials_planned, duration(p.cpu_done).c_str(), duration(p.cpu_planned).c_str(),
                p.eta < 0 ? "?" : duration(p.eta).c_str());
  lines.push_back(text);
  return lines;
}

namespace {

// Set only by the signal handler; volatile sig_atomic_t lets the main loop see the change.
volatile sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

struct Running {
  pid_t pid;
  const Job* job;
};

pid_t launch(const std::string& self, const std::string& run_dir, const Job& job,
             const std::string& log_path) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // the jobs end with the engine
  // If the engine died before prctl, the child has a new parent already and the death signal would
  // never come, so it exits.
  if (getppid() != parent) _exit(127);
  // Each child appends its output to the shared run-job.log and reads /dev/null, so no job reads
  // from the terminal.
  const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  const int in = open("/dev/null", O_RDONLY);
  if (log >= 0) {
    dup2(log, 1);
    dup2(log, 2);
  }
  if (in >= 0) dup2(in, 0);
  // The child handles SIGINT and SIGTERM by default, so the engine's SIGTERM on interrupt ends it.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  execl(self.c_str(), self.c_str(), "run-job", run_dir.c_str(), job.id.c_str(),
        static_cast<char*>(nullptr));
  // Reached only when execl fails; the message goes to the log.
  std::fprintf(stderr, "rngsuite: cannot run %s: %s\n", self.c_str(), std::strerror(errno));
  _exit(127);
}

int terminal_width() {
  winsize w;
  if (ioctl(1, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  // The fallback when stdout is not a terminal.
  return 120;
}

}  // namespace

int run_local(const std::string& run_dir, const Plan& plan, int parallel) {
  parallel = std::max(1, parallel);
  const std::string lock_path = run_dir + "/run.lock";
  const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  bool locked = false;
  // Retries for about 10 s (100 tries, 100 ms apart). If the open failed, no try is made and the
  // run is reported as taken.
  for (int tries = 0; lock >= 0 && tries < 100 && !locked; ++tries) {
    locked = flock(lock, LOCK_EX | LOCK_NB) == 0;
    if (!locked) usleep(100000);
  }
  if (!locked) {
    std::fprintf(stderr, "rngsuite: another run is going on in %s\n", run_dir.c_str());
    return 1;
  }
  std::error_code ec;
  // The program's own path, so each child re-runs this same executable.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  const std::string log_path = run_dir + "/run-job.log";

  // Unfinished jobs: the longest first, the speed programs alone at the end.
  std::vector<const Job*> queue, speed;
  for (const Job& job : plan.jobs) {
    const JobRecord r = read_record(run_dir, job);
    if (r.state == JobState::done && trials_done(run_dir, job) == job.trials) continue;
    (job.test == Test::speed ? speed : queue).push_back(&job);
  }
  auto left = [&](const Job* j) {
    // For example, a 1000 s job of 10 trials with 4 done has 600 s left.
    return j->expected_seconds * (j->trials - trials_done(run_dir, *j)) / j->trials;
  };
  // Long jobs start first, so none of them begins last and stretches the wall time. The stable
  // sort keeps plan order among jobs with equal time left.
  std::stable_sort(queue.begin(), queue.end(),
                   [&](const Job* a, const Job* b) { return left(a) > left(b); });
  queue.insert(queue.end(), speed.begin(), speed.end());

  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // With SIGPIPE ignored, a closed stdout gives write errors instead of ending the engine.
  signal(SIGPIPE, SIG_IGN);

  const bool live = isatty(1);
  const double start = now_seconds();
  std::vector<Running> running;
  size_t next = 0;
  int drawn_lines = 0, failed = 0;
  double last_draw = 0, job_seconds = 0;
  auto clear_display = [&] {
    // Moves the cursor up over the previous frame and clears to the end of the screen.
    if (live && drawn_lines > 0) std::fprintf(stdout, "\r\033[%dA\033[J", drawn_lines);
    drawn_lines = 0;
  };
  while (!interrupted && (next < queue.size() || !running.empty())) {
    // Start jobs while there are free slots; a speed job only on an idle machine.
    while (!interrupted && next < queue.size() && static_cast<int>(running.size()) < parallel) {
      const bool timing = queue[next]->test == Test::speed;
      // A speed job waits until every other job has ended, and the break after its launch keeps it
      // alone, so nothing disturbs its timing.
      if (timing && !running.empty()) break;
      const pid_t pid = launch(self, run_dir, *queue[next], log_path);
      // On a failed fork, launching stops for this pass and is tried again on the next.
      if (pid < 0) break;
      running.push_back({pid, queue[next++]});
      if (timing) break;
      // Starts of one program in one millisecond could read the same clocks
      // and so the same seeds: start jobs a few milliseconds apart.
      usleep(20000);
    }
    int status = 0;
    // Reaps at most one child without blocking. After an exit the loop restarts at once to refill
    // the freed slot.
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      for (size_t i = 0; i < running.size(); ++i) {
        if (running[i].pid != pid) continue;
        const Job& job = *running[i].job;
        running.erase(running.begin() + static_cast<long>(i));
        const JobRecord r = read_record(run_dir, job);
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        failed += !ok;
        job_seconds += r.seconds;
        clear_display();
        // On a terminal, finished jobs show only in the display; failures are always printed.
        if (!live || !ok) {
          const int trials = trials_done(run_dir, job);
          if (ok)
            std::fprintf(stdout, "done   %s %-28s %d/%d trials in %.1f s\n", job.id.c_str(),
                         command_of(job).c_str(), trials, job.trials, r.seconds);
          else
            std::fprintf(stdout, "FAILED %s %-28s %d/%d trials: %s\n", job.id.c_str(),
                         command_of(job).c_str(), trials, job.trials,
                         r.message.empty() ? "see run-job.log" : r.message.c_str());
          std::fflush(stdout);
        }
        break;
      }
      continue;
    }
    // Redraws at most every half second.
    if (live && now_seconds() - last_draw >= 0.5) {
      last_draw = now_seconds();
      const std::vector<std::string> lines =
          progress_lines(gather_progress(run_dir, plan, parallel), terminal_width());
      std::string frame;
      if (drawn_lines > 0) frame = "\r\033[" + std::to_string(drawn_lines) + "A\033[J";
      // Lines are cut one column short of the width so none wraps; a wrapped line would make
      // drawn_lines too small to erase the frame.
      const size_t width = static_cast<size_t>(terminal_width() - 1);
      for (const std::string& line : lines) frame += line.substr(0, width) + "\n";
      write_all(1, frame.data(), frame.size());
      drawn_lines = static_cast<int>(lines.size());
    }
    // Polls every 50 ms.
    usleep(50000);
  }
  clear_display();
  if (interrupted) {
    // Sends SIGTERM to every child and waits for each, so none is left running when the resume
    // message prints.
    for (const Running& r : running) kill(r.pid, SIGTERM);
    for (const Running& r : running) waitpid(r.pid, nullptr, 0);
    std::fprintf(stdout, "interrupted; whole trials are kept. Resume with: rngsuite run --dir %s\n",
                 run_dir.c_str());
    close(lock);
    return 130;
  }
  const double wall = now_seconds() - start;
  // Counts again from the files, so jobs finished by earlier runs count toward success.
  const RunProgress p = gather_progress(run_dir, plan, parallel);
  std::fprintf(stdout, "%d/%zu jobs done", p.jobs_done, plan.jobs.size());
  if (failed) std::fprintf(stdout, ", %d failed (run again to retry them)", failed);
  std::fprintf(stdout, "; wall %.1f s, jobs' run time %.1f s", wall, job_seconds);
  // A ratio below 1 means jobs overlapped in time.
  if (job_seconds > 0) std::fprintf(stdout, " (wall / run time %.2f)", wall / job_seconds);
  std::fprintf(stdout, "\n");
  close(lock);
  return p.jobs_done == static_cast<int>(plan.jobs.size()) ? 0 : 1;
}

}  // namespace suite
