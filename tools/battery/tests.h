// The battery's tests, one add_* function per test module: each appends the
// tests it runs on one view (the view decides the parameters it suits).
#pragma once
#include <cstdint>
#include <span>

#include "tools/battery/test.h"

namespace battery {

void add_rank_tests(const ViewInfo& view, TestList& tests);      // rank.cpp
void add_lincomp_tests(const ViewInfo& view, TestList& tests);   // lincomp.cpp
void add_gap_tests(const ViewInfo& view, TestList& tests);       // gap.cpp
void add_birthday_tests(const ViewInfo& view, TestList& tests);  // birthday.cpp
void add_serial_tests(const ViewInfo& view, TestList& tests);    // serial.cpp
void add_weight_tests(const ViewInfo& view, TestList& tests);    // weight.cpp
void add_freq_tests(const ViewInfo& view, TestList& tests);      // freq.cpp
void add_distance_tests(const ViewInfo& view, TestList& tests);  // distance.cpp
void add_hwd_tests(const ViewInfo& view, TestList& tests);       // hwd.cpp
void add_residue_tests(const ViewInfo& view, TestList& tests);   // residue.cpp
void add_bitcount_tests(const ViewInfo& view, TestList& tests);  // bitcount.cpp
void add_float_tests(const ViewInfo& view, TestList& tests);     // float.cpp

// The modules in the order their results are listed, by name ("rank").
struct TestModule {
  const char* name;
  void (*add)(const ViewInfo& view, TestList& tests);
};
std::span<const TestModule> test_modules();  // battery.cpp

// A reproducible uniform in [0, 1) for the randomized p-value of a discrete
// statistic: the same view, test, parameters and length give the same value,
// whatever the number of threads.
double result_uniform(const ViewInfo& view, const char* test, const char* params, uint64_t length);

}  // namespace battery
