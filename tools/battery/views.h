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
// view_words(kind, n) words. all32 copies nothing: its view is the source.
void pack_view(ViewKind kind, const uint32_t* source, size_t n, uint32_t* out);

}  // namespace battery
