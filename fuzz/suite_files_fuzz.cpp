// rngsuite's own files: the bytes as a plan, a battery plan, a job's state
// record and a battery's JSON file in a run directory of their own, read
// back as a resumed run and the scoreboard read them, and as a result file
// whose whole trials are counted.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tools/suite/battery_result.h"
#include "tools/suite/job.h"
#include "tools/suite/plan.h"
#include "tools/suite/seedings.h"

namespace {

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The run directory goes when the fuzzer ends, whatever it holds then (its
  // name in plain storage, which outlives every static string).
  static char name[] = "/tmp/fuzz-suite-XXXXXX";
  static const std::string dir = [] {
    FUZZ_CHECK(mkdtemp(name) != nullptr);
    std::atexit([] { std::filesystem::remove_all(name); });
    return std::string(name);
  }();
  std::string error;
  suite::Plan plan;
  if (write_file(suite::plan_path(dir), data, size) && suite::read_plan(dir, plan, error)) {
    for (const suite::Job& job : plan.jobs) {
      FUZZ_CHECK(suite::find_job(plan, job.id) != nullptr);
      FUZZ_CHECK(job.tool() || suite::find_program(job.program) != nullptr);
      FUZZ_CHECK(!job.row.empty() && job.row.find('/') == std::string::npos);
      suite::result_file(job);
    }
  }
  suite::BatteryPlan battery;
  if (write_file(suite::battery_plan_path(dir), data, size))
    suite::read_battery_plan(dir, battery, error);
  suite::Job job;
  job.directory = "job";
  mkdir((dir + "/job").c_str(), 0700);
  if (write_file(dir + "/job/state.txt", data, size)) suite::read_record(dir, job);
  suite::BatteryResult battery_result;
  if (write_file(dir + "/job/battery.json", data, size) &&
      suite::read_battery_result(dir + "/job/battery.json", battery_result, error)) {
    suite::battery_finished(battery_result, uint64_t{1} << 26);
    for (const suite::BatteryResult::Summary& s : battery_result.summaries) {
      const suite::BatteryResult::Result* decided = nullptr;
      suite::summary_grade(s, &decided);
      FUZZ_CHECK(decided == nullptr || (decided >= s.results.data() && decided < s.results.data() + s.results.size()));
    }
    std::string text;
    suite::json::write(text, battery_result.document);
    suite::json::Value again;
    FUZZ_CHECK(suite::json::parse(text, again, error));  // what it writes, it reads
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (suite::Test test : {suite::Test::chi7, suite::Test::len03, suite::Test::lenser,
                           suite::Test::pair, suite::Test::lag, suite::Test::speed}) {
    const suite::TrialCount count = suite::count_trials(test, text);
    FUZZ_CHECK(count.end <= size);
  }
  return 0;
}
