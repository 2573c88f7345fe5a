// Inputs the fuzz targets of fuzz/ found faults with (their raw inputs are
// also in fuzz/corpus/*/regression-*), and faults found while writing the
// targets, kept as unit tests so that the sanitizer build of `make test` runs
// them every time.
#include <gtest/gtest.h>

#include <string>

#include "tests/throughput.h"
#include "tools/report/parse.h"

namespace {

// Counts that fit in 64 bits but whose sum does not: the mean was summed in
// 64-bit integers (undefined behaviour) before it was compared with Ave.
TEST(FuzzRegressions, OutDataCountsWhoseSumOverflows) {
  const std::string text =
      "-----------------------\n"
      "Ave=   15.25\t0-0=\t22\t0-1=\t15\t1-1=\t10\t1-0\t14\t 0.015  sec\tChiSQ= 5.26\n"
      "Ave=   1.0\t0-0=\t9223372036854775807\t0-1=\t10\t1-1=\t10\t1-0\t10\t 0.015  sec\t"
      "ChiSQ= 5.26\n";
  rngreport::Report report;
  rngreport::read_result_text("outData.txt", text, true, report);
  bool said = false;
  for (const auto& d : report.diagnostics)
    said = said || (d.line == 3 && d.message == "Ave does not match the four counts, ignored");
  EXPECT_TRUE(said);
}

// A run-length trial whose E(1) is infinite, or so large that the squares in
// the recomputed KaiSq sum overflow: the sum check compared infinities and
// let the trial through, with NaN statistics.
TEST(FuzzRegressions, RunLengthTrialsWithInfiniteSumsAreRejected) {
  for (const char* e : {"inf", "1e300"}) {
    SCOPED_TRACE(e);
    std::string text;
    for (int length = 1; length <= 63; ++length)
      text += std::to_string(length) + "\t" + e + "\t10\t10\n";
    text += std::string("KaiSq(1to30)= 0:inf, 1:inf, Sum:") + (e[0] == 'i' ? "inf" : "0") + "\n";
    rngreport::Report report;
    rngreport::read_result_text("LenTest03-xor.txt", text, true, report);
    ASSERT_EQ(report.sets.size(), 1u);
    EXPECT_TRUE(report.sets[0].trials.empty());
    ASSERT_EQ(report.diagnostics.size(), 1u);
    EXPECT_EQ(report.diagnostics[0].message,
              "KaiSq sum does not match the counts above it, trial ignored");
  }
}

// An argument longer than the benchmark's 128-byte header buffer stopped the
// program with "internal error: result text exceeds its buffer".
TEST(FuzzRegressions, BenchmarkHeaderWithALongArgument) {
  const std::string m = "1" + std::string(4000, 'x');
  char program[] = "speed-xor";
  char* argv[] = {program, const_cast<char*>(m.c_str()), nullptr};
  testing::internal::CaptureStdout();
  print_throughput_header(2, argv);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nspeed-xor\t" + m + "\n");
}

}  // namespace
