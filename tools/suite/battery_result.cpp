/*
 * Reads a battery's JSON file into a BatteryResult and answers questions about it: whether the run
 * finished, which summary failed first, and what grade a summary earns. read_battery_result fills
 * the struct, and the other functions only read it. summary_grade picks the deciding result and
 * puts its Sidak-adjusted p-value on the same verdict scale as every other cell.
 */
#include "tools/suite/battery_result.h"

#include "tools/suite/text.h"

namespace suite {

rngreport::Verdict BatteryResult::Result::verdict() const {
  // Compares the grade text with the name of each verdict below none; a grade that matches no name
  // gives none.
  for (int v = 0; v < static_cast<int>(rngreport::Verdict::none); ++v)
    if (grade == rngreport::verdict_name(rngreport::Verdict(v))) return rngreport::Verdict(v);
  return rngreport::Verdict::none;
}

bool read_battery_result(const std::string& path, BatteryResult& result, std::string& error) {
  // Resets result first, so nothing from an earlier read survives a failed one.
  result = BatteryResult{};
  std::string text;
  if (!read_text(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  if (!json::parse(text, result.document, error)) {
    error = path + ": " + error;
    return false;
  }
  const json::Value* summaries = result.document.find("summaries");
  if (result.document.kind != json::Value::Kind::object || !summaries ||
      summaries->kind != json::Value::Kind::array) {
    error = path + ": no summaries";
    return false;
  }
  result.outcome = result.document.string_of("outcome");
  for (const json::Value& s : summaries->items) {
    BatteryResult::Summary summary;
    const json::Value* words = s.find("words");
    // A missing words field counts as 0, and a missing p counts as 1, a p-value that decides
    // nothing.
    summary.words = words ? words->whole() : 0;
    summary.seconds = s.number_of("seconds", 0);
    summary.fail = s.boolean_of("fail");
    if (const json::Value* results = s.find("results")) {
      for (const json::Value& r : results->items) {
        BatteryResult::Result one;
        one.test = r.string_of("test");
        one.view = r.string_of("view");
        one.params = r.string_of("params");
        one.grade = r.string_of("grade");
        one.p = r.number_of("p", 1);
        summary.results.push_back(std::move(one));
      }
    }
    result.summaries.push_back(std::move(summary));
  }
  return true;
}

bool battery_finished(const BatteryResult& result, uint64_t max_words) {
  // An empty or "running" outcome means the battery was still writing its file or was cut off.
  if (result.summaries.empty() || result.outcome.empty() || result.outcome == "running") return false;
  // For example, with max_words 2^30, a last summary at 2^28 and no FAIL, the run is unfinished.
  return first_failure(result) != nullptr || result.summaries.back().words >= max_words;
}

const BatteryResult::Summary* first_failure(const BatteryResult& result) {
  for (const BatteryResult::Summary& s : result.summaries)
    if (s.fail) return &s;
  return nullptr;
}

rngreport::Verdict summary_grade(const BatteryResult::Summary& summary,
                                 const BatteryResult::Result** decided) {
  // The battery's own word is final on FAIL: a summary is a FAIL when it
  // says so, and only then.
  *decided = nullptr;
  for (const BatteryResult::Result& r : summary.results) {
    // On a failing summary only FAIL-graded results compete; otherwise every result does. Ties
    // keep the earlier result.
    const bool counts = !summary.fail || r.verdict() == rngreport::Verdict::fail;
    if (counts && (!*decided || r.p < (*decided)->p)) *decided = &r;
  }
  if (summary.fail) return rngreport::Verdict::fail;
  if (!*decided) return rngreport::Verdict::none;
  const int results = static_cast<int>(summary.results.size());
  // For example, a smallest p of 0.0001 among 100 results adjusts to about 0.00995.
  const rngreport::Verdict by_p = rngreport::verdict_for(rngreport::sidak((*decided)->p, results));
  // A p-value alone is capped at very_suspicious, so only the battery's own flag makes a FAIL.
  return by_p == rngreport::Verdict::fail ? rngreport::Verdict::very_suspicious : by_p;
}

std::string length_text(uint64_t words) {
  // For example, 16777216 has a single bit set, clz gives 39, and so the text is "2^24". Zero is
  // excluded because it is no power of two and clz of 0 is undefined.
  if (words != 0 && (words & (words - 1)) == 0) return "2^" + std::to_string(63 - __builtin_clzll(words));
  return std::to_string(words);
}

}  // namespace suite
