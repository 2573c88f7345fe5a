// The scoreboard of a run: generator tags by tests, each cell the verdict
// rngreport gives for the merged result files of all that program's jobs.
// The merged files are written into DIR/merged/, so rngreport run on them
// says exactly what the scoreboard says.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "tools/report/parse.h"
#include "tools/report/render.h"
#include "tools/suite/plan.h"

namespace suite {

// One program's merged results (for LenTest03: one bit's).
struct Merged {
  const Program* program = nullptr;
  int bit = -1;
  int planned = 0;           // trials the plan asks for
  std::string file;          // DIR/merged/...
  int set = -1;              // index into Scoreboard::report.sets, -1 when none
  rngreport::Summary summary;
  double draws_per_second = -1;  // speed programs: the mean rate, inf when too fast to time
  int repeated_seeds = 0;        // trials whose seed words another trial had too
};

struct Cell {
  bool present = false;      // the plan has such a program
  std::vector<int> merged;   // indices into Scoreboard::merged (LenTest03: one per bit)
  int worst = -1;            // the merged entry the cell shows
};

struct Scoreboard {
  Plan plan;
  std::vector<Merged> merged;
  rngreport::Report report;
  Cell cells[8][TEST_COUNT];  // rows in generator_tags() order
};

// Merges the job directories' whole trials and grades them.
bool build_scoreboard(const std::string& run_dir, Scoreboard& board, std::string& error);

void write_scoreboard_text(std::FILE* out, const Scoreboard& board, bool colour);
void write_scoreboard_html(std::FILE* out, const Scoreboard& board, const std::string& run_dir);
void write_scoreboard_json(std::FILE* out, const Scoreboard& board, const std::string& run_dir);

}  // namespace suite
