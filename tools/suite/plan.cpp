#include "tools/suite/plan.h"
#include "tools/suite/text.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace suite {

const char* test_name(Test t) {
  static const char* const names[TEST_COUNT] = {"chi6", "chi7",  "chi8", "len03",
                                                "lenser", "pair", "lag",  "speed"};
  return names[static_cast<int>(t)];
}

const char* test_column(Test t) {
  static const char* const names[TEST_COUNT] = {"ChiTest6",   "ChiTest7", "ChiTest8",
                                                "LenTest03",  "LenTestSer", "BitTrans",
                                                "Lag",        "speed"};
  return names[static_cast<int>(t)];
}

const std::vector<Program>& programs() {
  using enum Test;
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

const std::vector<const char*>& generator_tags() {
  static const std::vector<const char*> tags = {"xor",  "mt",   "sfmt", "sfSSE2",
                                                "Rb5u", "Rb5uSSE4", "Rb3w", "Rb3wSSE4"};
  return tags;
}

std::string result_file(const Program& p) {
  switch (p.test) {
    case Test::chi6: return std::string("ChiTest6-") + p.tag + ".txt";
    case Test::chi7: return std::string("ChiTest7-") + p.tag + ".txt";
    case Test::chi8: return std::string("ChiTest8-") + p.tag + ".txt";
    case Test::len03: return std::string("LenTest03-") + p.tag + ".txt";
    case Test::lenser: return std::string("LenTestSer-") + p.tag + ".txt";
    case Test::pair: return "outData.txt";
    case Test::lag:
    case Test::speed: break;
  }
  return STDOUT_FILE;
}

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

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// speed-rb5u-b is the Rb5u family built for another processor: selected with rb5u.
std::string family_key(const Program& p) {
  return std::strcmp(p.family, "rb5u-b") == 0 ? "rb5u" : p.family;
}

bool selected(const Program& p, const Selection& s) {
  bool family = s.families.empty(), test = s.tests.empty();
  for (const std::string& f : s.families) family = family || lower(f) == family_key(p);
  for (const std::string& t : s.tests) test = test || lower(t) == test_name(p.test);
  return family && test;
}

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string number(long long n) { return std::to_string(n); }

int argument(const std::vector<std::string>& arguments, size_t i, int fallback) {
  return i < arguments.size() ? std::atoi(arguments[i].c_str()) : fallback;
}

}  // namespace

bool check_selection(const Selection& s, std::string& message) {
  for (const std::string& f : s.families) {
    bool known = false;
    for (const Program& p : programs()) known = known || lower(f) == family_key(p);
    if (!known) {
      message = "unknown family '" + f +
                "' (xor, mt, sfmt, sfsse2, rb5u, rb5usse4, rb3w, rb3wsse4)";
      return false;
    }
  }
  for (const std::string& t : s.tests) {
    bool known = false;
    for (int i = 0; i < TEST_COUNT; ++i) known = known || lower(t) == test_name(Test(i));
    if (!known) {
      message = "unknown test '" + t + "' (chi6, chi7, chi8, len03, lenser, pair, lag, speed)";
      return false;
    }
  }
  return true;
}

// Measured on one core of the development machine (x86-64, 2026); only the
// order of the jobs and the first ETA depend on them, the progress display
// corrects the ETA from the trials' measured times.
double expected_seconds(const Program& p, const std::vector<std::string>& arguments, int trials) {
  const double startup = 1.0;  // the programs wait for the seconds clock to turn
  switch (p.test) {
    case Test::chi6:
    case Test::chi7: return startup + 0.7 * trials;
    case Test::chi8: return startup + 0.4 * trials;
    case Test::len03: return startup + 17.0 * trials;
    case Test::lenser: return startup + 2.2 * trials * argument(arguments, 1, 16);
    case Test::pair: return startup + 2.5 * trials * argument(arguments, 2, 1);
    case Test::lag: return startup + 240.0 * trials;
    case Test::speed: {
      const double m = std::max(1, argument(arguments, 0, 100));
      const double b = std::max(1, argument(arguments, 1, 100));
      return 0.05 + 8 * 840 * m * std::floor(b * 2400.01) / 1.2e9;
    }
  }
  return startup;
}

Plan make_plan(Size size, const Selection& selection, const std::string& bin_dir) {
  Plan plan;
  plan.size = size;
  if (!selection.families.empty())
    plan.notes.push_back("families: " + join(selection.families, ","));
  if (!selection.tests.empty()) plan.notes.push_back("tests: " + join(selection.tests, ","));
  const bool quick = size == Size::quick;
  int next_id = 1;
  for (const Program& p : programs()) {
    if (!selected(p, selection)) continue;
    if (quick && p.test == Test::lag) continue;  // a lag trial takes minutes
    if (!executable(bin_dir + "/" + p.name)) {
      plan.notes.push_back(std::string("skipped ") + p.name + ": not built in " + bin_dir);
      continue;
    }
    // `jobs` jobs of `per_job` trials with the arguments `make(trials)`.
    auto add = [&](int jobs, int per_job, auto make, int bit = -1) {
      for (int j = 0; j < jobs; ++j) {
        Job job;
        char id[16];
        std::snprintf(id, sizeof id, "%03d", next_id++);
        job.id = id;
        job.program = p.name;
        job.arguments = make(per_job);
        job.trials = per_job;
        job.expected_seconds = std::round(expected_seconds(p, job.arguments, per_job) * 10) / 10;
        job.directory = "jobs/" + job.id + "-" + p.name;
        if (bit >= 0) job.directory += "-bit" + number(bit);
        job.bit = bit;
        plan.jobs.push_back(std::move(job));
      }
    };
    using Args = std::vector<std::string>;
    switch (p.test) {
      case Test::chi6:
      case Test::chi7:
      case Test::chi8:
        if (quick)
          add(1, 3, [](int) { return Args{}; });
        else
          add(10, 100, [](int) { return Args{}; });
        break;
      case Test::len03: {
        const int bits = size == Size::full ? 32 : 2;
        for (int b = 0; b < bits; ++b) {
          const int bit = size == Size::full ? b : b * 31;
          auto args = [bit](int n) { return Args{number(bit), number(n)}; };
          if (quick)
            add(1, 1, args, bit);
          else
            add(2, 8, args, bit);
        }
        break;
      }
      case Test::lenser:
        if (quick)
          add(1, 1, [](int n) { return Args{number(n), "1"}; });
        else
          add(8, 8, [](int n) { return Args{number(n), "16"}; });
        break;
      case Test::pair:
        if (quick)
          add(1, 2, [](int n) { return Args{"0", "75", "1", number(n)}; });
        else
          add(10, 100, [](int n) { return Args{"0", "75", "1", number(n)}; });
        break;
      case Test::lag:
        add(10, 1, [](int n) { return Args{number(n)}; });
        break;
      case Test::speed:
        if (quick)
          add(1, 1, [](int) { return Args{"1", "1"}; });
        else
          add(1, 1, [](int) { return Args{}; });
        break;
    }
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
  const std::string path = plan_path(run_dir), temporary = path + ".new";
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  if (!f) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  std::fprintf(f,
               "# rngsuite plan (see docs/rngsuite.md). One job a line, fields separated by tabs:\n"
               "# id, program, arguments (\"-\" for none), trials the job leaves behind,\n"
               "# expected seconds on one core, job directory (relative to this file's).\n"
               "# A job runs as `rngsuite run-job DIR ID`.\n"
               "# size %s\n",
               size_name(plan.size));
  for (const std::string& note : plan.notes) std::fprintf(f, "# note %s\n", note.c_str());
  for (const Job& j : plan.jobs) {
    std::fprintf(f, "%s\t%s\t%s\t%d\t%.1f\t%s\n", j.id.c_str(), j.program.c_str(),
                 j.arguments.empty() ? "-" : join(j.arguments, " ").c_str(), j.trials,
                 j.expected_seconds, j.directory.c_str());
  }
  const bool written = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  if (std::fclose(f) != 0 || !written) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + temporary + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

}  // namespace

bool read_plan(const std::string& run_dir, Plan& plan, std::string& error) {
  const std::string path = plan_path(run_dir);
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  plan = Plan{};
  char buffer[4096];
  int line_number = 0;
  bool ok = true;
  while (ok && std::fgets(buffer, sizeof buffer, f)) {
    ++line_number;
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (line.rfind("# size ", 0) == 0 && !parse_size(line.substr(7), plan.size)) {
        error = path + ":" + number(line_number) + ": unknown size";
        ok = false;
      }
      if (line.rfind("# note ", 0) == 0) plan.notes.push_back(line.substr(7));
      continue;
    }
    const std::vector<std::string> fields = split(line, '\t');
    Job job;
    const Program* program = fields.size() == 6 ? find_program(fields[1]) : nullptr;
    if (program) {
      job.id = fields[0];
      job.program = fields[1];
      if (fields[2] != "-")
        for (const std::string& a : split(fields[2], ' '))
          if (!a.empty()) job.arguments.push_back(a);
      job.trials = std::atoi(fields[3].c_str());
      job.expected_seconds = std::atof(fields[4].c_str());
      job.directory = fields[5];
      if (program->test == Test::len03 && !job.arguments.empty())
        job.bit = std::atoi(job.arguments[0].c_str());
    }
    const bool clean_directory = !job.directory.empty() && job.directory[0] != '/' &&
                                 job.directory.find("..") == std::string::npos;
    if (!program || job.id.empty() || job.trials < 1 || !clean_directory ||
        find_job(plan, job.id)) {
      error = path + ":" + number(line_number) + ": not a job line of a known program";
      ok = false;
      break;
    }
    plan.jobs.push_back(std::move(job));
  }
  std::fclose(f);
  return ok;
}

const Job* find_job(const Plan& plan, const std::string& id) {
  for (const Job& j : plan.jobs)
    if (j.id == id) return &j;
  return nullptr;
}

}  // namespace suite
