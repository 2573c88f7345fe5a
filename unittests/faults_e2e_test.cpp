// Faults from outside: a disk that fills up, signals at any moment, several
// programs appending to one file at once, and files of garbage. The test
// programs run at reduced trial sizes (fault_runs: the same run functions and
// result files as the programs); every result file is then read line by line,
// by rngreport's own reader where it reads the file, and by its shape where
// it does not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tools/report/parse.h"
#include "unittests/run_program.h"
#include "unittests/splitmix.h"

namespace {

namespace fs = std::filesystem;

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What the files of one directory hold, in whole records.
struct Holdings {
  int results = 0;       // trials in the chi-square or run-length result file
  int times = 0;         // lines of the time file
  int all_columns = 0;   // trial columns of the all-trials tables
  int pair_lines = 0;    // trial lines of outData.txt
  int separators = 0;    // run separators of outData.txt
};

// The all-trials file: tables of a header of increasing trial numbers, then
// "Len of 0", 63 rows, an empty line, "Len of 1", 63 rows; every row as wide
// as the header.
void check_all_trials(const std::string& path, const std::vector<std::string>& lines,
                      Holdings& h) {
  size_t i = 0;
  while (i < lines.size()) {
    SCOPED_TRACE(path + " table at line " + std::to_string(i + 1));
    ASSERT_TRUE(std::regex_match(lines[i], std::regex("([0-9]+\t)+"))) << lines[i];
    const int columns = static_cast<int>(count_of(lines[i], "\t"));
    h.all_columns += columns;
    ++i;
    for (int bit = 0; bit <= 1; ++bit) {
      if (bit == 1) {
        ASSERT_LT(i, lines.size());
        EXPECT_EQ(lines[i++], "");
      }
      ASSERT_LT(i, lines.size());
      EXPECT_EQ(lines[i++], bit == 0 ? "Len of 0" : "Len of 1");
      for (int row = 1; row <= 63; ++row, ++i) {
        ASSERT_LT(i, lines.size()) << "table cut short at row " << row;
        EXPECT_EQ(static_cast<int>(count_of(lines[i], "\t")), columns) << lines[i];
        EXPECT_TRUE(std::regex_match(lines[i], std::regex("( *[0-9]+\t)+"))) << lines[i];
      }
    }
  }
}

// Reads every file of `dir`; a failed expectation names the file and line.
Holdings check_files(const std::string& dir) {
  Holdings h;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string path = entry.path().string();
    const std::string name = entry.path().filename().string();
    if (name.rfind("filler", 0) == 0) continue;
    SCOPED_TRACE(name);
    const std::string text = read_file(path);
    if (text.empty()) continue;
    EXPECT_EQ(text.back(), '\n') << "the file ends inside a line";
    const std::vector<std::string> lines = split_lines(text);
    if (name.find("-time.txt") != std::string::npos) {
      for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]+\\.[0-9]{3}[ \t]sec"))) << line;
      h.times += static_cast<int>(lines.size());
    } else if (name.find("-all.txt") != std::string::npos) {
      check_all_trials(path, lines, h);
    } else if (name == "outData.txt") {
      const std::regex trial(
          "Ave=   [0-9.]+\t0-0=\t[0-9]+\t0-1=\t[0-9]+\t1-1=\t[0-9]+\t1-0\t[0-9]+\t [0-9.]+  "
          "sec\tChiSQ= [0-9.]+");
      for (const std::string& line : lines) {
        if (line == "-----------------------") {
          ++h.separators;
        } else {
          EXPECT_TRUE(std::regex_match(line, trial)) << line;
          ++h.pair_lines;
        }
      }
    } else {
      rngreport::Report report;
      rngreport::read_result_text(path, text, true, report);
      for (const auto& d : report.diagnostics) ADD_FAILURE() << d.line << ": " << d.message;
      EXPECT_EQ(report.sets.size(), 1u);
      for (const auto& set : report.sets) h.results += static_cast<int>(set.trials.size());
      if (name.rfind("ChiTest", 0) == 0) {
        EXPECT_EQ(h.results, static_cast<int>(lines.size()));
      }
    }
  }
  return h;
}

struct Kind {
  const char* name;
  std::vector<std::string> full_disk_args;  // fault_runs arguments: more than 3 pages
  int trials;                               // of those runs
  std::vector<std::string> signal_args;     // about 100 ms to 1 s of trials
  bool run_length;
};

// Short runs of each test kind that writes result files (the lag test and the
// benchmark write none).
const Kind KINDS[] = {
    {"chi7", {"chi7", "300"}, 300, {"chi7", "1000"}, false},
    {"len03", {"len03", "5", "6"}, 6, {"len03", "7", "40"}, true},
    {"lenser", {"lenser", "6", "1"}, 6, {"lenser", "12", "1"}, true},
    {"pair", {"pair", "0", "75", "1", "300"}, 300, {"pair", "0", "75", "1", "1000"}, false},
};

// A tmpfs of `pages` pages mounted on a directory of its own, unmounted by
// the destructor; mounted() is false where this process may not mount.
class SmallDisk {
 public:
  explicit SmallDisk(int pages) {
    const std::string options = "size=" + std::to_string(pages * 4096) + ",mode=0777";
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    error_ = errno;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const char* why_not() const { return std::strerror(error_); }
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  TempDir dir_;
  bool mounted_ = false;
  int error_ = 0;
};

TEST(FullDisk, ResultFilesHoldOnlyWholeTrialsAndStayAppendable) {
  constexpr int PAGES = 16;
  for (const Kind& kind : KINDS) {
    // The disk fills after 1, 2 or 3 free pages: each cuts the files at
    // other points of their records.
    for (int free_pages = 1; free_pages <= 3; ++free_pages) {
      SCOPED_TRACE(std::string(kind.name) + ", free pages " + std::to_string(free_pages));
      SmallDisk disk(PAGES);
      if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.why_not()
                     << "); the full-disk test needs root or CAP_SYS_ADMIN";
      write_file(disk.file("filler"), std::string((PAGES - free_pages) * 4096, 'f'));
      std::vector<std::string> argv = {"fault_runs"};
      argv.insert(argv.end(), kind.full_disk_args.begin(), kind.full_disk_args.end());
      const ProgramRun full = run_program(argv, disk.path(), -1, "/dev/urandom");
      EXPECT_EQ(full.exit_code, 0) << full.err;
      EXPECT_NE(full.err.find("No space left on device"), std::string::npos)
          << "the disk never filled: " << full.err;
      const Holdings after_full = check_files(disk.path());
      if (kind.run_length) {
        EXPECT_EQ(after_full.times, after_full.results);
      }

      // With room again, the next run appends whole records after the last
      // whole one.
      fs::remove(disk.file("filler"));
      const ProgramRun again = run_program(argv, disk.path(), -1, "/dev/urandom");
      EXPECT_EQ(again.exit_code, 0) << again.err;
      EXPECT_EQ(again.err, "");
      const Holdings h = check_files(disk.path());
      if (kind.run_length) {
        EXPECT_EQ(h.times, h.results);
        EXPECT_EQ(h.all_columns, after_full.all_columns + kind.trials);
        EXPECT_LE(h.all_columns, h.results);
      }
      if (std::string(kind.name) == "pair") {
        EXPECT_EQ(h.pair_lines, after_full.pair_lines + kind.trials);
        EXPECT_EQ(h.separators, after_full.separators + 1);
      } else {
        EXPECT_EQ(h.results, after_full.results + kind.trials);
      }
    }
  }
}

// Starts fault_runs in `dir` with its words from /dev/urandom and its output
// thrown away.
pid_t start(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {"fault_runs"};
  argv.insert(argv.end(), args.begin(), args.end());
  return start_program(argv, dir, "/dev/urandom", "/dev/null", "/dev/null");
}

// 25 runs of each kind, each ended by SIGINT, SIGTERM or SIGKILL at a random
// moment of its first 150 ms (some runs finish first). SIGINT and SIGTERM wait
// for the record being written; SIGKILL cannot, so a run-length trial may
// reach its result file and not its time file, but never the other way round.
TEST(Signals, AnInterruptedRunLeavesOnlyWholeTrials) {
  const uint64_t seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  SCOPED_TRACE("random seed " + std::to_string(seed));
  SplitMix64 delays{seed};
  const int signals[] = {SIGINT, SIGTERM, SIGKILL};
  for (const Kind& kind : KINDS) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    int kills = 0, finished = 0;
    for (int run = 0; run < 25; ++run) {
      const int signal = signals[run % 3];
      const pid_t pid = start(kind.signal_args, dir.path());
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(delays.next() % 150000));
      kill(pid, signal);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        ++finished;
      } else {
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        kills += signal == SIGKILL;
      }
    }
    const Holdings h = check_files(dir.path());
    if (kind.run_length) {
      EXPECT_LE(h.times, h.results);
      EXPECT_LE(h.results, h.times + kills);
      EXPECT_LE(h.all_columns, h.results);
    }
    // Most runs were stopped with something written.
    EXPECT_LT(finished, 25);
    EXPECT_GT(h.results + h.pair_lines, 0);
  }
}

// The five pair programs and the word-stream pair test (rngtest pair's run
// function) append to one outData.txt at once: 2000 trials, every line whole,
// none lost, none doubled.
TEST(Concurrency, SixPairWritersShareOneFile) {
  TempDir dir;
  const char* const kinds[] = {"pair-xor", "pair-mt", "pair-sfmt", "pair-rb5u",
                               __builtin_cpu_supports("sse4.1") ? "pair-rb5usse4" : "pair-rb5u",
                               "pair"};
  const int trials[] = {334, 334, 333, 333, 333, 333};
  std::vector<pid_t> pids;
  for (int i = 0; i < 6; ++i)
    pids.push_back(start({kinds[i], "0", "75", "1", std::to_string(trials[i])}, dir.path()));
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const Holdings h = check_files(dir.path());
  EXPECT_EQ(h.pair_lines, 2000);
  EXPECT_EQ(h.separators, 6);
  EXPECT_EQ(split_lines(read_file(dir.file("outData.txt"))).size(), 2006u);
}

// A result file full of garbage: a few lines on standard error and a count of
// the rest; the whole trials in it are still reported.
TEST(Rngreport, GarbageCostsAFewLinesOfStandardError) {
  TempDir dir;
  std::string text =
      " k=     0 ChiSq= 250.125000\t\t2a,5b,0,0\t 1.250 sec\n"
      " k=     1 ChiSq= 270.500000\t\t3c,6d,0,0\t 2.500 sec\n";
  SplitMix64 bytes{7};
  for (int line = 0; line < 500; ++line) {
    for (int i = 0; i < 40; ++i) text += static_cast<char>(' ' + bytes.next() % 95);
    text += '\n';
  }
  // A line cut short by a writer that stopped, then kept on its own line.
  text += " k=     2 ChiSq= 25\n k=     3 ChiSq= 239.000000\t\t4e,7f,0,0\t 3.750 sec\n";
  write_file(dir.file("ChiTest7-xor.txt"), text);
  const ProgramRun run = run_program({"rngreport", dir.file("ChiTest7-xor.txt")}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<std::string> err = split_lines(run.err);
  ASSERT_EQ(err.size(), 6u) << run.err;
  EXPECT_NE(err[5].find("496 more lines or trials not understood, ignored"), std::string::npos)
      << err[5];
  EXPECT_NE(run.out.find("ChiTest7-xor.txt"), std::string::npos);
  EXPECT_NE(split_lines(run.out)[1].find("     3  "), std::string::npos) << run.out;
}

// Found by fuzzing: an argument longer than the header's buffer stopped the
// benchmark with an internal error before its first loop.
TEST(Throughput, LongArgumentsAreEchoedWhole) {
  TempDir dir;
  const std::string m = "1" + std::string(300, 'x');
  const ProgramRun run = run_program({"speed-xor", m, "1"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("speed-xor\t" + m + "\t1\n"), std::string::npos);
  EXPECT_NE(run.out.find("jLoop= 840, iLoop= 2400\n"), std::string::npos);
}

}  // namespace
