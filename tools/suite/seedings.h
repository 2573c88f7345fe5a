// rngbattery on many seedings of one source, as jobs: the battery plan
// (DIR/battery.txt), one job's run (`rngsuite battery-job DIR ID`), the
// local pool, and the report of the lengths at which the seedings first
// failed. Any engine runs the jobs; their directories hold the whole state.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace suite {

struct BatteryJob {
  std::string id;                   // "001"
  std::vector<std::string> source;  // rngbattery's source words: "xor seed2 1 1"
  double expected_seconds = 0;
  std::string directory;            // relative to the run directory
};

struct BatteryPlan {
  std::string max_words = "2^36";   // as rngbattery's --max-words takes it
  int threads = 1;                  // rngbattery's --threads, and CPUs per job
  std::string rule;                 // how seeding i is made from the source
  std::vector<BatteryJob> jobs;
};

// The `count` seedings of a source, seeding 0 being the source as given:
// a built-in family adds i to its last seed word (modulo 2^32), a plugin adds
// i to its 64-bit SEED (0 when none is given). Standard input and seedings
// without seed words cannot be varied: false with a message. A plugin's
// library is named by its absolute path, since the jobs run elsewhere.
bool make_seedings(const std::vector<std::string>& source, int count,
                   std::vector<std::vector<std::string>>& seedings, std::string& rule,
                   std::string& error);

// The plan's estimate of one job's run time on one core.
double battery_expected_seconds(const std::string& max_words);

std::string battery_plan_path(const std::string& run_dir);
bool write_battery_plan(const std::string& run_dir, const BatteryPlan& plan, std::string& error);
bool read_battery_plan(const std::string& run_dir, BatteryPlan& plan, std::string& error);
const BatteryJob* find_battery_job(const BatteryPlan& plan, const std::string& id);

// A job is done when rngbattery ran to its end (a FAIL, or no FAIL up to
// the plan's length), as its JSON file says.
bool battery_job_done(const std::string& run_dir, const BatteryPlan& plan, const BatteryJob& job);
// True while some process runs the job.
bool battery_job_held(const std::string& run_dir, const BatteryJob& job);

// Runs rngbattery for the job in its directory (a run cut short starts over,
// the old directory kept aside). 0 when done, 1 when it failed, 3 when
// another process holds the job.
int run_battery_job(const std::string& run_dir, const BatteryPlan& plan, const BatteryJob& job,
                    const std::string& bin_dir);

// Runs the unfinished jobs `parallel` at a time; one line per finished job.
// 0 when all are done, 1 when some failed, 130 when interrupted.
int run_battery_local(const std::string& run_dir, const BatteryPlan& plan, int parallel);

// Each seeding's outcome, the distribution of the first-failure lengths and
// the tests and views that failed. Returns the jobs not done.
int write_battery_report(std::FILE* out, const std::string& run_dir, const BatteryPlan& plan);

}  // namespace suite
