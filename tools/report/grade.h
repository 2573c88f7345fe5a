// Grades on one scale for every tool: normal, unusual, suspicious, very
// suspicious, FAIL. rngreport grades a file by the smallest of its four
// second-level p-values; rngbattery grades each result of a summary by its
// p-value and the number of results beside it. Both adjust for how many
// p-values were looked at with the Sidak formula.
#pragma once
#include <cstddef>

namespace rngreport {

enum class Verdict { normal, unusual, suspicious, very_suspicious, fail, none };
const char* verdict_name(Verdict v);

// Thresholds on an adjusted p-value q: normal q > 1e-3, unusual q > 1e-5,
// suspicious q > 1e-7, very suspicious q > 1e-10, FAIL below.
inline constexpr double VERDICT_LIMIT[4] = {1e-3, 1e-5, 1e-7, 1e-10};
Verdict verdict_for(double q);

// P(the smallest of m independent uniforms <= p) = 1 - (1 - p)^m, accurate
// for tiny p.
double sidak(double p, int m);

// A result among `results` of one summary. "unusual" is per result: p <=
// 1e-3, so a good generator shows one about once in a thousand results. The
// graver grades are per summary: q = sidak(p, results) against the limits
// above, so that a good generator's summary holds a suspicious result about
// once in 10^5 summaries and a FAIL about once in 10^10.
Verdict grade_result(double p, int results);

// A graded result's p-value as the battery's summaries and the scoreboard
// print it: two significant digits, "<1e-300" for one that underflowed.
void format_p_value(double p, char* text, size_t size);

}  // namespace rngreport
