#include "tools/suite/job.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "harness/output.h"
#include "tools/suite/battery_result.h"
#include "tools/suite/text.h"

namespace suite {

namespace {

bool starts_with(const std::string& s, size_t at, const char* prefix) {
  return s.compare(at, std::strlen(prefix), prefix) == 0;
}

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}



std::string record_path(const std::string& dir) { return dir + "/state.txt"; }

void write_record(const std::string& dir, const JobRecord& r) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "state %s\nattempts %d\nseconds %.3f\nstarted %lld\ntrials_at_start %d\n"
                "status %d\nhost %s\nmessage %s\n",
                job_state_name(r.state), r.attempts, r.seconds, r.started, r.trials_at_start,
                r.status, r.host.c_str(), r.message.c_str());
  if (!write_atomically(record_path(dir), text))
    std::fprintf(stderr, "rngsuite: cannot write %s: %s\n", record_path(dir).c_str(),
                 std::strerror(errno));
}

std::string host_name() {
  char name[256] = "";
  gethostname(name, sizeof name - 1);
  return name;
}

}  // namespace

TrialCount count_trials(Test test, const std::string& text, int limit) {
  // The line that closes a trial in each kind of file.
  const char* closing = "";
  switch (test) {
    case Test::chi6:
    case Test::chi7:
    case Test::chi8: closing = " k="; break;
    case Test::len03:
    case Test::lenser: closing = "KaiSq(1to30)="; break;
    case Test::pair: closing = "Ave="; break;
    case Test::lag: closing = "Loop=\t"; break;
    case Test::speed: closing = "-------------------"; break;
    case Test::battery: return TrialCount{};  // its run is read from its JSON file
  }
  TrialCount count;
  size_t start = 0;
  while (start < text.size() && count.trials < limit) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    if (starts_with(text, start, closing)) {
      ++count.trials;
      count.end = end + 1;
    }
    start = end + 1;
  }
  return count;
}

const char* job_state_name(JobState s) {
  switch (s) {
    case JobState::pending: return "pending";
    case JobState::running: return "running";
    case JobState::done: return "done";
    case JobState::failed: break;
  }
  return "failed";
}

std::string job_dir(const std::string& run_dir, const Job& job) {
  return run_dir + "/" + job.directory;
}

JobRecord read_record(const std::string& run_dir, const Job& job) {
  JobRecord r;
  std::string text;
  if (!read_text(record_path(job_dir(run_dir, job)), text)) return r;
  for (const std::string& line : lines_of(text)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = line.substr(0, space), value = line.substr(space + 1);
    if (key == "state") {
      for (JobState s : {JobState::pending, JobState::running, JobState::done, JobState::failed})
        if (value == job_state_name(s)) r.state = s;
    } else if (key == "attempts") {
      r.attempts = std::atoi(value.c_str());
    } else if (key == "seconds") {
      r.seconds = std::atof(value.c_str());
    } else if (key == "started") {
      r.started = std::atoll(value.c_str());
    } else if (key == "trials_at_start") {
      r.trials_at_start = std::atoi(value.c_str());
    } else if (key == "status") {
      r.status = std::atoi(value.c_str());
    } else if (key == "host") {
      r.host = value;
    } else if (key == "message") {
      r.message = value;
    }
  }
  return r;
}

int trials_done(const std::string& run_dir, const Job& job) {
  if (job.test == Test::battery) {
    BatteryResult result;
    std::string error;
    return read_battery_result(job_dir(run_dir, job) + "/" + BATTERY_JSON, result, error) &&
                   battery_finished(result, battery_max_words(job))
               ? 1
               : 0;
  }
  std::string text;
  if (!read_text(job_dir(run_dir, job) + "/" + result_file(job), text)) return 0;
  return std::min(count_trials(job.test, text).trials, job.trials);
}

std::string own_bin_dir() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

namespace {

// Keeps the first `keep` whole trials of a result file and drops what follows
// them (a trial cut short, or trials beyond the plan); returns the trials kept.
int trim_result(const std::string& path, Test test, int keep) {
  std::string text;
  if (!read_text(path, text)) return 0;
  const TrialCount count = count_trials(test, text, keep);
  if (count.end < text.size() && truncate(path.c_str(), static_cast<off_t>(count.end)) != 0)
    std::fprintf(stderr, "rngsuite: cannot truncate %s: %s\n", path.c_str(), std::strerror(errno));
  return count.trials;
}

// The arguments that ask the program for `missing` more trials.
std::vector<std::string> arguments_for(const Job& job, int missing) {
  std::vector<std::string> args = job.arguments;
  const std::string n = std::to_string(missing);
  switch (job.test) {
    case Test::len03: args.resize(2); args[1] = n; break;                // xx yy
    case Test::lenser: args.resize(std::max<size_t>(args.size(), 1)); args[0] = n; break;
    case Test::pair:                                                     // shift ratio Loop iiLoop
      if (args.size() < 4) args.resize(4);
      for (size_t i = 0; i < 3; ++i)
        if (args[i].empty()) args[i] = i == 0 ? "0" : i == 1 ? "75" : "1";
      args[3] = n;
      break;
    case Test::lag: args.assign(1, n); break;
    default: break;  // chi-square: none; speed: one run
  }
  return args;
}

// The command line of a job that has `done` of its trials: a program asked
// for the missing ones; the tools run whole, as the plan says, on their source.
std::vector<std::string> command_of(const Job& job, const std::string& bin_dir, int done) {
  std::vector<std::string> argv = {bin_dir + "/" + job.program};
  if (job.program == RNGBATTERY) {
    argv.insert(argv.end(), job.source.begin(), job.source.end());
    argv.insert(argv.end(), job.arguments.begin(), job.arguments.end());
    argv.insert(argv.end(), {"--json", BATTERY_JSON});
  } else if (job.program == RNGTEST) {
    argv.insert(argv.end(), job.arguments.begin(), job.arguments.end());
    argv.insert(argv.end(), {"--tag", job.row, "--source", join(job.source, " ")});
  } else {
    const std::vector<std::string> args = arguments_for(job, job.trials - done);
    argv.insert(argv.end(), args.begin(), args.end());
  }
  return argv;
}

}  // namespace

int lock_job(const std::string& lock_path) {
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT, 0666);  // inherited by the program
  if (fd < 0) return -1;
  for (int tries = 0; tries < 150; ++tries) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    usleep(100000);
  }
  close(fd);
  return -1;
}

std::string move_aside(const std::string& dir) {
  for (int n = 1;; ++n) {
    const std::string aside = dir + ".aside" + std::to_string(n);
    if (access(aside.c_str(), F_OK) == 0) continue;
    if (std::rename(dir.c_str(), aside.c_str()) == 0) return aside;
    return "";
  }
}

namespace {

struct Outcome {
  int status = 0;        // exit status, or -signal
  bool stopped = false;  // stopped by us once the result file held enough
};

// Runs the program (argv[0] its path) in `dir` with its standard output
// through us into stdout.txt; `stop_after` > 0 stops it after that many more
// trial lines, once the result file `result_path` holds `wanted` whole trials.
Outcome run_program(const std::vector<std::string>& command, const std::string& dir, Test test,
                    int stop_after, const std::string& result_path, int wanted) {
  Outcome outcome;
  int pipe_fds[2];
  const std::string out_path = dir + "/" + STDOUT_FILE, err_path = dir + "/" + STDERR_FILE;
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (out_fd < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0) {
    outcome.status = 127;
    return outcome;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // The program dies with its runner, so a resumed job never meets a
    // leftover program appending to its file.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (chdir(dir.c_str()) != 0 || in < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(pipe_fds[1], 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    execv(argv[0], argv.data());
    std::fprintf(stderr, "rngsuite: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string line;  // the line being read, for counting the chi-square trials
  int seen = 0;
  char buffer[16384];
  while (child > 0) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    write_all(out_fd, buffer, static_cast<size_t>(n));
    if (stop_after <= 0) continue;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        if (line.size() < 16) line += buffer[i];
        continue;
      }
      seen += count_trials(test, line + "\n").trials;
      line.clear();
    }
    if (seen >= stop_after) {
      // The program prints a trial, then appends it to its file: wait for
      // the file, then stop the program before it finishes another trial.
      std::string text;
      for (int wait = 0; wait < 200; ++wait) {
        if (read_text(result_path, text) && count_trials(test, text).trials >= wanted) break;
        usleep(5000);
      }
      kill(child, SIGKILL);
      outcome.stopped = true;
      break;
    }
  }
  close(pipe_fds[0]);
  close(out_fd);
  int status = 0;
  if (child < 0) {
    outcome.status = 127;
  } else {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  return outcome;
}

}  // namespace

int run_in_directory(const std::vector<std::string>& command, const std::string& dir) {
  return run_program(command, dir, Test::battery, 0, "", 0).status;
}

int run_job(const std::string& run_dir, const Job& job, const std::string& bin_dir) {
  std::string dir = job_dir(run_dir, job);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
  const int lock = lock_job(dir + ".lock");
  if (lock < 0) {
    std::fprintf(stderr, "rngsuite: job %s (%s) is held by another process\n", job.id.c_str(),
                 dir.c_str());
    return 3;
  }
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "rngsuite: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    close(lock);
    return 1;
  }
  const std::string result_path = dir + "/" + result_file(job);
  // A timing, a battery and rngtest's stream cannot be continued where they
  // were cut: such a job runs whole or starts over.
  const bool restartable = job.test == Test::speed || job.tool();
  int done = restartable ? trials_done(run_dir, job) : trim_result(result_path, job.test, job.trials);
  JobRecord record = read_record(run_dir, job);
  const bool started = access(result_path.c_str(), F_OK) == 0 ||
                       access((dir + "/" + STDOUT_FILE).c_str(), F_OK) == 0;
  if (done < job.trials && restartable && started) {
    // Keep what the cut run left aside, start afresh.
    const std::string aside = move_aside(dir);
    std::fprintf(stderr, "rngsuite: job %s was cut short; its directory is now %s\n",
                 job.id.c_str(), aside.c_str());
    std::filesystem::create_directories(dir, ec);
    record = JobRecord{};
  }
  const double start = now_seconds();
  int status = 0;
  bool stopped = false;
  if (done < job.trials) {
    record.state = JobState::running;
    record.attempts++;
    record.started = static_cast<long long>(time(nullptr));
    record.trials_at_start = done;
    record.host = host_name();
    record.message.clear();
    write_record(dir, record);
    const Outcome outcome =
        run_program(command_of(job, bin_dir, done), dir, job.test,
                    chi_square(job.test) && !job.tool() ? job.trials - done : 0, result_path, job.trials);
    status = outcome.status;
    stopped = outcome.stopped;
    done = restartable ? trials_done(run_dir, job) : trim_result(result_path, job.test, job.trials);
  }
  record.seconds += now_seconds() - start;
  record.status = status;
  // rngbattery ends with status 1 when it found a FAIL: its work is done.
  const bool ended_well = status == 0 || stopped || (job.test == Test::battery && status == 1);
  if (done == job.trials && ended_well) {
    record.state = JobState::done;
    if (stopped) record.status = 0;
  } else {
    record.state = JobState::failed;
    char message[160];
    std::snprintf(message, sizeof message, "%s %s after %d of %d trials (see %s)",
                  status < 0 ? "killed by signal" : "exit status",
                  std::to_string(status < 0 ? -status : status).c_str(), done, job.trials,
                  STDERR_FILE);
    record.message = message;
  }
  write_record(dir, record);
  close(lock);
  return record.state == JobState::done ? 0 : 1;
}

}  // namespace suite
