// What a battery run says, read from rngbattery's --json file (never from
// its printed text): every summary with its results, the outcome, and
// whether the run got to its end. The scoreboard's battery cell and the
// report of many seedings are made from it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/report/grade.h"
#include "tools/suite/json.h"

namespace suite {

struct BatteryResult {
  struct Result {
    std::string test, view, params, grade;
    double p = 1;
    // The grade on the verdict scale; none for a name the scale lacks.
    rngreport::Verdict verdict() const;
  };
  struct Summary {
    uint64_t words = 0;
    double seconds = 0;
    bool fail = false;
    std::vector<Result> results;
  };
  std::vector<Summary> summaries;
  std::string outcome;   // "running" until the battery ends
  json::Value document;  // the whole file, carried into the scoreboard's JSON
};

// Reads a battery's JSON file; false when it is missing or holds no
// battery run (with the reason in `error`).
bool read_battery_result(const std::string& path, BatteryResult& result, std::string& error);

// The battery ran to its end: it stopped at a summary holding a FAIL, or
// reached `max_words`. One that was interrupted ends with a shorter summary.
bool battery_finished(const BatteryResult& result, uint64_t max_words);

// The first summary holding a FAIL, or nullptr.
const BatteryResult::Summary* first_failure(const BatteryResult& result);

// A summary's grade as a whole, on the scale of every other cell: its
// smallest p-value adjusted (Sidak) for the number of results beside it, so
// that a good generator's summary is unusual once in a thousand and a FAIL
// is what the battery calls one. `decided` is set to that result.
rngreport::Verdict summary_grade(const BatteryResult::Summary& summary,
                                 const BatteryResult::Result** decided);

// "2^24" for a power of two, else the number of words.
std::string length_text(uint64_t words);

}  // namespace suite
