/*
 * Maps p-values to verdicts. sidak adjusts p for the number of results, verdict_for places the
 * adjusted q against the limits, and grade_result combines both.
 */
#include "tools/report/grade.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rngreport {

const char* verdict_name(Verdict v) {
  switch (v) {
    case Verdict::normal: return "normal";
    case Verdict::unusual: return "unusual";
    case Verdict::suspicious: return "suspicious";
    case Verdict::very_suspicious: return "very suspicious";
    case Verdict::fail: return "FAIL";
    case Verdict::none: break;
  }
  return "no trials";
}

Verdict verdict_for(double q) {
  if (q > VERDICT_LIMIT[0]) return Verdict::normal;
  if (q > VERDICT_LIMIT[1]) return Verdict::unusual;
  if (q > VERDICT_LIMIT[2]) return Verdict::suspicious;
  if (q > VERDICT_LIMIT[3]) return Verdict::very_suspicious;
  return Verdict::fail;
}

double sidak(double p, int m) {
  if (p <= 0) return 0;
  if (p >= 1) return 1;
  // This is 1 - (1 - p)^m through log1p and expm1, so a tiny p keeps its digits: p = 1e-6 and m =
  // 1000 give about 1e-3.
  return -std::expm1(m * std::log1p(-p));
}

void format_p_value(double p, char* text, size_t size) {
  if (p <= 0)
    std::snprintf(text, size, "<1e-300");
  else
    std::snprintf(text, size, "%.2g", p);
}

Verdict grade_result(double p, int results) {
  const Verdict by_summary = verdict_for(sidak(p, std::max(results, 1)));
  // A p at or below the first limit is unusual even when the adjustment calls it normal: p = 5e-4
  // among 10 results gives q near 5e-3, normal by itself, so unusual.
  if (by_summary == Verdict::normal && p <= VERDICT_LIMIT[0]) return Verdict::unusual;
  return by_summary;
}

}  // namespace rngreport
