// rngsuite's command line, read apart from running it, so that it can be
// tested and fuzzed on its own.
#pragma once
#include <string>
#include <vector>

#include "tools/suite/plan.h"

struct SuiteCommand {
  enum class Kind { run, run_job, status, report, battery, battery_job };
  Kind kind = Kind::run;
  std::string dir;              // the run directory ("" for run and battery: a new one)
  std::string id;               // run-job, battery-job
  // run
  suite::Size size = suite::Size::quick;
  suite::Selection selection;
  bool planning_options = false;  // --size, --families, --tests or --source given
  int parallel = 0;             // --jobs; 0: the default
  bool slurm = false, wait = false;
  std::string sbatch_options;
  // report
  std::string html, json;
  // battery
  std::vector<std::string> source;
  std::vector<std::string> source_options;  // the source's own (--word-bits ...), after its words
  int seeds = 0, threads = 1;
  std::string max_words;
  // Why the command line is not valid: a printf format with at most one %s
  // and its text; a null format asks for the usage lines alone.
  const char* error_format = nullptr;
  std::string error_detail;
};

// Reads `rngsuite COMMAND ...` (run, run-job, status, report, battery,
// battery-job); false with the reason in `command` when it is not valid.
// Touches nothing else: whether programs are built, plugins load and
// directories can be written is found out when the command runs.
bool parse_suite_command(int argc, char** argv, SuiteCommand& command);
