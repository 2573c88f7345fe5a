// The Slurm engine: a plan's unfinished jobs become one job array, each
// array task running `rngsuite COMMAND DIR ID` on whichever node Slurm gives
// it. Like the local engine it knows nothing about tests; the job
// directories in DIR (on storage the nodes share) hold the whole state, and
// the scheduler's own view is only asked for what is queued.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace suite {

// One job to submit: its id in the plan and its expected seconds on one core.
struct SlurmTask {
  std::string id;
  double expected_seconds = 0;
};

struct SlurmArray {
  std::string command;        // rngsuite's sub-command a task runs: "run-job"
  std::vector<SlurmTask> tasks;
  int cpus_per_task = 1;
  bool exclusive = false;     // the whole node (the speed programs time a core)
  std::string user_options;   // --sbatch "...": passed to sbatch after ours
  bool stagger = false;       // tasks start 0 to 980 ms apart (clock-seeded programs)
};

// The time limit of an array, in minutes: three times its longest task's
// expected seconds and ten minutes more (nodes slower than the machine the
// estimates come from, a busy file server).
int slurm_minutes(double longest_expected_seconds);

// Writes the array's batch script into DIR/slurm/ and submits it with
// sbatch; on success returns true with Slurm's job id and logs the
// submission in DIR/slurm/submissions.txt.
bool submit_array(const std::string& run_dir, const SlurmArray& array, std::string& slurm_job_id,
                  std::string& error);

// The tasks of this run's submissions that Slurm still has queued or running
// (not those completing): plan job id -> squeue's state code ("PD", "R").
// `answered` is false when squeue could not be asked.
std::map<std::string, std::string> queued_jobs(const std::string& run_dir, bool& answered);

// Lines for `rngsuite status`: each submission with its tasks' states as
// squeue and, where accounting is kept, sacct report them. Empty when the
// run has no submissions.
std::vector<std::string> scheduler_lines(const std::string& run_dir);

// Splits --sbatch "OPTIONS" into words (spaces separate, single or double
// quotes group).
std::vector<std::string> split_options(const std::string& text);

}  // namespace suite
