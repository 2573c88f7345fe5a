// One job of a plan: running it in its directory, and what its directory says
// about it (trials complete, state, run time). The directory is the job's
// whole state, so any engine, on any machine sharing it, can run or resume it.
#pragma once
#include <string>
#include <vector>

#include "tools/suite/plan.h"

namespace suite {

// The whole trials at the start of a result text, and the byte offset just
// past the last of them (what a job keeps when it resumes). A battery's
// printed text holds none: its run is read from its JSON file.
struct TrialCount {
  int trials = 0;
  size_t end = 0;
};
TrialCount count_trials(Test test, const std::string& text, int limit = 1 << 30);

// state.txt in the job directory, rewritten whole (write, then rename).
enum class JobState { pending, running, done, failed };
const char* job_state_name(JobState s);

struct JobRecord {
  JobState state = JobState::pending;
  int attempts = 0;
  double seconds = 0;       // run time of the finished attempts
  long long started = 0;    // the running attempt's start, seconds since the epoch
  int trials_at_start = 0;  // whole trials when it started
  int status = 0;           // the program's exit status; -signal when killed
  std::string host;
  std::string message;      // why it failed
};
std::string job_dir(const std::string& run_dir, const Job& job);
JobRecord read_record(const std::string& run_dir, const Job& job);

// Whole trials in the job's result file now; a battery's: 1 once its JSON
// file says it ran to its end.
int trials_done(const std::string& run_dir, const Job& job);

// Runs the job to its planned trials, continuing from the whole trials its
// directory holds: the arguments then ask only for the missing ones (the
// chi-square programs take none and are stopped once their file holds
// enough). A job that cannot be continued (a speed program's timing, a
// battery, rngtest on a source's stream) and was cut short starts over in a
// fresh directory, the old one renamed aside. Returns 0 when the job is
// done, 1 when it failed, 3 when another process holds the job.
int run_job(const std::string& run_dir, const Job& job, const std::string& bin_dir);

// Runs a program (command[0] its path) in `dir`: standard input /dev/null,
// standard output through a pipe appended to stdout.txt, standard error
// appended to stderr.txt. The program dies with its caller. Returns its exit
// status, or -N when a signal N killed it.
int run_in_directory(const std::vector<std::string>& command, const std::string& dir);

// Takes a job's lock file (open, flock), waiting a while for a previous
// holder: a program whose runner was killed dies with it and holds the lock
// until then. The descriptor, or -1.
int lock_job(const std::string& lock_path);

// Renames a directory to DIR.aside1 (.aside2, ...); the new name, or "" when
// it could not be moved.
std::string move_aside(const std::string& dir);

// The directory of the running executable (where the suite's programs are).
std::string own_bin_dir();

}  // namespace suite
