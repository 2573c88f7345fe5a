// Views of the stream: the whole words, and bit fields of successive words
// packed into whole words so that every test can read them as a stream of
// 32-bit words. The lowest b bits (b = 1, 2, 4, 8) of 32 / b successive
// source words make one view word, the first source word in the lowest bits;
// the highest 8 bits of 4 successive words likewise. A test of a bit view
// thus reads each bit position at a stride of 32 / b source words.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tools/battery/test.h"

namespace battery {

enum class ViewKind { all32, low1, low2, low4, low8, high8 };
inline constexpr int VIEW_COUNT = 6;
inline constexpr ViewKind ALL_VIEWS[VIEW_COUNT] = {ViewKind::all32, ViewKind::low1, ViewKind::low2,
                                                   ViewKind::low4,  ViewKind::low8, ViewKind::high8};

ViewInfo view_info(ViewKind kind);

// View words made from `n` source words (n a multiple of 32).
inline size_t view_words(ViewKind kind, size_t n) {
  return n * static_cast<size_t>(view_info(kind).bits_per_source) / 32;
}

// Packs `n` source words (n a multiple of 32) into `out`, which holds
// view_words(kind, n) words; all32 copies the words. The plain reference.
void pack_view(ViewKind kind, const uint32_t* source, size_t n, uint32_t* out);

// All five bit views in one pass over the source (SSE2), the same words as
// pack_view: out[k] receives the view ALL_VIEWS[k]; out[0] (all32) is unused.
void pack_bit_views(const uint32_t* source, size_t n, uint32_t* const out[VIEW_COUNT]);

}  // namespace battery
