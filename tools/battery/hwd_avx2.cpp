// The Hamming-weight dependency test's cell loops compiled for AVX2; only
// called when the processor has it.
#include "tools/battery/hwd.h"

namespace battery::hwd_avx2 {

__attribute__((target("avx2"))) void byte_cells(const uint8_t* bytes, size_t n, HwdScratch& s) {
  hwd_kernels::byte_cells(bytes, n, s);
}

__attribute__((target("avx2"))) void word_cells(int word_bits, const uint32_t* view, size_t n,
                                                HwdScratch& s) {
  constexpr int K = HWD_WORD_CONTEXT;
  switch (word_bits) {
    case 16: return hwd_kernels::word_cells<16, K, hwd_delta(16)>(view, n, s);
    case 32: return hwd_kernels::word_cells<32, K, hwd_delta(32)>(view, n, s);
    default: return hwd_kernels::word_cells<64, K, hwd_delta(64)>(view, n, s);
  }
}

}  // namespace battery::hwd_avx2
