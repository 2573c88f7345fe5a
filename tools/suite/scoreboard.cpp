#include "tools/suite/scoreboard.h"
#include "tools/suite/text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "harness/output.h"
#include "tools/suite/job.h"

namespace suite {

using rngreport::Verdict;

namespace {



int row_of(const Program& p) {
  const auto& tags = generator_tags();
  for (size_t i = 0; i < tags.size(); ++i)
    if (std::strcmp(tags[i], p.tag) == 0) return static_cast<int>(i);
  return 0;
}

// The merged file's name: the program's own result-file name where it has
// one, so that rngreport recognises it and names the tag.
std::string merged_name(const Program& p, int bit) {
  char name[96];
  switch (p.test) {
    case Test::len03: std::snprintf(name, sizeof name, "LenTest03-%s-bit%02d.txt", p.tag, bit); return name;
    case Test::pair: return std::string(p.name) + ".txt";
    case Test::lag: return std::string(p.name) + ".log";
    case Test::speed: return std::string(p.name) + ".txt";
    default: return result_file(p);
  }
}

const char* const PAIR_RUN_START = "-----------------------\n";

// The whole trials of one job's result file, as they go into the merged file.
std::string whole_trials(const Program& p, const std::string& text) {
  std::string kept = text.substr(0, count_trials(p.test, text).end);
  if (p.test != Test::pair) return kept;
  // One run of outData.txt for all jobs: the runs' opening lines go.
  std::string lines;
  size_t start = 0;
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
  for (const std::string& line : lines_of(text)) {
    if (test == Test::chi6 || test == Test::chi7 || test == Test::chi8) {
      const size_t from = line.find("\t\t"), to = line.rfind('\t');
      if (from != std::string::npos && to > from + 2) seeds.push_back(line.substr(from + 2, to - from - 2));
    } else if (line.size() == 38 && line.compare(8, 2, ", ") == 0 && line.compare(18, 2, ", ") == 0 &&
               line.compare(28, 2, ", ") == 0) {
      seeds.push_back(line);
    }
  }
}

int repeats(std::vector<std::string>& seeds) {
  std::sort(seeds.begin(), seeds.end());
  int n = 0;
  for (size_t i = 1; i < seeds.size(); ++i) n += seeds[i] == seeds[i - 1];
  return n;
}

double speed_of(const std::string& text) {
  const size_t at = text.rfind("Ave=");
  if (at == std::string::npos) return -1;
  return std::strtod(text.c_str() + at + 4, nullptr);
}

std::string format_rate(double r) {
  char text[32];
  if (std::isinf(r))
    std::snprintf(text, sizeof text, "inf");
  else
    std::snprintf(text, sizeof text, "%.3g", r);
  return text;
}

}  // namespace

bool build_scoreboard(const std::string& run_dir, Scoreboard& board, std::string& error) {
  if (!read_plan(run_dir, board.plan, error)) return false;
  const std::string merged_dir = run_dir + "/merged";
  std::error_code ec;
  std::filesystem::create_directories(merged_dir, ec);
  if (ec) {
    error = "cannot create " + merged_dir + ": " + ec.message();
    return false;
  }
  // One merged entry per program (and LenTest03 bit), in plan order.
  for (const Job& job : board.plan.jobs) {
    const Program* p = find_program(job.program);
    int index = -1;
    for (size_t i = 0; i < board.merged.size(); ++i)
      if (board.merged[i].program == p && board.merged[i].bit == job.bit) index = static_cast<int>(i);
    if (index < 0) {
      Merged m;
      m.program = p;
      m.bit = job.bit;
      m.file = merged_dir + "/" + merged_name(*p, job.bit);
      board.merged.push_back(m);
      index = static_cast<int>(board.merged.size()) - 1;
      Cell& cell = board.cells[row_of(*p)][static_cast<int>(p->test)];
      cell.present = true;
      cell.merged.push_back(index);
    }
    board.merged[index].planned += job.trials;
  }
  // Each entry's text: the jobs' whole trials one after another.
  std::vector<std::string> texts(board.merged.size());
  std::vector<std::vector<std::string>> seeds(board.merged.size());
  for (const Job& job : board.plan.jobs) {
    const Program* p = find_program(job.program);
    for (size_t i = 0; i < board.merged.size(); ++i) {
      if (board.merged[i].program != p || board.merged[i].bit != job.bit) continue;
      std::string text;
      if (read_text(job_dir(run_dir, job) + "/" + result_file(*p), text)) {
        text = whole_trials(*p, text);
        texts[i] += text;
      }
      const bool chi = p->test == Test::chi6 || p->test == Test::chi7 || p->test == Test::chi8;
      if (!chi && p->test != Test::lag && p->test != Test::speed)
        read_text(job_dir(run_dir, job) + "/" + STDOUT_FILE, text);
      collect_seeds(p->test, text, seeds[i]);
    }
  }
  for (size_t i = 0; i < board.merged.size(); ++i) board.merged[i].repeated_seeds = repeats(seeds[i]);
  for (size_t i = 0; i < board.merged.size(); ++i) {
    Merged& m = board.merged[i];
    std::string& text = texts[i];
    if (m.program->test == Test::pair && !text.empty()) text = PAIR_RUN_START + text;
    if (text.empty()) {
      std::remove(m.file.c_str());
      continue;
    }
    if (!write_atomically(m.file, text)) {
      error = "cannot write " + m.file + ": " + std::strerror(errno);
      return false;
    }
    if (m.program->test == Test::speed) {
      m.draws_per_second = speed_of(text);
      continue;
    }
    const size_t before = board.report.sets.size();
    rngreport::read_result_text(m.file, text, true, board.report);
    if (board.report.sets.size() > before) {
      m.set = static_cast<int>(before);
      m.summary = rngreport::summarize(board.report.sets[before].trials);
    }
  }
  // A cell shows its entry with the lowest q (LenTest03: the worst bit).
  for (auto& row : board.cells) {
    for (Cell& cell : row) {
      for (int i : cell.merged) {
        const Merged& m = board.merged[i];
        if (cell.worst < 0) cell.worst = i;
        const Merged& w = board.merged[cell.worst];
        const bool better_known = w.summary.trials == 0 && m.summary.trials > 0;
        if (better_known || (m.summary.trials > 0 && m.summary.q < w.summary.q)) cell.worst = i;
      }
    }
  }
  return true;
}

namespace {

const char* colour_of(Verdict v) {
  switch (v) {
    case Verdict::normal: return "\033[32m";
    case Verdict::unusual: return "\033[33m";
    case Verdict::suspicious: return "\033[35m";
    case Verdict::very_suspicious: return "\033[31m";
    case Verdict::fail: return "\033[1;31m";
    case Verdict::none: break;
  }
  return "";
}

char strip_mark(const Merged& m) {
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

std::string trial_count(const Merged& m) {
  if (m.summary.trials == m.planned) return std::to_string(m.planned);
  return std::to_string(m.summary.trials) + "/" + std::to_string(m.planned);
}

// The cell's text and the verdict that colours it.
std::string cell_text(const Scoreboard& board, const Cell& cell, Verdict& verdict) {
  verdict = Verdict::none;
  if (!cell.present) return "";
  std::string text;
  if (board.merged[cell.merged[0]].program->test == Test::speed) {
    for (int i : cell.merged) {
      const Merged& m = board.merged[i];
      if (!text.empty()) text += " ";
      if (std::strcmp(m.program->family, "rb5u-b") == 0) text += "b:";
      text += m.draws_per_second < 0 ? "-" : format_rate(m.draws_per_second);
    }
    return text;
  }
  const Merged& m = board.merged[cell.worst];
  if (m.summary.trials == 0) return "- 0/" + std::to_string(m.planned);
  verdict = m.summary.verdict;
  text = std::string(rngreport::verdict_name(verdict)) + " " + trial_count(m);
  if (m.bit >= 0) text += " b" + std::to_string(m.bit);
  return text;
}

bool full_strip(const Scoreboard& board) { return board.plan.size == Size::full; }

}  // namespace

void write_scoreboard_text(std::FILE* out, const Scoreboard& board, bool colour) {
  const auto& tags = generator_tags();
  std::string cells[8][TEST_COUNT];
  Verdict verdicts[8][TEST_COUNT];
  size_t width[TEST_COUNT];
  bool row_used[8] = {};
  for (int t = 0; t < TEST_COUNT; ++t) width[t] = std::strlen(test_column(Test(t)));
  for (size_t r = 0; r < tags.size(); ++r) {
    for (int t = 0; t < TEST_COUNT; ++t) {
      cells[r][t] = cell_text(board, board.cells[r][t], verdicts[r][t]);
      width[t] = std::max(width[t], cells[r][t].size());
      row_used[r] = row_used[r] || board.cells[r][t].present;
    }
  }
  bool column_used[TEST_COUNT] = {};
  for (size_t r = 0; r < tags.size(); ++r)
    for (int t = 0; t < TEST_COUNT; ++t) column_used[t] = column_used[t] || board.cells[r][t].present;
  std::string line = "          ";
  for (int t = 0; t < TEST_COUNT; ++t) {
    if (!column_used[t]) continue;
    char head[64];
    std::snprintf(head, sizeof head, "  %-*s", static_cast<int>(width[t]), test_column(Test(t)));
    line += head;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::fprintf(out, "%s\n", line.c_str());
  for (size_t r = 0; r < tags.size(); ++r) {
    if (!row_used[r]) continue;
    std::string row(tags[r]);
    row.resize(10, ' ');
    for (int t = 0; t < TEST_COUNT; ++t) {
      if (!column_used[t]) continue;
      const bool paint = colour && verdicts[r][t] != Verdict::none;
      row += "  ";
      if (paint) row += colour_of(verdicts[r][t]);
      row += cells[r][t];
      if (paint) row += "\033[0m";
      row.append(width[t] - cells[r][t].size(), ' ');
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    std::fprintf(out, "%s\n", row.c_str());
  }
  if (full_strip(board)) {
    std::fprintf(out, "\nLenTest03 by bit (0 to 31; . normal, u unusual, s suspicious, "
                      "S very suspicious, F FAIL, - no trials):\n");
    for (size_t r = 0; r < tags.size(); ++r) {
      const Cell& cell = board.cells[r][static_cast<int>(Test::len03)];
      if (!cell.present) continue;
      char strip[33];
      std::memset(strip, ' ', 32);
      strip[32] = 0;
      for (int i : cell.merged)
        if (board.merged[i].bit >= 0 && board.merged[i].bit < 32)
          strip[board.merged[i].bit] = strip_mark(board.merged[i]);
      std::fprintf(out, "%-10s  %s\n", tags[r], strip);
    }
  }
  std::fprintf(out,
               "\nEach cell: rngreport's verdict on the merged trials of the program's jobs and "
               "their number (done/planned while short); LenTest03 shows its worst bit; speed in "
               "draws per second (mean of the eight loop shapes%s). Merged files: merged/.\n",
               board.cells[4][static_cast<int>(Test::speed)].merged.size() > 1
                   ? "; b: speed-rb5u-b" : "");
  for (const Merged& m : board.merged)
    if (m.repeated_seeds > 0)
      std::fprintf(out,
                   "warning: %s%s: %d trials repeat another trial's seed words (programs "
                   "started in the same millisecond read the same clocks); they are not "
                   "independent\n",
                   m.program->name, m.bit >= 0 ? (" bit " + std::to_string(m.bit)).c_str() : "",
                   m.repeated_seeds);
  for (const std::string& note : board.plan.notes) std::fprintf(out, "plan: %s\n", note.c_str());
  for (const rngreport::Diagnostic& d : board.report.diagnostics)
    std::fprintf(out, "rngreport: %s:%d: %s\n", d.file.c_str(), d.line, d.message.c_str());
}

namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string json_number(double x) {
  if (!std::isfinite(x)) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

std::string anchor_of(size_t merged_index) { return "set" + std::to_string(merged_index); }

}  // namespace

void write_scoreboard_json(std::FILE* out, const Scoreboard& board, const std::string& run_dir) {
  std::fprintf(out, "{\"dir\":%s,\"size\":%s,\"jobs\":%zu,\"results\":[\n",
               json_string(run_dir).c_str(), json_string(size_name(board.plan.size)).c_str(),
               board.plan.jobs.size());
  for (size_t i = 0; i < board.merged.size(); ++i) {
    const Merged& m = board.merged[i];
    std::fprintf(out, "{\"program\":%s,\"tag\":%s,\"test\":%s", json_string(m.program->name).c_str(),
                 json_string(m.program->tag).c_str(),
                 json_string(test_column(m.program->test)).c_str());
    if (m.bit >= 0) std::fprintf(out, ",\"bit\":%d", m.bit);
    std::fprintf(out, ",\"planned\":%d,\"repeated_seeds\":%d", m.planned, m.repeated_seeds);
    if (m.program->test == Test::speed) {
      std::fprintf(out, ",\"draws_per_second\":%s",
                   m.draws_per_second < 0 ? "null" : json_number(m.draws_per_second).c_str());
    } else {
      std::fprintf(out, ",\"trials\":%d,\"verdict\":%s,\"q\":%s,\"ks_p\":%s", m.summary.trials,
                   json_string(rngreport::verdict_name(m.summary.verdict)).c_str(),
                   json_number(m.summary.q).c_str(), json_number(m.summary.ks_p).c_str());
    }
    std::fprintf(out, ",\"file\":%s}%s\n", json_string(m.file).c_str(),
                 i + 1 < board.merged.size() ? "," : "");
  }
  std::fprintf(out, "],\"notes\":[");
  for (size_t i = 0; i < board.plan.notes.size(); ++i)
    std::fprintf(out, "%s%s", i ? "," : "", json_string(board.plan.notes[i]).c_str());
  std::fprintf(out, "]}\n");
}

void write_scoreboard_html(std::FILE* out, const Scoreboard& board, const std::string& run_dir) {
  using rngreport::html_escape;
  rngreport::write_html_head(out, "rngsuite scoreboard", "Scoreboard");
  std::fprintf(out,
               "<p>Run %s, plan %s, %zu jobs. Each cell: rngreport's verdict on the merged "
               "trials of the program's jobs and their number; LenTest03 its worst bit; speed "
               "in draws per second (mean of the eight loop shapes). A cell links to its "
               "histograms.</p>\n<table><tr><th></th>",
               html_escape(run_dir).c_str(), size_name(board.plan.size), board.plan.jobs.size());
  const auto& tags = generator_tags();
  for (int t = 0; t < TEST_COUNT; ++t) std::fprintf(out, "<th>%s</th>", test_column(Test(t)));
  std::fputs("</tr>\n", out);
  for (size_t r = 0; r < tags.size(); ++r) {
    std::fprintf(out, "<tr><th>%s</th>", tags[r]);
    for (int t = 0; t < TEST_COUNT; ++t) {
      Verdict v;
      const std::string text = cell_text(board, board.cells[r][t], v);
      const int worst = board.cells[r][t].worst;
      const std::string name = rngreport::verdict_name(v);
      if (v != Verdict::none && worst >= 0 && board.merged[worst].set >= 0)
        std::fprintf(out, "<td class=\"v-%s\"><a class=\"v-%s\" href=\"#%s\">%s</a></td>",
                     name.substr(0, name.find(' ')).c_str(), name.substr(0, name.find(' ')).c_str(),
                     anchor_of(worst).c_str(), html_escape(text).c_str());
      else
        std::fprintf(out, "<td>%s</td>", html_escape(text).c_str());
    }
    std::fputs("</tr>\n", out);
  }
  std::fputs("</table>\n", out);
  rngreport::write_html_legend(out);
  // LenTest03 heatmap: bits across, generators down, coloured by verdict.
  bool any_len03 = false;
  for (size_t r = 0; r < tags.size(); ++r) any_len03 = any_len03 || board.cells[r][3].present;
  if (any_len03) {
    static const char* const fill[] = {"#7fc97f", "#ffe066", "#fdae61", "#f46d43", "#b00020"};
    std::fputs("<h2>LenTest03 by bit</h2>\n<table><tr><th></th>", out);
    for (int b = 0; b < 32; ++b) std::fprintf(out, "<th>%d</th>", b);
    std::fputs("</tr>\n", out);
    for (size_t r = 0; r < tags.size(); ++r) {
      const Cell& cell = board.cells[r][static_cast<int>(Test::len03)];
      if (!cell.present) continue;
      std::fprintf(out, "<tr><th>%s</th>", tags[r]);
      for (int b = 0; b < 32; ++b) {
        int found = -1;
        for (int i : cell.merged)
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
  for (size_t i = 0; i < board.merged.size(); ++i) {
    const Merged& m = board.merged[i];
    if (m.set < 0) continue;
    const rngreport::Row row{&board.report.sets[m.set], m.summary};
    rngreport::write_html_section(out, row, anchor_of(i).c_str());
  }
  std::fputs("</body></html>\n", out);
}

}  // namespace suite
