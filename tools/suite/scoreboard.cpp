/*
 * Builds a run's scoreboard from its plan and its jobs' directories, then writes it as text, JSON
 * or HTML. build_scoreboard reads the plan and makes one row per plan row: families first in their
 * order, then sources as they first appear. Each non-battery job joins a Merged entry keyed by
 * program, row, test and bit. The jobs' whole trials are concatenated into files under merged/,
 * and rngreport summarizes those files. Each battery job instead gets a BatteryCell read from its
 * JSON. Each cell then picks its worst entry, and each row its deciding cell. The writers only
 * read the finished board and derive every shown cell through cell_view, so build_scoreboard must
 * run first.
 */
#include "tools/suite/scoreboard.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "harness/output.h"
#include "tools/suite/job.h"
#include "tools/suite/json.h"
#include "tools/suite/text.h"

namespace suite {

using rngreport::Verdict;

namespace {

// The merged file's name: the result-file name the programs (and rngtest)
// give such trials where they have one, so that rngreport recognises it and
// names the tag; else the program's name, or the test's and the source's.
std::string merged_name(const Job& job) {
  // The tools have no program name of their own, so their stem is the test's name and the row,
  // such as "pair-MyGen"; a suite program uses its own name.
  const std::string stem = job.tool() ? std::string(test_name(job.test)) + "-" + job.row : job.program;
  char name[96];
  switch (job.test) {
    case Test::len03:
      // For example, row "Rb5u" at bit 7 gives "LenTest03-Rb5u-bit07.txt"; the bit is zero-padded
      // to two digits.
      std::snprintf(name, sizeof name, "LenTest03-%s-bit%02d.txt", job.row.c_str(), job.bit);
      return name;
    case Test::pair:
    // Pair and speed merge into STEM.txt and lag into STEM.log; the chi-square and LenSerTest jobs
    // keep the result-file name their own jobs use. Battery jobs never reach here.
    case Test::speed: return stem + ".txt";
    case Test::lag: return stem + ".log";
    default: return result_file(job);
  }
}

// Each run of the pair program's output opens with this line. It is stripped from every job's text
// and put back once at the head of the merged text.
const char* const PAIR_RUN_START = "-----------------------\n";

// The whole trials of one job's result file, as they go into the merged file.
std::string whole_trials(Test test, const std::string& text) {
  // Cuts the text at the end offset count_trials reports, so only complete trials are merged.
  std::string kept = text.substr(0, count_trials(test, text).end);
  if (test != Test::pair) return kept;
  // One run of outData.txt for all jobs: the runs' opening lines go.
  std::string lines;
  size_t start = 0;
  // Walks the kept text line by line and copies every line except the run-opening one.
  while (start < kept.size()) {
    const size_t end = kept.find('\n', start) + 1;
    if (kept.compare(start, end - start, PAIR_RUN_START) != 0)
      lines.append(kept, start, end - start);
    start = end;
  }
  return lines;
}

// The seed words of a text's trials, one string a trial: the field after
// the statistic in chi-square lines, else the seed lines ("%8x, %8x, %8x,
// %8x") that the programs print before a trial.
void collect_seeds(Test test, const std::string& text, std::vector<std::string>& seeds) {
  // Chi-square lines carry their seed field between the first double tab and the last tab; the
  // field must be non-empty to count.
  for (const std::string& line : lines_of(text)) {
    if (chi_square(test)) {
      const size_t from = line.find("\t\t"), to = line.rfind('\t');
      if (from != std::string::npos && to > from + 2) seeds.push_back(line.substr(from + 2, to - from - 2));
    } else if (line.size() == 38 && line.compare(8, 2, ", ") == 0 && line.compare(18, 2, ", ") == 0 &&
               line.compare(28, 2, ", ") == 0) {
      seeds.push_back(line);
    }
  }
}

// Sorts the seeds in place and counts adjacent equal pairs, so every copy after the first counts
// once. For example, seeds A, A, A, B give 2.
int repeats(std::vector<std::string>& seeds) {
  std::sort(seeds.begin(), seeds.end());
  int n = 0;
  for (size_t i = 1; i < seeds.size(); ++i) n += seeds[i] == seeds[i - 1];
  return n;
}

// Parses the number after the last "Ave=". With several speed jobs merged, this is the last job's
// rate. Returns -1 when there is none, and callers show "-" or null for that.
double speed_of(const std::string& text) {
  const size_t at = text.rfind("Ave=");
  if (at == std::string::npos) return -1;
  return std::strtod(text.c_str() + at + 4, nullptr);
}

// "%.3g" keeps three significant digits: 123456789 prints as "1.23e+08".
std::string format_rate(double r) {
  char text[32];
  if (std::isinf(r))
    std::snprintf(text, sizeof text, "inf");
  else
    std::snprintf(text, sizeof text, "%.3g", r);
  return text;
}

std::string format_p(double p) {
  char text[32];
  rngreport::format_p_value(p, text, sizeof text);
  return text;
}

// Rows: the families of the plan in their order, then the other rows (the
// sources) as they first appear in it.
int row_index(Scoreboard& board, const std::string& name) {
  for (size_t i = 0; i < board.rows.size(); ++i)
    if (board.rows[i].name == name) return static_cast<int>(i);
  ScoreRow row;
  row.name = name;
  row.family = find_family_by_tag(name) != nullptr;
  board.rows.push_back(row);
  return static_cast<int>(board.rows.size()) - 1;
}

void order_rows(Scoreboard& board) {
  // Families rank by their position in families(). Every other row ranks after all of them, and
  // the stable sort keeps those sources in first-seen order.
  auto rank = [](const ScoreRow& r) {
    for (size_t i = 0; i < families().size(); ++i)
      if (r.name == families()[i].tag) return static_cast<int>(i);
    return static_cast<int>(families().size());
  };
  std::stable_sort(board.rows.begin(), board.rows.end(),
                   [&](const ScoreRow& a, const ScoreRow& b) { return rank(a) < rank(b); });
}

void read_battery(const std::string& run_dir, const Job& job, BatteryCell& b) {
  std::string error;
  // The cell counts as read only when the JSON parses and holds at least one summary; an unread
  // cell shows "-".
  b.read = read_battery_result(job_dir(run_dir, job) + "/" + BATTERY_JSON, b.result, error) &&
           !b.result.summaries.empty();
  if (!b.read) return;
  b.finished = battery_finished(b.result, battery_max_words(job));
  const BatteryResult::Summary* failure = first_failure(b.result);
  // The cell shows the first failing summary when there is one, else the latest, which is the
  // longest length reached so far.
  const BatteryResult::Summary& shown = failure ? *failure : b.result.summaries.back();
  // Indices are stored rather than pointers, because the BatteryCell is moved into board.batteries
  // afterwards and pointers into its result would not survive that.
  b.summary = static_cast<int>(&shown - b.result.summaries.data());
  const BatteryResult::Result* decided = nullptr;
  b.grade = summary_grade(shown, &decided);
  b.decided = decided ? static_cast<int>(decided - shown.results.data()) : -1;
  // Only a failing summary counts more failures: every failing result besides the deciding one.
  // These show as "+N".
  if (failure)
    for (const BatteryResult::Result& r : shown.results)
      b.more_failures += &r != decided && r.verdict() == Verdict::fail;
}

// The worse of two graded cells: the graver grade, then the smaller q.
bool worse(const CellView& a, const CellView& b) {
  // An ungraded cell is never worse, and any graded cell is worse than an ungraded one. A larger
  // Verdict value is graver. Equal verdicts fall to the smaller q, so of two unusual cells with q
  // 0.01 and 0.2, the 0.01 one decides.
  if (a.verdict == Verdict::none) return false;
  if (b.verdict == Verdict::none) return true;
  if (a.verdict != b.verdict) return static_cast<int>(a.verdict) > static_cast<int>(b.verdict);
  return a.q < b.q;
}

}  // namespace

bool build_scoreboard(const std::string& run_dir, Scoreboard& board, std::string& error) {
  // Every failure path returns false with the reason in `error`.
  if (!read_plan(run_dir, board.plan, error)) return false;
  const std::string merged_dir = run_dir + "/merged";
  std::error_code ec;
  std::filesystem::create_directories(merged_dir, ec);
  if (ec) {
    error = "cannot create " + merged_dir + ": " + ec.message();
    return false;
  }
  // Creates every row before ordering. No rows are added after this, so the row pointers and
  // indices taken below stay valid.
  for (const Job& job : board.plan.jobs) row_index(board, job.row);
  order_rows(board);
  // One merged entry per program and LenTest03 bit (a source's: per test and
  // bit), in plan order; the batteries one by one.
  std::vector<int> entry_of(board.plan.jobs.size(), -1);
  // Groups the jobs into entries. entry_of remembers each job's entry for the text pass and stays
  // -1 for batteries.
  for (size_t j = 0; j < board.plan.jobs.size(); ++j) {
    const Job& job = board.plan.jobs[j];
    ScoreRow& row = board.rows[row_index(board, job.row)];
    Cell& cell = row.cells[static_cast<int>(job.test)];
    cell.present = true;
    // Each battery job gets its own BatteryCell, never merged. In the battery column, cell.entries
    // index board.batteries rather than board.merged.
    if (job.test == Test::battery) {
      BatteryCell b;
      b.row = static_cast<int>(&row - board.rows.data());
      b.job = j;
      read_battery(run_dir, job, b);
      board.batteries.push_back(std::move(b));
      cell.entries.push_back(static_cast<int>(board.batteries.size()) - 1);
      continue;
    }
    int index = -1;
    // Jobs that split one program's trials share an entry. For example, chi7-rb5usse4 planned as
    // three 100-trial jobs gives one entry with 300 planned.
    for (size_t i = 0; i < board.merged.size(); ++i) {
      const Merged& m = board.merged[i];
      if (m.program == job.program && board.rows[m.row].name == job.row && m.test == job.test &&
          m.bit == job.bit)
        index = static_cast<int>(i);
    }
    // An entry is pushed into its cell only when it is created, so each cell lists each entry
    // once. A present cell always has at least one entry.
    if (index < 0) {
      Merged m;
      m.row = static_cast<int>(&row - board.rows.data());
      m.test = job.test;
      m.bit = job.bit;
      m.program = job.program;
      m.file = merged_dir + "/" + merged_name(job);
      board.merged.push_back(m);
      index = static_cast<int>(board.merged.size()) - 1;
      cell.entries.push_back(index);
    }
    board.merged[index].planned += job.trials;
    entry_of[j] = index;
  }
  // Each entry's text: the jobs' whole trials one after another.
  std::vector<std::string> texts(board.merged.size());
  std::vector<std::vector<std::string>> seeds(board.merged.size());
  for (size_t j = 0; j < board.plan.jobs.size(); ++j) {
    const Job& job = board.plan.jobs[j];
    const int i = entry_of[j];
    if (i < 0) continue;
    std::string text;
    // A job whose result file cannot be read, such as one that has not run yet, adds nothing to
    // the text, but it still counts toward planned.
    if (read_text(job_dir(run_dir, job) + "/" + result_file(job), text)) {
      text = whole_trials(job.test, text);
      texts[i] += text;
    }
    // A source's stream has no seed words (they print as zeros): its jobs
    // are told apart by their seedings, not by the clocks.
    if (job.tool()) continue;
    // LenTest03, LenSerTest and pair print their seed lines only to standard output. The
    // chi-square programs carry seeds in their result lines, and lag and speed already merge their
    // saved standard output.
    if (!chi_square(job.test) && job.test != Test::lag && job.test != Test::speed)
      read_text(job_dir(run_dir, job) + "/" + STDOUT_FILE, text);
    collect_seeds(job.test, text, seeds[i]);
  }
  // repeats reorders each seed list, which is harmless because the lists are not used again.
  for (size_t i = 0; i < board.merged.size(); ++i) board.merged[i].repeated_seeds = repeats(seeds[i]);
  for (size_t i = 0; i < board.merged.size(); ++i) {
    Merged& m = board.merged[i];
    std::string& text = texts[i];
    // Restores the single run-opening line that whole_trials removed from each job.
    if (m.test == Test::pair && !text.empty()) text = PAIR_RUN_START + text;
    // An entry with no trials yet has no merged file; an old one from an earlier build is removed,
    // and any failure to remove it is ignored.
    if (text.empty()) {
      std::remove(m.file.c_str());
      continue;
    }
    if (!write_atomically(m.file, text)) {
      error = "cannot write " + m.file + ": " + std::strerror(errno);
      return false;
    }
    // Speed output goes to no rngreport set; only its mean rate is kept.
    if (m.test == Test::speed) {
      m.draws_per_second = speed_of(text);
      continue;
    }
    const size_t before = board.report.sets.size();
    // When rngreport recognises the file it appends one set. The entry keeps that set's index and
    // its summary. Otherwise set is left unchanged and the summary keeps zero trials, so the cell
    // shows "- 0/N".
    rngreport::read_result_text(m.file, text, true, board.report);
    if (board.report.sets.size() > before) {
      m.set = static_cast<int>(before);
      m.summary = rngreport::summarize(board.report.sets[before].trials);
    }
  }
  // A cell shows its entry with the lowest q (LenTest03: the worst bit; the
  // battery: the graver grade).
  for (ScoreRow& row : board.rows) {
    // Picks each cell's worst entry. The first entry seeds the choice, and later ones replace it
    // as described below.
    for (int t = 0; t < TEST_COUNT; ++t) {
      Cell& cell = row.cells[t];
      for (int i : cell.entries) {
        if (cell.worst < 0) {
          cell.worst = i;
        } else if (Test(t) == Test::battery) {
          const BatteryCell &b = board.batteries[i], &w = board.batteries[cell.worst];
          // Among batteries, a graded cell replaces an ungraded one and a graver grade replaces a
          // lighter one. On equal grades the earlier battery stays.
          if (w.grade == Verdict::none || (b.grade != Verdict::none && b.grade > w.grade)) cell.worst = i;
        } else {
          const Merged &m = board.merged[i], &w = board.merged[cell.worst];
          // An entry with trials beats one without, and otherwise the lower q wins. For example,
          // LenTest03 bits with q 0.3, 0.004 and 0.05 show the 0.004 bit.
          const bool better_known = w.summary.trials == 0 && m.summary.trials > 0;
          if (better_known || (m.summary.trials > 0 && m.summary.q < w.summary.q)) cell.worst = i;
        }
      }
    }
    // The generator's verdict: its worst graded cell.
    CellView deciding;
    for (int t = 0; t < TEST_COUNT; ++t) {
      // Speed cells carry no verdict and never decide a row.
      if (!row.cells[t].present || Test(t) == Test::speed) continue;
      const CellView view = cell_view(board, row, Test(t));
      // A row is complete only while every graded cell has all its trials and a verdict.
      row.complete = row.complete && view.complete && view.verdict != Verdict::none;
      if (worse(view, deciding)) {
        deciding = view;
        row.deciding_test = t;
      }
    }
    // The row takes the verdict of its worst cell; deciding_test is left unchanged while no cell
    // is graded.
    row.verdict = deciding.verdict;
  }
  return true;
}

namespace {

std::string trial_count(const Merged& m) {
  // Gives "300" when every planned trial is in, else done/planned such as "250/300".
  if (m.summary.trials == m.planned) return std::to_string(m.planned);
  return std::to_string(m.summary.trials) + "/" + std::to_string(m.planned);
}

// "FAIL 2^24 gap low1", "no FAIL to 2^26", "no FAIL to 2^26, unusual serial
// low2", "... so far" while it runs, "-" before its first summary.
CellView battery_view(const BatteryCell& b) {
  CellView view;
  // A battery is complete only once battery_finished says it reached its --max-words.
  view.complete = b.finished;
  if (!b.read) {
    view.text = "-";
    return view;
  }
  const BatteryResult::Summary& s = b.result.summaries[b.summary];
  const BatteryResult::Result* decided = b.decided >= 0 ? &s.results[b.decided] : nullptr;
  view.verdict = b.grade;
  // q is the deciding result's p under a Sidak correction over the summary's result count, or 1
  // when nothing decided.
  view.q = decided ? rngreport::sidak(decided->p, static_cast<int>(s.results.size())) : 1;
  const std::string length = length_text(s.words);
  if (b.grade == Verdict::fail) {
    // A FAIL forces q to 0, so in worse() a failing battery ranks below any failing cell with a
    // positive q.
    view.q = 0;
    view.text = "FAIL " + length;
    if (decided) view.text += " " + decided->test + " " + decided->view;
    if (b.more_failures) view.text += " +" + std::to_string(b.more_failures);
    return view;
  }
  view.text = "no FAIL to " + length;
  // A normal grade adds no test or view; any other grade names the result that set it.
  if (decided && b.grade != Verdict::normal)
    view.text += std::string(", ") + rngreport::verdict_name(b.grade) + " " + decided->test + " " + decided->view;
  if (!b.finished) view.text += " so far";
  return view;
}

const char* colour_of(Verdict v) {
  switch (v) {
    // ANSI escape codes per verdict; the text writer resets each painted cell with "\033[0m".
    case Verdict::normal: return "\033[32m";
    case Verdict::unusual: return "\033[33m";
    case Verdict::suspicious: return "\033[35m";
    case Verdict::very_suspicious: return "\033[31m";
    case Verdict::fail: return "\033[1;31m";
    case Verdict::none: break;
  }
  return "";
}

// The class of a verdict on the page: v-normal ... v-very, v-FAIL.
std::string css_class(Verdict v) {
  const std::string name = rngreport::verdict_name(v);
  // Keeps the verdict name's first word: "very suspicious" becomes "v-very", "FAIL" becomes
  // "v-FAIL".
  return "v-" + name.substr(0, name.find(' '));
}

char strip_mark(const Merged& m) {
  // One character per LenTest03 bit for the text strip; "-" means no trials were read.
  if (m.summary.trials == 0) return '-';
  switch (m.summary.verdict) {
    case Verdict::normal: return '.';
    case Verdict::unusual: return 'u';
    case Verdict::suspicious: return 's';
    case Verdict::very_suspicious: return 'S';
    case Verdict::fail: return 'F';
    case Verdict::none: break;
  }
  return '-';
}

// The per-bit strip is printed only for full-size plans.
bool full_strip(const Scoreboard& board) { return board.plan.size == Size::full; }

// The columns any row has, then the verdict's.
std::vector<int> used_columns(const Scoreboard& board) {
  // Lists only the test columns that some row has; the writers append the verdict column
  // themselves.
  std::vector<int> columns;
  for (int t = 0; t < TEST_COUNT; ++t) {
    bool used = false;
    for (const ScoreRow& row : board.rows) used = used || row.cells[t].present;
    if (used) columns.push_back(t);
  }
  return columns;
}

}  // namespace

CellView cell_view(const Scoreboard& board, const ScoreRow& row, Test test) {
  CellView view;
  const Cell& cell = row.cells[static_cast<int>(test)];
  // An absent cell yields a default view: empty text and no verdict.
  if (!cell.present) return view;
  // A present cell has at least one entry, so worst is set here.
  if (test == Test::battery) return battery_view(board.batteries[cell.worst]);
  if (test == Test::speed) {
    // Lists every speed entry, space-separated, and marks the second build's rate with "b:". For
    // example, "1.2e+08 b:9.8e+07".
    for (int i : cell.entries) {
      const Merged& m = board.merged[i];
      if (!view.text.empty()) view.text += " ";
      if (m.program == "speed-rb5u-b") view.text += "b:";
      view.text += m.draws_per_second < 0 ? "-" : format_rate(m.draws_per_second);
      view.complete = view.complete && m.draws_per_second >= 0;
    }
    return view;
  }
  // A graded cell is complete only when each of its entries, including every LenTest03 bit, has
  // read all its planned trials.
  for (int i : cell.entries)
    view.complete = view.complete && board.merged[i].summary.trials == board.merged[i].planned;
  const Merged& m = board.merged[cell.worst];
  if (m.summary.trials == 0) {
    view.text = "- 0/" + std::to_string(m.planned);
    return view;
  }
  view.verdict = m.summary.verdict;
  view.q = m.summary.q;
  view.text = std::string(rngreport::verdict_name(view.verdict)) + " " + trial_count(m);
  // LenTest03 names the worst bit: " b7".
  if (m.bit >= 0) view.text += " b" + std::to_string(m.bit);
  return view;
}

std::string verdict_text(const ScoreRow& row) {
  if (row.verdict == Verdict::none) return "-";
  std::string text = rngreport::verdict_name(row.verdict);
  // Names the deciding column for any verdict but normal: "suspicious (ChiTest7) so far".
  if (row.verdict != Verdict::normal)
    text += std::string(" (") + test_column(Test(row.deciding_test)) + ")";
  if (!row.complete) text += " so far";
  return text;
}

void write_scoreboard_text(std::FILE* out, const Scoreboard& board, bool colour) {
  // Computes every cell's view first, so that each column's width can cover its header and its
  // longest text before anything is printed.
  const std::vector<int> columns = used_columns(board);
  const size_t count = columns.size() + 1;  // and the verdict
  std::vector<size_t> width(count);
  // Row names get at least ten columns.
  size_t name_width = 10;
  for (size_t c = 0; c < columns.size(); ++c) width[c] = std::strlen(test_column(Test(columns[c])));
  width[columns.size()] = std::strlen("verdict");
  std::vector<std::vector<CellView>> views;
  for (const ScoreRow& row : board.rows) {
    name_width = std::max(name_width, row.name.size());
    std::vector<CellView> line;
    for (int t : columns) line.push_back(cell_view(board, row, Test(t)));
    CellView verdict;
    verdict.text = verdict_text(row);
    verdict.verdict = row.verdict;
    line.push_back(verdict);
    for (size_t c = 0; c < count; ++c) width[c] = std::max(width[c], line[c].text.size());
    views.push_back(line);
  }
  std::string line(name_width, ' ');
  for (size_t c = 0; c < count; ++c) {
    char head[64];
    std::snprintf(head, sizeof head, "  %-*s", static_cast<int>(width[c]),
                  c < columns.size() ? test_column(Test(columns[c])) : "verdict");
    line += head;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::fprintf(out, "%s\n", line.c_str());
  for (size_t r = 0; r < board.rows.size(); ++r) {
    std::string row = board.rows[r].name;
    row.resize(name_width, ' ');
    for (size_t c = 0; c < count; ++c) {
      const CellView& v = views[r][c];
      const bool paint = colour && v.verdict != Verdict::none;
      row += "  ";
      // Padding is computed from the text's own length, so the colour escapes do not upset
      // alignment.
      if (paint) row += colour_of(v.verdict);
      row += v.text;
      if (paint) row += "\033[0m";
      row.append(width[c] - v.text.size(), ' ');
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    std::fprintf(out, "%s\n", row.c_str());
  }
  if (full_strip(board)) {
    std::fprintf(out, "\nLenTest03 by bit (0 to 31; . normal, u unusual, s suspicious, "
                      "S very suspicious, F FAIL, - no trials):\n");
    for (const ScoreRow& row : board.rows) {
      const Cell& cell = row.cells[static_cast<int>(Test::len03)];
      if (!cell.present) continue;
      // Thirty-two characters, one per bit 0 to 31. Bits with no entry stay blank and out-of-range
      // bits are ignored.
      char strip[33];
      std::memset(strip, ' ', 32);
      strip[32] = 0;
      for (int i : cell.entries)
        if (board.merged[i].bit >= 0 && board.merged[i].bit < 32)
          strip[board.merged[i].bit] = strip_mark(board.merged[i]);
      std::fprintf(out, "%-*s  %s\n", static_cast<int>(name_width), row.name.c_str(), strip);
    }
  }
  // The speed-rb5u-b footnote appears only when that program was merged.
  bool second_build = false;
  for (const Merged& m : board.merged) second_build = second_build || m.program == "speed-rb5u-b";
  std::fprintf(out,
               "\nEach cell: rngreport's verdict on the merged trials of the program's jobs and "
               "their number (done/planned while short); LenTest03 shows its worst bit; speed in "
               "draws per second (mean of the eight loop shapes%s); battery: the length of its "
               "first FAIL and the test and view that failed, or the length it passed. The "
               "verdict: the worst cell of the row. Merged files: merged/.\n",
               second_build ? "; b: speed-rb5u-b" : "");
  // Warns once per entry whose trials share seed words.
  for (const Merged& m : board.merged)
    if (m.repeated_seeds > 0)
      std::fprintf(out,
                   "warning: %s%s: %d trials repeat another trial's seed words (programs "
                   "started in the same millisecond read the same clocks); they are not "
                   "independent\n",
                   m.program.c_str(), m.bit >= 0 ? (" bit " + std::to_string(m.bit)).c_str() : "",
                   m.repeated_seeds);
  for (const std::string& note : board.plan.notes) std::fprintf(out, "plan: %s\n", note.c_str());
  for (const rngreport::Diagnostic& d : board.report.diagnostics)
    std::fprintf(out, "rngreport: %s:%d: %s\n", d.file.c_str(), d.line, d.message.c_str());
}

namespace {

std::string json_number(double x) {
  // JSON has no infinity or NaN, so those print as null.
  if (!std::isfinite(x)) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

// The HTML cells link to these anchors, and the sections carry the same anchors, keyed by the
// entry's index in board.merged or board.batteries.
std::string anchor_of(size_t merged_index) { return "set" + std::to_string(merged_index); }
std::string battery_anchor(size_t battery_index) { return "battery" + std::to_string(battery_index); }

}  // namespace

void write_scoreboard_json(std::FILE* out, const Scoreboard& board, const std::string& run_dir) {
  using json::quote;
  std::fprintf(out, "{\"dir\":%s,\"size\":%s,\"jobs\":%zu,\"results\":[\n", quote(run_dir).c_str(),
               quote(size_name(board.plan.size)).c_str(), board.plan.jobs.size());
  for (size_t i = 0; i < board.merged.size(); ++i) {
    const Merged& m = board.merged[i];
    const std::string& row = board.rows[m.row].name;
    // "tag" and "row" both carry the row's name.
    std::fprintf(out, "{\"program\":%s,\"tag\":%s,\"row\":%s,\"test\":%s", quote(m.program).c_str(),
                 quote(row).c_str(), quote(row).c_str(), quote(test_column(m.test)).c_str());
    if (m.bit >= 0) std::fprintf(out, ",\"bit\":%d", m.bit);
    std::fprintf(out, ",\"planned\":%d,\"repeated_seeds\":%d", m.planned, m.repeated_seeds);
    if (m.test == Test::speed) {
      // A speed entry with no rate parsed reports null.
      std::fprintf(out, ",\"draws_per_second\":%s",
                   m.draws_per_second < 0 ? "null" : json_number(m.draws_per_second).c_str());
    } else {
      std::fprintf(out, ",\"trials\":%d,\"verdict\":%s,\"q\":%s,\"ks_p\":%s", m.summary.trials,
                   quote(rngreport::verdict_name(m.summary.verdict)).c_str(),
                   json_number(m.summary.q).c_str(), json_number(m.summary.ks_p).c_str());
    }
    // Every record but the last is followed by a comma.
    std::fprintf(out, ",\"file\":%s}%s\n", quote(m.file).c_str(),
                 i + 1 < board.merged.size() ? "," : "");
  }
  // Each battery with its cell and every summary it wrote, as it wrote them.
  std::fprintf(out, "],\"batteries\":[\n");
  for (size_t i = 0; i < board.batteries.size(); ++i) {
    const BatteryCell& b = board.batteries[i];
    const Job& job = board.plan.jobs[b.job];
    const CellView view = battery_view(b);
    std::string battery = "null";
    // The battery's own JSON document is re-serialized whole; it stays null when unread.
    if (b.read) {
      battery.clear();
      json::write(battery, b.result.document);
    }
    std::fprintf(out,
                 "{\"row\":%s,\"job\":%s,\"source\":%s,\"max_words\":%s,\"finished\":%s,"
                 "\"cell\":%s,\"grade\":%s,\"battery\":%s}%s\n",
                 quote(board.rows[b.row].name).c_str(), quote(job.id).c_str(),
                 quote(join(job.source, " ")).c_str(),
                 quote(length_text(battery_max_words(job))).c_str(), b.finished ? "true" : "false",
                 quote(view.text).c_str(), quote(rngreport::verdict_name(b.grade)).c_str(),
                 battery.c_str(), i + 1 < board.batteries.size() ? "," : "");
  }
  std::fprintf(out, "],\"rows\":[\n");
  for (size_t r = 0; r < board.rows.size(); ++r) {
    const ScoreRow& row = board.rows[r];
    std::fprintf(out, "{\"row\":%s,\"kind\":%s,\"verdict\":%s,\"decided_by\":%s,\"complete\":%s,\"cells\":{",
                 quote(row.name).c_str(), quote(row.family ? "family" : "source").c_str(),
                 quote(rngreport::verdict_name(row.verdict)).c_str(),
                 row.deciding_test >= 0 ? quote(test_column(Test(row.deciding_test))).c_str() : "null",
                 row.complete ? "true" : "false");
    bool first = true;
    for (int t = 0; t < TEST_COUNT; ++t) {
      if (!row.cells[t].present) continue;
      std::fprintf(out, "%s%s:%s", first ? "" : ",", quote(test_column(Test(t))).c_str(),
                   quote(cell_view(board, row, Test(t)).text).c_str());
      first = false;
    }
    std::fprintf(out, "}}%s\n", r + 1 < board.rows.size() ? "," : "");
  }
  std::fprintf(out, "],\"notes\":[");
  for (size_t i = 0; i < board.plan.notes.size(); ++i)
    std::fprintf(out, "%s%s", i ? "," : "", quote(board.plan.notes[i]).c_str());
  std::fprintf(out, "]}\n");
}

namespace {

// A battery's summaries: per length the seconds, the number of results and
// the results graded worse than normal.
void write_battery_section(std::FILE* out, const Scoreboard& board, size_t index) {
  using rngreport::html_escape;
  // The section opens with the battery's command words and its outcome, then one table row per
  // summary written.
  const BatteryCell& b = board.batteries[index];
  const Job& job = board.plan.jobs[b.job];
  std::fprintf(out,
               "<section id=\"%s\"><h2>battery: %s</h2><p><code>rngbattery %s %s</code>: %s.</p>\n"
               "<table><tr><th>length</th><th>seconds</th><th>results</th>"
               "<th>results graded worse than normal: test, view, parameters, p, grade</th></tr>\n",
               battery_anchor(index).c_str(), html_escape(board.rows[b.row].name).c_str(),
               html_escape(join(job.source, " ")).c_str(), html_escape(join(job.arguments, " ")).c_str(),
               html_escape(b.result.outcome).c_str());
  for (const BatteryResult::Summary& s : b.result.summaries) {
    std::fprintf(out, "<tr><td>%s</td><td>%.1f</td><td>%zu</td><td>", length_text(s.words).c_str(),
                 s.seconds, s.results.size());
    int shown = 0;
    for (const BatteryResult::Result& r : s.results) {
      const Verdict grade = r.verdict();
      // Normal results are left out; a length with no other results shows "none".
      if (grade == Verdict::normal) continue;
      std::fprintf(out, "%s<span class=\"%s\">%s %s %s, p = %s, %s</span>", shown++ ? "<br>" : "",
                   css_class(grade).c_str(), html_escape(r.test).c_str(), html_escape(r.view).c_str(),
                   html_escape(r.params).c_str(), html_escape(format_p(r.p)).c_str(),
                   html_escape(r.grade).c_str());
    }
    std::fprintf(out, "%s</td></tr>\n", shown ? "" : "none");
  }
  std::fputs("</table></section>\n", out);
}

}  // namespace

void write_scoreboard_html(std::FILE* out, const Scoreboard& board, const std::string& run_dir) {
  using rngreport::html_escape;
  rngreport::write_html_head(out, "rngsuite scoreboard", "Scoreboard");
  std::fprintf(out,
               "<p>Run %s, plan %s, %zu jobs. Each cell: rngreport's verdict on the merged "
               "trials of the program's jobs and their number; LenTest03 its worst bit; speed "
               "in draws per second (mean of the eight loop shapes); battery: the length of its "
               "first FAIL with the test and view that failed, or the length it passed. The "
               "verdict is the row's worst cell. A cell links to its histograms or to the "
               "battery's summaries.</p>\n<table><tr><th></th>",
               html_escape(run_dir).c_str(), size_name(board.plan.size), board.plan.jobs.size());
  // Both the HTML and the text table use the same column set, so the two agree.
  const std::vector<int> columns = used_columns(board);
  for (int t : columns) std::fprintf(out, "<th>%s</th>", test_column(Test(t)));
  std::fputs("<th>verdict</th></tr>\n", out);
  for (const ScoreRow& row : board.rows) {
    std::fprintf(out, "<tr><th>%s</th>", html_escape(row.name).c_str());
    for (int t : columns) {
      const CellView view = cell_view(board, row, Test(t));
      const Cell& cell = row.cells[t];
      std::string link;
      // A cell links only to a section that is written below: a read battery, or an entry
      // rngreport turned into a set.
      if (Test(t) == Test::battery && cell.worst >= 0 && board.batteries[cell.worst].read)
        link = battery_anchor(cell.worst);
      else if (Test(t) != Test::battery && cell.worst >= 0 && board.merged[cell.worst].set >= 0)
        link = anchor_of(cell.worst);
      // Ungraded cells, and cells with nothing to link to, print as plain text.
      if (view.verdict != Verdict::none && !link.empty())
        std::fprintf(out, "<td class=\"%s\"><a class=\"%s\" href=\"#%s\">%s</a></td>",
                     css_class(view.verdict).c_str(), css_class(view.verdict).c_str(), link.c_str(),
                     html_escape(view.text).c_str());
      else
        std::fprintf(out, "<td>%s</td>", html_escape(view.text).c_str());
    }
    if (row.verdict != Verdict::none)
      std::fprintf(out, "<td class=\"%s verdict\">%s</td></tr>\n", css_class(row.verdict).c_str(),
                   html_escape(verdict_text(row)).c_str());
    else
      std::fprintf(out, "<td class=\"verdict\">%s</td></tr>\n", html_escape(verdict_text(row)).c_str());
  }
  std::fputs("</table>\n", out);
  rngreport::write_html_legend(out);
  // LenTest03 heatmap: bits across, generators down, coloured by verdict.
  bool any_len03 = false;
  for (const ScoreRow& row : board.rows) any_len03 = any_len03 || row.cells[static_cast<int>(Test::len03)].present;
  if (any_len03) {
    // Indexed by the verdict's value, from normal through FAIL.
    static const char* const fill[] = {"#7fc97f", "#ffe066", "#fdae61", "#f46d43", "#b00020"};
    std::fputs("<h2>LenTest03 by bit</h2>\n<table><tr><th></th>", out);
    for (int b = 0; b < 32; ++b) std::fprintf(out, "<th>%d</th>", b);
    std::fputs("</tr>\n", out);
    for (const ScoreRow& row : board.rows) {
      const Cell& cell = row.cells[static_cast<int>(Test::len03)];
      if (!cell.present) continue;
      std::fprintf(out, "<tr><th>%s</th>", html_escape(row.name).c_str());
      for (int b = 0; b < 32; ++b) {
        int found = -1;
        // Takes the last entry for that bit; bits with no entry or no trials stay empty.
        for (int i : cell.entries)
          if (board.merged[i].bit == b) found = i;
        if (found < 0 || board.merged[found].summary.trials == 0) {
          std::fputs("<td></td>", out);
          continue;
        }
        const Merged& m = board.merged[found];
        std::fprintf(out,
                     "<td style=\"background:%s\" title=\"bit %d: %s, %d trials, q %.3g\">"
                     "<a href=\"#%s\">%d</a></td>",
                     fill[static_cast<int>(m.summary.verdict)], b,
                     rngreport::verdict_name(m.summary.verdict), m.summary.trials, m.summary.q,
                     anchor_of(found).c_str(), m.summary.trials);
      }
      std::fputs("</tr>\n", out);
    }
    std::fputs("</table>\n", out);
  }
  // Histogram sections are written only for entries that rngreport read, matching the links above.
  for (size_t i = 0; i < board.merged.size(); ++i) {
    const Merged& m = board.merged[i];
    if (m.set < 0) continue;
    const rngreport::Row row{&board.report.sets[m.set], m.summary};
    rngreport::write_html_section(out, row, anchor_of(i).c_str());
  }
  // Battery sections are written only for batteries whose JSON was read.
  for (size_t i = 0; i < board.batteries.size(); ++i)
    if (board.batteries[i].read) write_battery_section(out, board, i);
  std::fputs("</body></html>\n", out);
}

}  // namespace suite
