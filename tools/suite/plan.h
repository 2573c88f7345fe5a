// The plan of a suite run: which program runs with which arguments, how many
// trials each job must leave behind and where. Written once as plain text
// before anything runs; every engine and every job reads it back.
#pragma once
#include <string>
#include <vector>

namespace suite {

// The eight tests, in the scoreboard's column order.
enum class Test { chi6, chi7, chi8, len03, lenser, pair, lag, speed };
inline constexpr int TEST_COUNT = 8;
const char* test_name(Test t);          // "chi7": the program-name prefix
const char* test_column(Test t);        // "ChiTest7": the scoreboard's column

// One of the suite's programs: its test and family as its name spells them.
struct Program {
  const char* name;    // "chi7-rb5usse4"
  Test test;
  const char* family;  // "rb5usse4" (speed-rb5u-b: "rb5u-b")
  const char* tag;     // generator tag of its result files: "Rb5uSSE4"
};
const std::vector<Program>& programs();          // all 38
const Program* find_program(const std::string& name);
// Generator tags in the scoreboard's row order.
const std::vector<const char*>& generator_tags();

// The file a job's trials end up in, relative to its directory: the
// program's own result file, or the saved standard output of the lag and
// speed programs, which write none.
std::string result_file(const Program& p);
inline constexpr const char* STDOUT_FILE = "stdout.txt";
inline constexpr const char* STDERR_FILE = "stderr.txt";

enum class Size { quick, standard, full };
bool parse_size(const std::string& text, Size& size);
const char* size_name(Size s);

struct Job {
  std::string id;         // "007", unique in the plan
  std::string program;
  std::vector<std::string> arguments;
  int trials = 0;         // whole trials the job leaves behind
  double expected_seconds = 0;
  std::string directory;  // relative to the run directory
  int bit = -1;           // LenTest03: the bit position, else -1
};

struct Plan {
  Size size = Size::quick;
  std::vector<std::string> notes;  // skipped programs and the filters used
  std::vector<Job> jobs;
};

// Filters: family names as in the program names (xor, mt, sfmt, sfsse2,
// rb5u, rb5usse4, rb3w, rb3wsse4; the tags are accepted in any case) and
// test names (chi6 ... speed). Empty lists select everything.
struct Selection {
  std::vector<std::string> families;
  std::vector<std::string> tests;
};
// Checks the names; on an unknown one returns false with a message.
bool check_selection(const Selection& s, std::string& message);

// Builds the plan for the programs present in `bin_dir`; a selected program
// that is not built is left out with a note saying so.
Plan make_plan(Size size, const Selection& selection, const std::string& bin_dir);

// The expected seconds of `trials` trials of a job shaped like `job`.
double expected_seconds(const Program& p, const std::vector<std::string>& arguments, int trials);

// The plan file: DIR/plan.txt.
std::string plan_path(const std::string& run_dir);
bool write_plan(const std::string& run_dir, const Plan& plan, std::string& error);
bool read_plan(const std::string& run_dir, Plan& plan, std::string& error);
const Job* find_job(const Plan& plan, const std::string& id);

std::string join(const std::vector<std::string>& words, const char* separator);

}  // namespace suite
