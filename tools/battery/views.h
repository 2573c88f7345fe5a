// Views of the stream. The stream is bytes; the source's word width W (8,
// 16, 32 or 64) says how they group into words, little-endian. A view is the
// whole words, or a field of bits of every word (the lowest 1, 2, 4 or 8
// bits, or the highest 8) packed into a stream of 32-bit view words, first
// word lowest; bit views of every 2nd and 4th word see a defect confined to
// one word in two or four undiluted. Every test reads a view as 32-bit words
// and is told what they are (ViewInfo).
//
// Names say what a view word holds: "all32" the whole 32-bit words,
// "low1/32" bit 0 of every 32-bit word, "low1/64" bit 0 of every 64 bits of
// the stream (of every 2nd 32-bit word, or of every 64-bit word), "high8/16"
// the top byte of every 16-bit word.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/battery/test.h"

namespace battery {

// Stream words (32-bit) a block must hold a multiple of, so that every view
// of every width gets whole view words.
inline constexpr size_t VIEW_GRANULE = 256;

// The views of a stream of W-bit words, the whole words first.
std::vector<ViewInfo> views_for(int word_bits);

// The view of W-bit words named `name` ("low1/32"); the whole words when no
// view has that name.
ViewInfo find_view(const char* name, int word_bits = 32);

// View words made from `n` stream words (n a multiple of VIEW_GRANULE).
inline size_t view_words(const ViewInfo& view, size_t n) {
  return n * static_cast<size_t>(view.field_bits) / (static_cast<size_t>(view.word_bits) * view.stride);
}

// Packs `n` stream words (a multiple of VIEW_GRANULE) into `out`, which holds
// view_words(view, n) words; the whole words are copied. The plain reference.
void pack_view(const ViewInfo& view, const uint32_t* stream, size_t n, uint32_t* out);

// Every view of `views` but the first (the whole words, which tests read in
// place) in as few passes as the width allows; the same words as pack_view.
// out[k] receives views[k]; out[0] is unused.
void pack_views(const ViewInfo* views, size_t count, const uint32_t* stream, size_t n, uint32_t* const* out);

// Every W-bit word of `n` stream words bit-reversed, into `out` (which may be
// `stream`): the top bits then get the low-bit views.
void reverse_words(int word_bits, const uint32_t* stream, size_t n, uint32_t* out);

}  // namespace battery
