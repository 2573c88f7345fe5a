// The scoreboard of a run: generators (the families and the user's sources
// in the plan) by tests, each cell the verdict rngreport gives for the merged
// result files of all that program's jobs, the battery's cell what its JSON
// file says, and last the generator's verdict from all its cells. The merged
// files are written into DIR/merged/, so rngreport run on them says exactly
// what the scoreboard says.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "tools/report/parse.h"
#include "tools/report/render.h"
#include "tools/suite/battery_result.h"
#include "tools/suite/plan.h"

namespace suite {

// The merged trials of one program (for LenTest03: one bit's), or of one
// test of a source through rngtest.
struct Merged {
  int row = -1;
  Test test = Test::chi6;
  int bit = -1;
  std::string program;       // the jobs' program: "chi7-xor", "speed-rb5u-b", rngtest
  int planned = 0;           // trials the plan asks for
  std::string file;          // DIR/merged/...
  int set = -1;              // index into Scoreboard::report.sets, -1 when none
  rngreport::Summary summary;
  double draws_per_second = -1;  // speed programs: the mean rate, inf when too fast to time
  int repeated_seeds = 0;        // trials whose seed words another trial had too
};

// One battery job of the plan and what its JSON file says.
struct BatteryCell {
  int row = -1;
  size_t job = 0;             // index into Scoreboard::plan.jobs
  bool read = false;          // its JSON file was there and whole
  BatteryResult result;
  bool finished = false;      // it ran to its end
  int summary = -1;           // the summary the cell shows: the failing one, else the last
  int decided = -1;           // the result that sets the cell's grade, in that summary
  int more_failures = 0;      // further results graded FAIL in that summary
  rngreport::Verdict grade = rngreport::Verdict::none;
};

struct Cell {
  bool present = false;      // the plan has such a job
  std::vector<int> entries;  // into Scoreboard::merged (LenTest03: one per bit), or
                             // for the battery column into Scoreboard::batteries
  int worst = -1;            // the entry the cell shows
};

// A cell as shown and graded.
struct CellView {
  std::string text;
  rngreport::Verdict verdict = rngreport::Verdict::none;  // none: not graded (speed, nothing yet)
  double q = 1;              // its adjusted p-value, to rank cells of one grade
  bool complete = true;      // all its planned work is in
};

struct ScoreRow {
  std::string name;          // a generator tag, or a source's name
  bool family = false;
  Cell cells[TEST_COUNT];
  // One word from all graded cells: the worst grade, the cell that decided it.
  rngreport::Verdict verdict = rngreport::Verdict::none;
  int deciding_test = -1;
  bool complete = true;
};

struct Scoreboard {
  Plan plan;
  std::vector<ScoreRow> rows;  // families in their order, then the sources in the plan's
  std::vector<Merged> merged;
  std::vector<BatteryCell> batteries;
  rngreport::Report report;
};

// Merges the job directories' whole trials, reads the batteries and grades them.
bool build_scoreboard(const std::string& run_dir, Scoreboard& board, std::string& error);

CellView cell_view(const Scoreboard& board, const ScoreRow& row, Test test);
// "FAIL (battery)", "normal", "unusual (ChiTest7) so far", "-".
std::string verdict_text(const ScoreRow& row);

void write_scoreboard_text(std::FILE* out, const Scoreboard& board, bool colour);
void write_scoreboard_html(std::FILE* out, const Scoreboard& board, const std::string& run_dir);
void write_scoreboard_json(std::FILE* out, const Scoreboard& board, const std::string& run_dir);

}  // namespace suite
