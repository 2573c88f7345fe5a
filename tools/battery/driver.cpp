/*
 * Drives one run of the battery. Words are read from the source into a ring of blocks and handed
 * to the tests, and at lengths doubling from 2^FIRST_SUMMARY_LOG2 source words the results are
 * graded, a summary is printed and, when a path is given, a JSON document of all summaries so far
 * is rewritten. Lengths are counted internally in 32-bit stream words and reported in the source's
 * own words, converted by the word width. The loop stops at the longest length, when the input
 * runs short, on the stop flag, or after the first failing summary unless keep_going is set. The
 * returned code tells apart passing, failing, interruption before any summary, too short an input
 * and an unwritten JSON file.
 */
#include "tools/battery/driver.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/battery/battery.h"

namespace battery {

// Divides the byte count by 1024 until it is below 1024 or reaches PiB, and prints a whole value
// without a decimal: 3 * 2^20 words of 32 bits are 12582912 bytes, divided twice to 12, so "12
// MiB"; 1536 bytes give "1.5 KiB".
void format_bytes(uint64_t words, int word_bits, char* text, size_t size) {
  static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
  const double bytes = static_cast<double>(word_bits / 8) * static_cast<double>(words);
  int u = 0;
  double v = bytes;
  while (v >= 1024 && u < 5) {
    v /= 1024;
    ++u;
  }
  if (v == std::floor(v))
    std::snprintf(text, size, "%.0f %s", v, units[u]);
  else
    std::snprintf(text, size, "%.1f %s", v, units[u]);
}

void format_words(uint64_t words, char* text, size_t size) {
  // Only a power of two has a single set bit, so words & (words - 1) is zero just for it and for
  // zero, which is excluded first; 4096 has 51 leading zeros, so it prints "2^12 words".
  if (words != 0 && (words & (words - 1)) == 0)
    std::snprintf(text, size, "2^%d words", 63 - __builtin_clzll(words));
  else
    std::snprintf(text, size, "%llu words", static_cast<unsigned long long>(words));
}

namespace {

// JSON text of a string: the battery's names hold no control characters,
// but quote and backslash are escaped all the same.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // Characters below 0x20 are dropped rather than escaped; quote and backslash pass this test
    // after their added backslash.
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

// One graded snapshot: words is in the source's words, seconds counts from the start of the run,
// and failed is set when any result graded fail.
struct Summary {
  uint64_t words = 0;
  double seconds = 0;
  std::vector<GradedResult> results;
  bool failed = false;
};

// Rewritten whole at every summary (through a temporary file and a rename),
// so that the file always holds a complete document. False when it could not be.
bool write_json(const char* path, const RunOptions& options, const std::vector<Summary>& summaries,
                const char* outcome) {
  // The document is written beside the target and renamed over it, so a reader never sees a
  // half-written one, and a failed write leaves the previous file at path untouched.
  const std::string tmp = std::string(path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "rngbattery: %s: cannot open for writing: %s\n", tmp.c_str(), std::strerror(errno));
    return false;
  }
  std::fprintf(f, "{\n  \"source\": %s,\n  \"word_bits\": %d,\n  \"reverse_bits\": %s,\n  \"summaries\": [",
               json_string(options.source_name).c_str(), options.word_bits, options.reverse_bits ? "true" : "false");
  for (size_t s = 0; s < summaries.size(); ++s) {
    const Summary& sum = summaries[s];
    // Every summary but the first is preceded by a comma, which keeps the array valid JSON as it
    // grows.
    std::fprintf(f, "%s\n    {\"words\": %llu, \"seconds\": %.3f, \"fail\": %s, \"results\": [",
                 s ? "," : "", static_cast<unsigned long long>(sum.words), sum.seconds,
                 sum.failed ? "true" : "false");
    for (size_t i = 0; i < sum.results.size(); ++i) {
      const GradedResult& r = sum.results[i];
      std::fprintf(f,
                   "%s\n      {\"test\": %s, \"view\": %s, \"params\": %s, \"statistic\": %.17g, "
                   "\"p\": %.17g, \"grade\": %s}",
                   i ? "," : "", json_string(r.test).c_str(), json_string(r.view).c_str(),
                   json_string(r.params).c_str(), r.statistic, r.p,
                   json_string(rngreport::verdict_name(r.grade)).c_str());
    }
    std::fprintf(f, "\n    ]}");
  }
  std::fprintf(f, "\n  ],\n  \"outcome\": %s\n}\n", json_string(outcome).c_str());
  // fflush followed by ferror catches errors of buffered output that the fprintf calls did not
  // report; fclose comes first in the next condition, so the file is closed even when writing
  // failed.
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  if (std::fclose(f) != 0 || !written || std::rename(tmp.c_str(), path) != 0) {
    std::fprintf(stderr, "rngbattery: %s: cannot write: %s\n", path, std::strerror(errno));
    // On any failure the temporary file is removed, so no stale .tmp copy stays beside the
    // document.
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

void print_summary(FILE* out, const Summary& s, int word_bits) {
  char words[40], bytes[40];
  format_words(s.words, words, sizeof words);
  format_bytes(s.words, word_bits, bytes, sizeof bytes);
  int anomalies = 0;
  // Every grade other than normal counts as an anomaly and is listed, not only failures.
  for (const GradedResult& r : s.results) anomalies += r.grade != rngreport::Verdict::normal;
  if (anomalies == 0) {
    std::fprintf(out, "%s (%s)  %.1f s  no anomalies in %zu results\n", words, bytes, s.seconds,
                 s.results.size());
  } else {
    std::fprintf(out, "%s (%s)  %.1f s  %d of %zu results anomalous:\n", words, bytes, s.seconds,
                 anomalies, s.results.size());
    for (const GradedResult& r : s.results) {
      if (r.grade == rngreport::Verdict::normal) continue;
      char p[32];
      rngreport::format_p_value(r.p, p, sizeof p);
      std::fprintf(out, "  %-9s %-8s %-26s %14.6g  p = %-8s  %s\n", r.test.c_str(), r.view.c_str(),
                   r.params.c_str(), r.statistic, p, rngreport::verdict_name(r.grade));
    }
  }
  std::fflush(out);
}

}  // namespace

int run_battery(const FillWords& fill, const RunOptions& options, FILE* out, const volatile int* stop) {
  Battery battery(options.threads, options.word_bits, options.reverse_bits);
  const int w = options.word_bits;
  // The battery counts 32-bit stream words; lengths are said in the source's words.
  auto to_stream = [w](uint64_t words) { return words * uint64_t(w) / 32; };
  auto to_native = [w](uint64_t stream) { return stream * 32 / uint64_t(w); };
  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  char max_text[40], max_bytes[40];
  format_words(options.max_words, max_text, sizeof max_text);
  format_bytes(options.max_words, w, max_bytes, sizeof max_bytes);
  std::fprintf(out, "rngbattery: %s; %d-bit words%s; %zu tests on %zu views; up to %s (%s); %d thread%s\n",
               options.source_name, w, options.reverse_bits ? ", bits reversed" : "", battery.test_count(),
               battery.view_count(), max_text, max_bytes, options.threads, options.threads == 1 ? "" : "s");
  std::fflush(out);

  // A ring of blocks: the source fills one while the tests read the others.
  std::vector<std::vector<uint32_t>> blocks(BLOCKS_HELD, std::vector<uint32_t>(BLOCK_WORDS));
  std::vector<Summary> summaries;
  uint64_t consumed = 0;  // stream words
  uint64_t next_summary = uint64_t{1} << FIRST_SUMMARY_LOG2;  // source words
  // The longest length in stream words, rounded down to whole VIEW_GRANULEs, as is every block
  // handed to the battery.
  const uint64_t last = to_stream(options.max_words) / VIEW_GRANULE * VIEW_GRANULE;
  bool failed = false, ended = false, interrupted = false, json_written = true;
  size_t current = 0;
  size_t filled = fill(blocks[current].data(), BLOCK_WORDS);
  // Counts everything the source returned, including words past last that are never tested, so the
  // input-ended message reports the source's full length.
  uint64_t words_read = filled;  // words the source gave, used or not
  double last_progress = 0;

  while (consumed < last) {
    if (stop != nullptr && *stop) {
      interrupted = true;
      break;
    }
    // The block may not run past the next summary or the longest length.
    const uint64_t room = std::min(to_stream(next_summary), last) - consumed;
    size_t n = filled;
    if (n > room) n = static_cast<size_t>(room);
    // Each block handed on is a multiple of VIEW_GRANULE stream words; a zero here means fewer
    // than VIEW_GRANULE words are buffered, and that is taken as the end of the input.
    n -= n % VIEW_GRANULE;
    if (n == 0) {
      ended = true;
      break;
    }
    battery.begin(blocks[current].data(), n);
    // Words of this block past the summary are kept for the next block.
    const size_t spare = filled - n;
    const size_t other = (current + 1) % BLOCKS_HELD;
    size_t next_filled = 0;
    if (spare > 0) {
      // The words beyond this block's share go to the front of the next block before it is filled,
      // so no word from the source is skipped.
      std::memcpy(blocks[other].data(), blocks[current].data() + n, spare * sizeof(uint32_t));
      next_filled = spare;
    }
    // A short fill means the input ended: nothing more to ask for.
    if (filled == BLOCK_WORDS) {
      const size_t more = fill(blocks[other].data() + next_filled, BLOCK_WORDS - next_filled);
      next_filled += more;
      words_read += more;
    }
    consumed += n;
    current = other;
    filled = next_filled;

    if (options.progress) {
      const double now = seconds();
      if (now - last_progress >= 0.5) {
        last_progress = now;
        std::fprintf(stderr, "\r%.3g words, %.0f MB/s  ", static_cast<double>(consumed),
                     4e-6 * static_cast<double>(consumed) / now);
        std::fflush(stderr);
      }
    }
    // A summary falls exactly on a doubling point or on last, because room capped n at both.
    if (consumed == to_stream(next_summary) || consumed == last) {
      if (options.progress) std::fputs("\r\033[K", stderr);
      Summary s;
      s.words = to_native(consumed);
      s.seconds = seconds();
      s.results = battery.results();
      for (const GradedResult& r : s.results) s.failed |= r.grade == rngreport::Verdict::fail;
      print_summary(out, s, w);
      failed |= s.failed;
      summaries.push_back(std::move(s));
      if (options.json_path != nullptr) json_written = write_json(options.json_path, options, summaries, "running");
      if (failed && !options.keep_going) break;
      // The next point doubles only when this one was reached; a summary at last ends the loop
      // anyway.
      if (consumed == to_stream(next_summary)) next_summary *= 2;
    }
  }
  // The tests may still be reading the last blocks.
  battery.finish();
  if (options.progress) std::fputs("\r\033[K", stderr);

  char outcome[160];
  // With no summary no JSON is written: an interrupt returns RUN_INTERRUPTED, and otherwise the
  // input ended too early, since reaching last always produces a summary.
  if (summaries.empty()) {
    if (interrupted) {
      std::snprintf(outcome, sizeof outcome, "interrupted before the first summary");
      std::fprintf(out, "%s\n", outcome);
      return RUN_INTERRUPTED;
    }
    std::fprintf(stderr, "rngbattery: input ended after %llu words, before the first summary at 2^%d words\n",
                 static_cast<unsigned long long>(to_native(words_read)), FIRST_SUMMARY_LOG2);
    return RUN_TOO_SHORT;
  }
  char words[40], bytes[40];
  if (failed) {
    uint64_t first = 0;
    // The outcome names the first failing summary, which comes before the last one when keep_going
    // let the run continue.
    for (const Summary& s : summaries)
      if (s.failed) {
        first = s.words;
        break;
      }
    format_words(first, words, sizeof words);
    format_bytes(first, w, bytes, sizeof bytes);
    std::snprintf(outcome, sizeof outcome, "FAIL at %s (%s)", words, bytes);
  } else {
    format_words(summaries.back().words, words, sizeof words);
    format_bytes(summaries.back().words, w, bytes, sizeof bytes);
    std::snprintf(outcome, sizeof outcome, "no FAIL up to %s (%s)", words, bytes);
  }
  if (interrupted) std::fprintf(out, "interrupted after %llu words\n", static_cast<unsigned long long>(to_native(consumed)));
  if (ended) std::fprintf(out, "input ended after %llu words\n", static_cast<unsigned long long>(to_native(words_read)));
  std::fprintf(out, "%s\n", outcome);
  std::fflush(out);
  // This final rewrite replaces the "running" outcome, and its success alone decides
  // RUN_JSON_UNWRITTEN, which is returned in place of pass or fail.
  if (options.json_path != nullptr) json_written = write_json(options.json_path, options, summaries, outcome);
  if (!json_written) return RUN_JSON_UNWRITTEN;
  return failed ? RUN_FAILED : RUN_PASSED;
}

}  // namespace battery
