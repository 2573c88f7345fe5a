// The plan of a suite run: which program runs with which arguments, how many
// trials each job must leave behind and where. Written once as plain text
// before anything runs; every engine and every job reads it back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace suite {

// The tests, in the scoreboard's column order: the suite's eight, then the
// battery (rngbattery on one stream of the generator).
enum class Test { chi6, chi7, chi8, len03, lenser, pair, lag, speed, battery };
inline constexpr int TEST_COUNT = 9;
const char* test_name(Test t);          // "chi7": the program-name prefix, rngtest's test
const char* test_column(Test t);        // "ChiTest7": the scoreboard's column
bool find_test(const std::string& name, Test& test);  // by test_name, in any case
// The chi-square tests, whose trials are counted by their programs' own --trials.
inline bool chi_square(Test t) { return t == Test::chi6 || t == Test::chi7 || t == Test::chi8; }

// One of the suite's programs: its test and family as its name spells them.
struct Program {
  const char* name;    // "chi7-rb5usse4"
  Test test;
  const char* family;  // "rb5usse4" (speed-rb5u-b: "rb5u-b")
  const char* tag;     // generator tag of its result files: "Rb5uSSE4"
};
const std::vector<Program>& programs();          // all 38
const Program* find_program(const std::string& name);

// A family: its name in the program names, its generator tag, and the source
// its battery reads in a run. The battery's seed words are fixed, so that
// its cell is the same in every run and `rngbattery WORDS` repeats it.
struct Family {
  const char* name;            // "rb5u"
  const char* tag;             // "Rb5u"
  const char* battery_source;  // "rb5u seed 1 1"
};
const std::vector<Family>& families();  // in the scoreboard's row order
const Family* find_family_by_tag(const std::string& tag);

// The tools a plan runs besides the suite's programs: rngtest runs a test of
// the suite on a source, rngbattery the battery on a family or a source.
inline constexpr const char* RNGTEST = "rngtest";
inline constexpr const char* RNGBATTERY = "rngbattery";

inline constexpr const char* STDOUT_FILE = "stdout.txt";
inline constexpr const char* STDERR_FILE = "stderr.txt";
// The battery's results in a battery job's directory (its --json file).
inline constexpr const char* BATTERY_JSON = "battery.json";

enum class Size { quick, standard, full };
bool parse_size(const std::string& text, Size& size);
const char* size_name(Size s);
// The battery's --max-words at each size: 2^26, 2^32, 2^36 words.
const char* battery_length(Size s);

struct Job {
  std::string id;         // "007", unique in the plan
  std::string program;    // a suite program, RNGTEST or RNGBATTERY
  std::vector<std::string> arguments;  // rngtest's start with the test's name
  int trials = 0;         // whole trials the job leaves behind (a battery: 1)
  double expected_seconds = 0;
  std::string directory;  // relative to the run directory
  int bit = -1;           // LenTest03: the bit position, else -1
  // Read from the program, or given in the plan for the tools:
  Test test = Test::chi6;
  std::string row;                  // the scoreboard's row: a generator tag or a source's name
  std::vector<std::string> source;  // the tools' source words ("plugin /x/libpcg.so 3")
  bool tool() const { return !source.empty(); }
};

// The file a job's trials end up in, relative to its directory: the
// program's (or rngtest's) own result file, or the saved standard output of
// the lag and speed programs, which write none, and of rngbattery.
std::string result_file(const Job& job);

struct Plan {
  Size size = Size::quick;
  std::vector<std::string> notes;  // skipped programs and the filters used
  std::vector<Job> jobs;
};

// A generator of the user's as a row: `rngsuite run --source NAME="WORDS"`.
struct SourceRow {
  std::string name;                // the row, and rngtest's tag
  std::vector<std::string> words;  // a source as rngtest --source takes it
  bool split64 = false;            // the suite's tests read its 64-bit words as two 32-bit ones
};

// Filters: family names as in the program names (xor, mt, sfmt, sfsse2,
// rb5u, rb5usse4, rb3w, rb3wsse4; the tags are accepted in any case; none
// for no family) and test names (chi6 ... speed, battery). Empty lists
// select everything. The sources are rows of their own.
struct Selection {
  std::vector<std::string> families;
  std::vector<std::string> tests;
  std::vector<SourceRow> sources;
};
// Checks the names and the sources (a name a tag can be and no family's, a
// source that can be seeded again); on a fault returns false with a message.
bool check_selection(const Selection& s, std::string& message);

// Builds the plan for the programs and tools present in `bin_dir`; a selected
// program that is not built is left out with a note saying so. The selection
// must have passed check_selection.
Plan make_plan(Size size, const Selection& selection, const std::string& bin_dir);

// The expected seconds of `trials` trials of `test` with a program's arguments.
double expected_seconds(Test test, const std::vector<std::string>& arguments, int trials);

// The plan file: DIR/plan.txt.
std::string plan_path(const std::string& run_dir);
bool write_plan(const std::string& run_dir, const Plan& plan, std::string& error);
bool read_plan(const std::string& run_dir, Plan& plan, std::string& error);
const Job* find_job(const Plan& plan, const std::string& id);

std::string join(const std::vector<std::string>& words, const char* separator);

// "2^K" (K up to 62) or a plain number of words, as rngbattery's --max-words
// takes it; false when it is neither.
bool parse_words(const std::string& text, uint64_t& words);
// rngbattery's --max-words when none is given.
inline constexpr uint64_t BATTERY_DEFAULT_MAX_WORDS = uint64_t{1} << 36;
// The words a battery job reads at most: its --max-words (2^36 without one).
uint64_t battery_max_words(const Job& job);

}  // namespace suite
