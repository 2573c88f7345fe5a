// rngsuite: the suite's programs as one resumable run on every core, with
// live progress and one scoreboard at the end.
//
//   rngsuite run [--size quick|standard|full] [--families LIST] [--tests LIST]
//                [--jobs N] [--dir DIR]
//   rngsuite run-job DIR ID
//   rngsuite status DIR
//   rngsuite report DIR [--html FILE] [--json FILE]
//
// `run` writes the plan into DIR (default runs/<date>-<time>/) and runs it;
// with the DIR of an earlier run it continues that run. The run directory
// holds the whole state (docs/rngsuite.md).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/suite/engine.h"
#include "tools/suite/job.h"
#include "tools/suite/plan.h"
#include "tools/suite/scoreboard.h"

using namespace suite;

namespace {

int usage() {
  std::fputs(
      "usage: rngsuite run [--size quick|standard|full] [--families LIST] [--tests LIST]\n"
      "                    [--jobs N] [--dir DIR]\n"
      "       rngsuite run-job DIR ID\n"
      "       rngsuite status DIR\n"
      "       rngsuite report DIR [--html FILE] [--json FILE]\n",
      stderr);
  return 2;
}

std::vector<std::string> split_list(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = text;; ++c) {
    if (*c == ',' || *c == 0) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == 0) break;
    } else {
      word += *c;
    }
  }
  return words;
}

bool write_to(const char* path, auto write) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) {
    std::fprintf(stderr, "rngsuite: cannot write %s: %s\n", path, std::strerror(errno));
    return false;
  }
  write(f);
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "rngsuite: cannot write %s: %s\n", path, std::strerror(errno));
    return false;
  }
  return true;
}

int report(const std::string& dir, const char* html, const char* json) {
  Scoreboard board;
  std::string error;
  if (!build_scoreboard(dir, board, error)) {
    std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
    return 1;
  }
  write_scoreboard_text(stdout, board, isatty(1));
  bool ok = true;
  if (html) ok = write_to(html, [&](std::FILE* f) { write_scoreboard_html(f, board, dir); }) && ok;
  if (json) ok = write_to(json, [&](std::FILE* f) { write_scoreboard_json(f, board, dir); }) && ok;
  return ok ? 0 : 1;
}

int parallel_default() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}

int run(int argc, char** argv) {
  Size size = Size::quick;
  bool planning_options = false;
  Selection selection;
  int parallel = parallel_default();
  std::string dir;
  for (int i = 0; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (option == "--size") {
      if (!parse_size(value, size)) return usage();
      planning_options = true;
    } else if (option == "--families") {
      selection.families = split_list(value);
      planning_options = true;
    } else if (option == "--tests") {
      selection.tests = split_list(value);
      planning_options = true;
    } else if (option == "--jobs") {
      parallel = std::atoi(value);
      if (parallel < 1) return usage();
    } else if (option == "--dir") {
      dir = value;
    } else {
      return usage();
    }
  }
  std::string error;
  Plan plan;
  if (!dir.empty() && std::filesystem::exists(plan_path(dir))) {
    if (planning_options) {
      std::fprintf(stderr,
                   "rngsuite: %s already has a plan; continue it with `rngsuite run --dir %s` "
                   "(and --jobs N), or choose a new directory\n",
                   dir.c_str(), dir.c_str());
      return 2;
    }
    if (!read_plan(dir, plan, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 1;
    }
    std::printf("continuing the run in %s\n", dir.c_str());
  } else {
    if (!check_selection(selection, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 2;
    }
    if (dir.empty()) {
      char name[64];
      const std::time_t now = std::time(nullptr);
      std::strftime(name, sizeof name, "runs/%Y%m%d-%H%M%S", std::localtime(&now));
      dir = name;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      std::fprintf(stderr, "rngsuite: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
      return 1;
    }
    plan = make_plan(size, selection, own_bin_dir());
    if (plan.jobs.empty()) {
      std::fprintf(stderr, "rngsuite: the selection leaves no job to run\n");
      return 2;
    }
    if (!write_plan(dir, plan, error)) {
      std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
      return 1;
    }
    double cpu = 0;
    for (const Job& j : plan.jobs) cpu += j.expected_seconds;
    std::printf("plan %s: %zu jobs, about %.0f CPU seconds, %d at a time, in %s\n",
                size_name(size), plan.jobs.size(), cpu, parallel, dir.c_str());
    for (const std::string& note : plan.notes) std::printf("  %s\n", note.c_str());
  }
  std::fflush(stdout);
  const int status = run_local(dir, plan, parallel);
  if (status == 130) return status;
  std::printf("\n");
  const int report_status = report(dir, nullptr, nullptr);
  return status != 0 ? status : report_status;
}

int status(const std::string& dir) {
  Plan plan;
  std::string error;
  if (!read_plan(dir, plan, error)) {
    std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& line : progress_lines(gather_progress(dir, plan, parallel_default()), 200))
    std::printf("%s\n", line.c_str());
  return 0;
}

int run_job_command(const std::string& dir, const std::string& id) {
  Plan plan;
  std::string error;
  if (!read_plan(dir, plan, error)) {
    std::fprintf(stderr, "rngsuite: %s\n", error.c_str());
    return 1;
  }
  const Job* job = find_job(plan, id);
  if (!job) {
    std::fprintf(stderr, "rngsuite: no job %s in %s\n", id.c_str(), plan_path(dir).c_str());
    return 2;
  }
  return run_job(dir, *job, own_bin_dir());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "run") return run(argc - 2, argv + 2);
  if (command == "run-job" && argc == 4) return run_job_command(argv[2], argv[3]);
  if (command == "status" && argc == 3) return status(argv[2]);
  if (command == "report" && argc >= 3) {
    const char* html = nullptr;
    const char* json = nullptr;
    for (int i = 3; i < argc; i += 2) {
      if (i + 1 >= argc) return usage();
      if (std::strcmp(argv[i], "--html") == 0)
        html = argv[i + 1];
      else if (std::strcmp(argv[i], "--json") == 0)
        json = argv[i + 1];
      else
        return usage();
    }
    return report(argv[2], html, json);
  }
  return usage();
}
