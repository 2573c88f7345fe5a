// The linear tests' word loops compiled for AVX2; only called when the
// processor has it.
#include "tools/battery/linear_kernels.h"

namespace battery {

bool cpu_has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();  // safe even before the program's constructors ran
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

namespace avx2 {

__attribute__((target("avx2"))) uint64_t discrepancy_bytes(const uint64_t* c, const unsigned char* s,
                                                           int64_t n) {
  return linear_kernels::discrepancy_bytes(c, s, n);
}

__attribute__((target("avx2"))) void add_shifted(uint64_t* c, const uint64_t* b, int64_t n, int r) {
  linear_kernels::add_shifted(c, b, n, r);
}

__attribute__((target("avx2"))) int rank_by_strips(uint64_t** row, int n, int words,
                                                   uint64_t* table) {
  return linear_kernels::rank_by_strips(row, n, words, table);
}

__attribute__((target("avx2"))) void rank32_lanes(const uint32_t* rows, int* ranks) {
  linear_kernels::rank_lanes(rows, ranks);
}

__attribute__((target("avx2"))) void rank64_lanes(const uint64_t* rows, int* ranks) {
  linear_kernels::rank_lanes(rows, ranks);
}

}  // namespace avx2
}  // namespace battery
