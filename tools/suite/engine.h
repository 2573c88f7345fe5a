// Where and when jobs run (the local pool), and how far a run has come.
// The engine knows nothing about tests: it starts `rngsuite run-job DIR ID`
// and reads the job directories, as `rngsuite status` does.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "tools/suite/job.h"
#include "tools/suite/plan.h"

namespace suite {

struct JobProgress {
  const Job* job = nullptr;
  JobRecord record;
  int trials = 0;        // whole trials in its result file
  bool running = false;  // a process holds the job now
};

struct RunProgress {
  std::vector<JobProgress> jobs;
  int jobs_done = 0, jobs_failed = 0, jobs_running = 0;
  long long trials_done = 0, trials_planned = 0;
  double cpu_done = 0, cpu_planned = 0;  // expected seconds: done and in all
  double eta = -1;                       // seconds, -1 when unknown
};

// Reads every job directory of the plan; `parallel` is used for the ETA.
RunProgress gather_progress(const std::string& run_dir, const Plan& plan, int parallel);

// The progress as lines: the running and failed jobs, then one summary line
// with a bar. The live display and `rngsuite status` print these same lines.
std::vector<std::string> progress_lines(const RunProgress& progress, int width);

// Runs the plan's unfinished jobs, `parallel` at a time, longest first, the
// speed programs alone at the end. Returns 0 when every job is done, 1 when
// some failed, 130 when interrupted.
int run_local(const std::string& run_dir, const Plan& plan, int parallel);

}  // namespace suite
