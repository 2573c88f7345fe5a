#include "tools/battery/views.h"

#include <cstring>

namespace battery {

ViewInfo view_info(ViewKind kind) {
  switch (kind) {
    case ViewKind::all32: return {"all32", 32, 0x616c6c3332ull};
    case ViewKind::low1: return {"low1", 1, 0x6c6f7731ull};
    case ViewKind::low2: return {"low2", 2, 0x6c6f7732ull};
    case ViewKind::low4: return {"low4", 4, 0x6c6f7734ull};
    case ViewKind::low8: return {"low8", 8, 0x6c6f7738ull};
    case ViewKind::high8: return {"high8", 8, 0x6869676838ull};
  }
  return {"?", 32, 0};
}

namespace {

// The lowest B bits of 32 / B words, first word lowest. The inner loop has a
// fixed trip count, so the compiler unrolls it into shifts and ors.
template <int B, int Shift>
void pack(const uint32_t* source, size_t n, uint32_t* out) {
  constexpr int PER_WORD = 32 / B;
  constexpr uint32_t MASK = (uint32_t{1} << B) - 1;
  for (size_t i = 0; i < n / PER_WORD; ++i) {
    const uint32_t* s = source + i * PER_WORD;
    uint32_t w = 0;
    for (int j = 0; j < PER_WORD; ++j) w |= ((s[j] >> Shift) & MASK) << (B * j);
    out[i] = w;
  }
}

}  // namespace

void pack_view(ViewKind kind, const uint32_t* source, size_t n, uint32_t* out) {
  switch (kind) {
    case ViewKind::all32: std::memcpy(out, source, n * sizeof *source); return;
    case ViewKind::low1: return pack<1, 0>(source, n, out);
    case ViewKind::low2: return pack<2, 0>(source, n, out);
    case ViewKind::low4: return pack<4, 0>(source, n, out);
    case ViewKind::low8: return pack<8, 0>(source, n, out);
    case ViewKind::high8: return pack<8, 24>(source, n, out);
  }
}

}  // namespace battery
