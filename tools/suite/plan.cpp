/*
 * Builds the list of jobs for a run from a size and a selection, writes it as a tab-separated plan
 * file and reads it back. make_plan walks the built-in program table and keeps the programs whose
 * family and test are selected and whose executable exists, splitting each test into job shapes.
 * It then adds a battery job for each selected family, and for each source row it adds rngtest
 * jobs on seedings 1, 2, ... and a battery on seeding 0. read_plan checks each line back into a
 * Job through read_job, rejecting a plan whose lines break these rules.
 */
#include "tools/suite/plan.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "harness/output.h"
#include "tools/suite/seedings.h"
#include "tools/suite/text.h"

namespace suite {

// Indexed by the test's enum value, so the table's order must match Test's; find_test loops over
// this same order.
const char* test_name(Test t) {
  static const char* const names[TEST_COUNT] = {"chi6", "chi7", "chi8",  "len03",  "lenser",
                                                "pair", "lag",  "speed", "battery"};
  return names[static_cast<int>(t)];
}

// In the same order as test_name's table.
const char* test_column(Test t) {
  static const char* const names[TEST_COUNT] = {"ChiTest6", "ChiTest7", "ChiTest8",
                                                "LenTest03", "LenTestSer", "BitTrans",
                                                "Lag",       "speed",      "battery"};
  return names[static_cast<int>(t)];
}

const std::vector<Program>& programs() {
  using enum Test;
  // Each entry gives the program name, its test, its family key and its row tag; make_plan numbers
  // the programs' jobs in this order.
  static const std::vector<Program> all = {
      {"chi6-xor", chi6, "xor", "xor"},
      {"chi7-xor", chi7, "xor", "xor"},
      {"chi8-xor", chi8, "xor", "xor"},
      {"chi6-mt", chi6, "mt", "mt"},
      {"chi7-mt", chi7, "mt", "mt"},
      {"chi8-mt", chi8, "mt", "mt"},
      {"chi7-rb5u", chi7, "rb5u", "Rb5u"},
      {"chi8-rb5u", chi8, "rb5u", "Rb5u"},
      {"chi6-rb5usse4", chi6, "rb5usse4", "Rb5uSSE4"},
      {"chi7-rb5usse4", chi7, "rb5usse4", "Rb5uSSE4"},
      {"chi8-rb5usse4", chi8, "rb5usse4", "Rb5uSSE4"},
      {"chi7-rb3w", chi7, "rb3w", "Rb3w"},
      {"chi7-rb3wsse4", chi7, "rb3wsse4", "Rb3wSSE4"},
      {"chi7-sfmt", chi7, "sfmt", "sfmt"},
      {"chi8-sfmt", chi8, "sfmt", "sfmt"},
      {"len03-xor", len03, "xor", "xor"},
      {"len03-mt", len03, "mt", "mt"},
      {"len03-sfmt", len03, "sfmt", "sfmt"},
      {"len03-sfsse2", len03, "sfsse2", "sfSSE2"},
      {"len03-rb5u", len03, "rb5u", "Rb5u"},
      {"len03-rb5usse4", len03, "rb5usse4", "Rb5uSSE4"},
      {"lenser-xor", lenser, "xor", "xor"},
      {"lenser-mt", lenser, "mt", "mt"},
      {"lenser-sfmt", lenser, "sfmt", "sfmt"},
      {"lenser-rb5usse4", lenser, "rb5usse4", "Rb5uSSE4"},
      {"pair-xor", pair, "xor", "xor"},
      {"pair-mt", pair, "mt", "mt"},
      {"pair-sfmt", pair, "sfmt", "sfmt"},
      {"pair-rb5u", pair, "rb5u", "Rb5u"},
      {"pair-rb5usse4", pair, "rb5usse4", "Rb5uSSE4"},
      {"lag-xor", lag, "xor", "xor"},
      {"lag-sfsse2", lag, "sfsse2", "sfSSE2"},
      {"lag-rb5u", lag, "rb5u", "Rb5u"},
      {"lag-rb3w", lag, "rb3w", "Rb3w"},
      {"speed-xor", speed, "xor", "xor"},
      {"speed-mt", speed, "mt", "mt"},
      {"speed-rb5u", speed, "rb5u", "Rb5u"},
      {"speed-rb5u-b", speed, "rb5u-b", "Rb5u"},
  };
  return all;
}

const Program* find_program(const std::string& name) {
  for (const Program& p : programs())
    if (name == p.name) return &p;
  return nullptr;
}

const std::vector<Family>& families() {
  // Each family gives its lower-case name, which is compared with the lowered selection, then its
  // row tag, then the rngbattery source words that are split on spaces for its battery job.
  static const std::vector<Family> all = {
      {"xor", "xor", "xor seed2 1 1"},
      {"mt", "mt", "mt seed 1"},
      {"sfmt", "sfmt", "sfmt seed 1"},
      {"sfsse2", "sfSSE2", "sfsse2 seed 1"},
      {"rb5u", "Rb5u", "rb5u seed 1 1"},
      {"rb5usse4", "Rb5uSSE4", "rb5usse4 seed 1 1"},
      {"rb3w", "Rb3w", "rb3w seed 1 1"},
      {"rb3wsse4", "Rb3wSSE4", "rb3wsse4 seed 1 1"},
  };
  return all;
}

const Family* find_family_by_tag(const std::string& tag) {
  // The tag is compared case-sensitively: "Rb5u" is found and "rb5u" is not.
  for (const Family& f : families())
    if (tag == f.tag) return &f;
  return nullptr;
}

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool find_test(const std::string& name, Test& test) {
  // The name is lowered first, so "Chi6" and "CHI6" both find Test::chi6.
  const std::string lowered = lower(name);
  for (int i = 0; i < TEST_COUNT; ++i) {
    if (lowered == test_name(Test(i))) {
      test = Test(i);
      return true;
    }
  }
  return false;
}

namespace {

// The chi-square and length tests name their file after the row tag, e.g. ChiTest7-Rb5u.txt;
// pair's file has a fixed name; lag, speed and battery fall through to the standard output file.
std::string result_file_of(Test test, const std::string& tag) {
  switch (test) {
    case Test::chi6: return "ChiTest6-" + tag + ".txt";
    case Test::chi7: return "ChiTest7-" + tag + ".txt";
    case Test::chi8: return "ChiTest8-" + tag + ".txt";
    case Test::len03: return "LenTest03-" + tag + ".txt";
    case Test::lenser: return "LenTestSer-" + tag + ".txt";
    case Test::pair: return "outData.txt";
    case Test::lag:
    case Test::speed:
    case Test::battery: break;
  }
  return STDOUT_FILE;
}

}  // namespace

std::string result_file(const Job& job) { return result_file_of(job.test, job.row); }

bool parse_size(const std::string& text, Size& size) {
  for (Size s : {Size::quick, Size::standard, Size::full}) {
    if (text == size_name(s)) {
      size = s;
      return true;
    }
  }
  return false;
}

const char* size_name(Size s) {
  switch (s) {
    case Size::quick: return "quick";
    case Size::standard: return "standard";
    case Size::full: break;
  }
  return "full";
}

const char* battery_length(Size s) {
  // Indexed by the size's enum value, in the order quick, standard, full.
  static const char* const lengths[] = {"2^26", "2^32", "2^36"};  // quick, standard, full
  return lengths[static_cast<int>(s)];
}

// Accepts a plain count or 2^N: "2^32" gives 4294967296 and "1000" gives 1000. More than 19
// digits, any non-digit or an N above 62 is refused and leaves words unchanged.
bool parse_words(const std::string& text, uint64_t& words) {
  const bool power = text.rfind("2^", 0) == 0;
  const std::string digits = power ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long n = std::strtoull(digits.c_str(), nullptr, 10);
  // 1 << 62 is the largest power this accepts.
  if (power && n > 62) return false;
  words = power ? uint64_t{1} << n : n;
  return true;
}

uint64_t battery_max_words(const Job& job) {
  uint64_t words = BATTERY_DEFAULT_MAX_WORDS;
  // The last --max-words value that parses wins, so {"--max-words", "2^26", ...} gives 67108864; a
  // value that does not parse leaves the previous one, and a job without the option keeps the
  // default.
  for (size_t i = 0; i + 1 < job.arguments.size(); ++i)
    if (job.arguments[i] == "--max-words") parse_words(job.arguments[i + 1], words);
  return words;
}

namespace {

// speed-rb5u-b is the Rb5u family built for another processor: selected with rb5u.
std::string family_key(const Program& p) {
  return std::strcmp(p.family, "rb5u-b") == 0 ? "rb5u" : p.family;
}

bool family_selected(const std::string& family, const Selection& s) {
  // An empty list selects every family; otherwise the lowered names are compared, and "none",
  // which check_selection accepts but no family has, selects none.
  bool selected = s.families.empty();
  for (const std::string& f : s.families) selected = selected || lower(f) == family;
  return selected;
}

bool test_selected(Test test, const Selection& s) {
  // An empty list selects every test; names are lowered before they are compared with test_name.
  bool selected = s.tests.empty();
  for (const std::string& t : s.tests) selected = selected || lower(t) == test_name(test);
  return selected;
}

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string number(long long n) { return std::to_string(n); }

int argument(const std::vector<std::string>& arguments, size_t i, int fallback) {
  // A missing argument gives the fallback; a non-numeric one gives atoi's 0.
  return i < arguments.size() ? std::atoi(arguments[i].c_str()) : fallback;
}

// A source's row may not take a family's name: its merged files would be the family's.
bool family_name(const std::string& name) {
  // Compares the lowered name with both a family's name and its lowered tag, so "RB5U", "rb5u" and
  // "Rb5u" are all refused.
  for (const Family& f : families())
    if (lower(name) == f.name || lower(name) == lower(f.tag)) return true;
  return false;
}

// The jobs one test is split into at a size: trials, the program's
// arguments, and the LenTest03 bit.
struct Shape {
  int trials;
  std::vector<std::string> arguments;
  int bit = -1;
};

std::vector<Shape> job_shapes(Test test, Size size) {
  using Args = std::vector<std::string>;
  const bool quick = size == Size::quick;
  std::vector<Shape> shapes;
  // Appends `jobs` copies of one shape, and each copy becomes a separate job.
  auto add = [&](int jobs, Shape shape) { shapes.insert(shapes.end(), jobs, shape); };
  switch (test) {
    case Test::chi6:
    case Test::chi7:
    case Test::chi8:
      // At quick this is one job of 3 trials; otherwise it is ten jobs of 100 trials each, 1000 in
      // all, at both standard and full.
      quick ? add(1, {3, {}}) : add(10, {100, {}});
      break;
    case Test::len03: {
      // Full covers every bit from 0 to 31, and the other sizes cover only bits 0 and 31 (b * 31
      // for b = 0, 1). At standard each bit gets two jobs of 8 trials, which makes four jobs; at
      // full this makes 64 jobs.
      const int bits = size == Size::full ? 32 : 2;
      for (int b = 0; b < bits; ++b) {
        const int bit = size == Size::full ? b : b * 31;
        // The bit is both the program's first argument and the shape's bit, which names the job
        // directory.
        quick ? add(1, {1, Args{number(bit), "1"}, bit}) : add(2, {8, Args{number(bit), "8"}, bit});
      }
      break;
    }
    case Test::lenser:
      quick ? add(1, {1, {"1", "1"}}) : add(8, {8, {"8", "16"}});
      break;
    case Test::pair:
      quick ? add(1, {2, {"0", "75", "1", "2"}}) : add(10, {100, {"0", "75", "1", "100"}});
      break;
    case Test::lag:
      // At quick lag has no shapes, so make_plan skips the lag programs altogether.
      if (!quick) add(10, {1, {"1"}});  // a lag trial takes minutes
      break;
    case Test::speed:
      quick ? add(1, {1, {"1", "1"}}) : add(1, {1, {}});
      break;
    // The battery's jobs are made separately in make_plan, one for each family or source.
    case Test::battery: break;
  }
  return shapes;
}

}  // namespace

bool check_selection(const Selection& s, std::string& message) {
  for (const std::string& f : s.families) {
    // "none" is allowed as a family that matches no program, so a run can hold only the sources'
    // jobs.
    bool known = lower(f) == "none";
    for (const Family& family : families()) known = known || lower(f) == family.name;
    if (!known) {
      message = "unknown family '" + f +
                "' (xor, mt, sfmt, sfsse2, rb5u, rb5usse4, rb3w, rb3wsse4, or none)";
      return false;
    }
  }
  for (const std::string& t : s.tests) {
    Test test;
    if (!find_test(t, test)) {
      message = "unknown test '" + t +
                "' (chi6, chi7, chi8, len03, lenser, pair, lag, speed, battery)";
      return false;
    }
  }
  for (size_t i = 0; i < s.sources.size(); ++i) {
    const SourceRow& source = s.sources[i];
    // A row's name becomes part of file names, as rngtest's tag does.
    if (!valid_result_tag(source.name)) {
      message = "source name '" + source.name +
                "' must have 1 to 40 letters, digits, '.', '_' or '-' (not first '.')";
      return false;
    }
    if (family_name(source.name)) {
      message = "source name '" + source.name + "' is a family's; choose another";
      return false;
    }
    // Names are compared lowered, so two sources that differ only in case are refused.
    for (size_t j = 0; j < i; ++j) {
      if (lower(s.sources[j].name) == lower(source.name)) {
        message = "two sources are named '" + source.name + "'";
        return false;
      }
    }
    std::vector<std::vector<std::string>> seedings;
    std::string rule, error;
    // One seeding is built here only to check that the source's words make a seeding; make_plan
    // builds the real ones later.
    if (!make_seedings(source.words, 1, seedings, rule, error)) {
      message = "source " + source.name + ": " + error;
      return false;
    }
  }
  return true;
}

// Measured on one core of the development machine (x86-64, 2026); only the
// order of the jobs and the first ETA depend on them, the progress display
// corrects the ETA from the trials' measured times.
double expected_seconds(Test test, const std::vector<std::string>& arguments, int trials) {
  // Every test's estimate adds this fixed second, except speed, whose formula has its own
  // constant.
  const double startup = 1.0;  // the programs wait for the seconds clock to turn
  switch (test) {
    case Test::chi6:
    // A standard chi7 job of 100 trials is expected to take 1 + 0.7 * 100 = 71 seconds.
    case Test::chi7: return startup + 0.7 * trials;
    case Test::chi8: return startup + 0.4 * trials;
    case Test::len03: return startup + 17.0 * trials;
    // The argument at index 1 is a factor for each trial, 16 by default: a standard lenser job
    // with arguments 8 16 gives 1 + 2.2 * 8 * 16 = 282.6.
    case Test::lenser: return startup + 2.2 * trials * argument(arguments, 1, 16);
    // The factor is the argument at index 2: the standard pair shape (0 75 1 100) gives 1 + 2.5 *
    // 100 * 1 = 251.
    case Test::pair: return startup + 2.5 * trials * argument(arguments, 2, 1);
    case Test::lag: return startup + 240.0 * trials;
    case Test::speed: {
      // Both factors default to 100 and are at least 1. The quick shape (1 1) gives 0.05 + 6720 *
      // 1 * 2400 / 1.2e9, about 0.063 seconds, and the standard shape, with no arguments, gives
      // about 134.45.
      const double m = std::max(1, argument(arguments, 0, 100));
      const double b = std::max(1, argument(arguments, 1, 100));
      return 0.05 + 8 * 840 * m * std::floor(b * 2400.01) / 1.2e9;
    }
    case Test::battery: break;
  }
  // make_plan takes the battery's estimate from battery_expected_seconds; this fallback is only
  // the startup second.
  return startup;
}

Plan make_plan(Size size, const Selection& selection, const std::string& bin_dir) {
  Plan plan;
  plan.size = size;
  // The selection goes into the plan as notes, so the plan file records how it was made.
  if (!selection.families.empty())
    plan.notes.push_back("families: " + join(selection.families, ","));
  if (!selection.tests.empty()) plan.notes.push_back("tests: " + join(selection.tests, ","));
  for (const SourceRow& s : selection.sources)
    plan.notes.push_back("source " + s.name + ": " + join(s.words, " ") + (s.split64 ? " (the tests: --split64)" : ""));
  int next_id = 1;
  // Numbers the job and names its directory: jobs/<id>-<what>[-bitN].
  auto add = [&](Job job, const std::string& what) {
    // The id is the running number padded to three digits, e.g. 1 becomes "001" and gives
    // jobs/001-chi6-xor when that program comes first; a len03 job also gets a suffix such as
    // -bit31.
    char id[16];
    std::snprintf(id, sizeof id, "%03d", next_id++);
    job.id = id;
    job.directory = "jobs/" + job.id + "-" + what;
    if (job.bit >= 0) job.directory += "-bit" + number(job.bit);
    // Rounded to a tenth of a second, as write_plan prints it with one decimal: 134.45056 becomes
    // 134.5.
    job.expected_seconds = std::round(job.expected_seconds * 10) / 10;
    plan.jobs.push_back(std::move(job));
  };
  for (const Program& p : programs()) {
    if (!family_selected(family_key(p), selection) || !test_selected(p.test, selection)) continue;
    const std::vector<Shape> shapes = job_shapes(p.test, size);
    // A test with no shapes at this size, such as lag at quick, adds neither jobs nor a note.
    if (shapes.empty()) continue;
    // A program that is not built is skipped with a note instead of failing the plan.
    if (!executable(bin_dir + "/" + p.name)) {
      plan.notes.push_back(std::string("skipped ") + p.name + ": not built in " + bin_dir);
      continue;
    }
    for (const Shape& shape : shapes) {
      Job job;
      job.program = p.name;
      job.arguments = shape.arguments;
      job.trials = shape.trials;
      job.expected_seconds = expected_seconds(p.test, shape.arguments, shape.trials);
      job.bit = shape.bit;
      job.test = p.test;
      job.row = p.tag;
      add(job, p.name);
    }
  }
  const bool battery = test_selected(Test::battery, selection);
  const bool battery_built = executable(bin_dir + "/" + RNGBATTERY);
  if (battery && !battery_built)
    plan.notes.push_back(std::string("skipped the battery: ") + RNGBATTERY + " is not built in " + bin_dir);
  auto battery_job = [&](const std::string& row, const std::vector<std::string>& source) {
    Job job;
    job.program = RNGBATTERY;
    // One battery job per row, with one trial and a length taken from the size (2^26, 2^32 or 2^36
    // words), run on one thread.
    job.arguments = {"--max-words", battery_length(size), "--threads", "1"};
    job.trials = 1;
    job.expected_seconds = battery_expected_seconds(battery_length(size));
    job.test = Test::battery;
    job.row = row;
    job.source = source;
    return job;
  };
  // The families' batteries use the family's tag as the row and its battery source split on
  // spaces.
  for (const Family& f : families())
    if (battery && battery_built && family_selected(f.name, selection))
      add(battery_job(f.tag, split(f.battery_source, ' ')), std::string("battery-") + f.name);
  const bool rngtest_built = executable(bin_dir + "/" + RNGTEST);
  if (!selection.sources.empty() && !rngtest_built)
    plan.notes.push_back(std::string("skipped the sources' tests: ") + RNGTEST + " is not built in " + bin_dir);
  for (const SourceRow& s : selection.sources) {
    // The suite's tests through rngtest, each job on a seeding of its own
    // (1, 2, ...), so that the trials are independent; the battery on the
    // source as given (seeding 0), so that it says what rngbattery says.
    std::vector<Job> jobs;
    for (Test test : {Test::chi6, Test::chi7, Test::chi8, Test::len03, Test::lenser, Test::pair,
                      Test::lag}) {
      if (!rngtest_built || !test_selected(test, selection)) continue;
      for (const Shape& shape : job_shapes(test, size)) {
        Job job;
        job.program = RNGTEST;
        job.arguments = {test_name(test)};
        // Only the chi-square shapes have no arguments, so rngtest gets their trials as --trials
        // N, e.g. chi6 --trials 100 at standard.
        if (shape.arguments.empty())  // the chi-square tests: the trials are rngtest's
          job.arguments.insert(job.arguments.end(), {"--trials", number(shape.trials)});
        job.arguments.insert(job.arguments.end(), shape.arguments.begin(), shape.arguments.end());
        if (s.split64) job.arguments.push_back("--split64");
        job.trials = shape.trials;
        job.expected_seconds = expected_seconds(test, shape.arguments, shape.trials);
        job.bit = shape.bit;
        job.test = test;
        job.row = s.name;
        jobs.push_back(job);
      }
    }
    std::vector<std::vector<std::string>> seedings;
    std::string rule, error;
    // Asks for one seeding more than there are jobs: seeding 0 is for the battery and job k uses
    // seeding k + 1.
    if (!make_seedings(s.words, static_cast<int>(jobs.size()) + 1, seedings, rule, error)) {
      // A source whose seedings cannot be made is left out with a note rather than an error.
      plan.notes.push_back("skipped source " + s.name + ": " + error);
      continue;
    }
    for (size_t k = 0; k < jobs.size(); ++k) {
      jobs[k].source = seedings[k + 1];
      add(jobs[k], std::string(test_name(jobs[k].test)) + "-" + s.name);
    }
    // The battery job comes after the source's test jobs, so it takes the next id.
    if (battery && battery_built) add(battery_job(s.name, seedings[0]), "battery-" + s.name);
  }
  return plan;
}

std::string plan_path(const std::string& run_dir) { return run_dir + "/plan.txt"; }

std::string join(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += separator;
    out += words[i];
  }
  return out;
}

bool write_plan(const std::string& run_dir, const Plan& plan, std::string& error) {
  std::string text =
      "# rngsuite plan (see docs/rngsuite.md). One job a line, fields separated by tabs:\n"
      "# id, program, arguments (\"-\" for none), trials the job leaves behind,\n"
      "# expected seconds on one core, job directory (relative to this file's);\n"
      "# rngtest and rngbattery jobs add the row and the source's words.\n"
      "# A job runs as `rngsuite run-job DIR ID`.\n";
  text += std::string("# size ") + size_name(plan.size) + "\n";
  for (const std::string& note : plan.notes) text += "# note " + note + "\n";
  for (const Job& j : plan.jobs) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "\t%d\t%.1f\t", j.trials, j.expected_seconds);
    // "-" stands for no arguments; read_job splits the arguments back on spaces and drops empty
    // words, so each argument must be one word without spaces or tabs.
    text += j.id + "\t" + j.program + "\t" + (j.arguments.empty() ? "-" : join(j.arguments, " ")) +
            numbers + j.directory;
    // Only rngtest and rngbattery jobs carry the row and source, which gives the eight-field line
    // that read_job expects for tools.
    if (j.tool()) text += "\t" + j.row + "\t" + join(j.source, " ");
    text += "\n";
  }
  if (!write_atomically(plan_path(run_dir), text, true)) {
    error = "cannot write " + plan_path(run_dir) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

// A job line's fields as a job, or false when they are not one: a suite
// program's six fields, or a tool's eight (its row and source last).
bool read_job(const std::vector<std::string>& fields, Job& job) {
  // Six fields for a suite program, whose test and row come from the program table; eight for a
  // tool, which carries them itself.
  if (fields.size() != 6 && fields.size() != 8) return false;
  job.id = fields[0];
  job.program = fields[1];
  if (fields[2] != "-")
    for (const std::string& a : split(fields[2], ' '))
      if (!a.empty()) job.arguments.push_back(a);
  job.trials = std::atoi(fields[3].c_str());
  job.expected_seconds = std::atof(fields[4].c_str());
  job.directory = fields[5];
  // The directory must be relative and contain no "..", so text such as /tmp/x or jobs/../x is
  // refused.
  const bool clean_directory = !job.directory.empty() && job.directory[0] != '/' &&
                               job.directory.find("..") == std::string::npos;
  // A trial count of zero or less, including text that atoi reads as 0, makes the line invalid.
  if (job.id.empty() || job.trials < 1 || !clean_directory) return false;
  if (fields.size() == 6) {
    const Program* program = find_program(job.program);
    if (!program) return false;
    job.test = program->test;
    job.row = program->tag;
  } else {
    job.row = fields[6];
    for (const std::string& w : split(fields[7], ' '))
      if (!w.empty()) job.source.push_back(w);
    if (job.source.empty() || !valid_result_tag(job.row)) return false;
    // A battery must have one trial, and its row must be a family's tag or a name that is not a
    // family's. An rngtest line must name a test other than speed or battery as its first
    // argument, and its row must not be a family's name.
    const bool family_row = find_family_by_tag(job.row) != nullptr;
    if (job.program == RNGBATTERY) {
      // A family's battery is in the family's row, under its tag.
      job.test = Test::battery;
      if (job.trials != 1 || (!family_row && family_name(job.row))) return false;
    } else if (job.program == RNGTEST) {
      // rngtest's trials never mix with a family's programs' trials.
      if (job.arguments.empty() || !find_test(job.arguments[0], job.test) ||
          job.test == Test::speed || job.test == Test::battery || family_name(job.row))
        return false;
    } else {
      // Any other program on an eight-field line is refused.
      return false;
    }
  }
  if (job.test == Test::len03) {
    // The LenTest03 bit is the first argument of a suite program and the second of rngtest, after
    // the test name: "len03 31 8" gives bit 31.
    const size_t at = job.tool() ? 1 : 0;  // rngtest's arguments start with the test
    if (job.arguments.size() > at) job.bit = std::atoi(job.arguments[at].c_str());
  }
  return true;
}

}  // namespace

bool read_plan(const std::string& run_dir, Plan& plan, std::string& error) {
  const std::string path = plan_path(run_dir);
  std::string text;
  if (!read_text(path, text)) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  plan = Plan{};
  int line_number = 0;
  // Lines are numbered from 1 for the error messages; a trailing carriage return is dropped, so a
  // file with CRLF line endings reads the same.
  for (std::string line : lines_of(text)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#') {
      // A "# size" line with an unknown size stops the read; other comment lines, the header
      // included, are skipped.
      if (line.rfind("# size ", 0) == 0 && !parse_size(line.substr(7), plan.size)) {
        error = path + ":" + number(line_number) + ": unknown size";
        return false;
      }
      if (line.rfind("# note ", 0) == 0) plan.notes.push_back(line.substr(7));
      continue;
    }
    Job job;
    // Each job line must parse and its id must not repeat an earlier one; the first bad line ends
    // the read, with its number in the error.
    if (!read_job(split(line, '\t'), job) || find_job(plan, job.id)) {
      error = path + ":" + number(line_number) + ": not a job line of a known program";
      return false;
    }
    plan.jobs.push_back(std::move(job));
  }
  return true;
}

// A linear search by id, giving nullptr when the plan has no such job.
const Job* find_job(const Plan& plan, const std::string& id) {
  for (const Job& j : plan.jobs)
    if (j.id == id) return &j;
  return nullptr;
}

}  // namespace suite
