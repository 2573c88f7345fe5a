#include "tools/battery/views.h"

#include <emmintrin.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "tools/report/stats.h"

namespace battery {

namespace {

// Widths and strides are small powers of two, so the names fit.
ViewInfo make_view(int word_bits, int field_bits, int stride, bool high) {
  ViewInfo v;
  v.word_bits = word_bits;
  v.field_bits = field_bits;
  v.stride = stride;
  v.high = high;
  if (field_bits == word_bits)
    std::snprintf(v.name, sizeof v.name, "all%d", word_bits);
  else
    std::snprintf(v.name, sizeof v.name, "%s%d/%d", high ? "high" : "low", field_bits & 63, (word_bits * stride) & 1023);
  v.key = rngreport::hash_text(v.name, 0x76696577ull);
  return v;
}

}  // namespace

std::vector<ViewInfo> views_for(int word_bits) {
  std::vector<ViewInfo> views = {make_view(word_bits, word_bits, 1, false)};
  for (int b : {1, 2, 4, 8})
    if (b < word_bits) views.push_back(make_view(word_bits, b, 1, false));
  views.push_back(make_view(word_bits, word_bits > 8 ? 8 : 4, 1, true));
  views.push_back(make_view(word_bits, 1, 2, false));
  views.push_back(make_view(word_bits, 1, 4, false));
  return views;
}

ViewInfo find_view(const char* name, int word_bits) {
  const std::vector<ViewInfo> views = views_for(word_bits);
  for (const ViewInfo& v : views)
    if (std::strcmp(v.name, name) == 0) return v;
  return views[0];
}

namespace {

// The field of every stride-th W-bit word, appended to a bit accumulator.
template <int W>
void pack_fields(const ViewInfo& view, const uint32_t* stream, size_t n, uint32_t* out) {
  using Word = std::conditional_t<W == 8, uint8_t, std::conditional_t<W == 16, uint16_t, std::conditional_t<W == 32, uint32_t, uint64_t>>>;
  const size_t words = n * 32 / W;
  const int b = view.field_bits;
  const int shift = view.high ? W - b : 0;
  const uint64_t mask = (uint64_t{1} << b) - 1;
  uint64_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < words; i += size_t(view.stride)) {
    Word w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(stream) + i * sizeof(Word), sizeof w);
    acc |= ((uint64_t(w) >> shift) & mask) << bits;
    bits += b;
    if (bits >= 32) {
      *out++ = uint32_t(acc);
      acc >>= 32;
      bits -= 32;
    }
  }
}

}  // namespace

void pack_view(const ViewInfo& view, const uint32_t* stream, size_t n, uint32_t* out) {
  if (view.whole_words()) {
    std::memcpy(out, stream, n * sizeof *stream);
    return;
  }
  switch (view.word_bits) {
    case 8: return pack_fields<8>(view, stream, n, out);
    case 16: return pack_fields<16>(view, stream, n, out);
    case 32: return pack_fields<32>(view, stream, n, out);
    default: return pack_fields<64>(view, stream, n, out);
  }
}

namespace {

// Bits 0, 2, 4, ... of x, packed: every 2nd bit of a bit view.
inline uint32_t even_bits(uint64_t x) {
  x &= 0x5555555555555555ull;
  x = (x | (x >> 1)) & 0x3333333333333333ull;
  x = (x | (x >> 2)) & 0x0f0f0f0f0f0f0f0full;
  x = (x | (x >> 4)) & 0x00ff00ff00ff00ffull;
  x = (x | (x >> 8)) & 0x0000ffff0000ffffull;
  return uint32_t(x | (x >> 16));
}

// A view of every 2nd word from the view of every word: its even bits.
void halve_stride(const uint32_t* from, size_t from_words, uint32_t* out) {
  for (size_t i = 0; i + 1 < from_words; i += 2) out[i / 2] = even_bits(uint64_t{from[i]} | uint64_t{from[i + 1]} << 32);
}

// low1, low2, low4, low8 and high8 of 32-bit words, 64 stream words at a
// time: the low and high bytes by saturating packs, then nibbles, pairs of
// bits and single bits from the low bytes.
void pack_bit_views32(const uint32_t* source, size_t n, uint32_t* low1, uint32_t* low2, uint32_t* low4,
                      uint32_t* low8, uint32_t* high8) {
  const __m128i byte_mask = _mm_set1_epi32(0xff);
  const __m128i low_nibble = _mm_set1_epi16(0x000f), high_nibble = _mm_set1_epi16(0x00f0);
  const __m128i pairs_low = _mm_set1_epi16(0x0303), pairs_high = _mm_set1_epi16(0x0c0c);
  for (size_t i = 0; i + 64 <= n; i += 64) {
    __m128i lows[4], nibbles[2];
    for (int q = 0; q < 4; ++q) {  // 16 source words each
      const __m128i* s = reinterpret_cast<const __m128i*>(source + i + 16 * q);
      __m128i x[4], l[4], h[4];
      for (int k = 0; k < 4; ++k) {
        x[k] = _mm_loadu_si128(s + k);
        l[k] = _mm_and_si128(x[k], byte_mask);
        h[k] = _mm_srli_epi32(x[k], 24);
      }
      lows[q] = _mm_packus_epi16(_mm_packs_epi32(l[0], l[1]), _mm_packs_epi32(l[2], l[3]));
      const __m128i highs = _mm_packus_epi16(_mm_packs_epi32(h[0], h[1]), _mm_packs_epi32(h[2], h[3]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(low8 + i / 4 + 4 * q), lows[q]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(high8 + i / 4 + 4 * q), highs);
      // Bit 0 of each byte to bit 7, where movemask reads it.
      const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(lows[q], 7)));
      if (q % 2 == 0)
        low1[i / 32 + q / 2] = bits;
      else
        low1[i / 32 + q / 2] |= bits << 16;
    }
    // Nibbles: in each 16-bit lane, the low nibbles of its two bytes.
    for (int q = 0; q < 2; ++q) {
      __m128i t[2];
      for (int k = 0; k < 2; ++k) {
        const __m128i lane = lows[2 * q + k];
        t[k] = _mm_or_si128(_mm_and_si128(lane, low_nibble), _mm_and_si128(_mm_srli_epi16(lane, 4), high_nibble));
      }
      nibbles[q] = _mm_packus_epi16(t[0], t[1]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(low4 + i / 8 + 4 * q), nibbles[q]);
    }
    // Pairs of bits: each byte's two nibbles to 4 bits, then two bytes to one.
    __m128i t[2];
    for (int k = 0; k < 2; ++k) {
      const __m128i lane = nibbles[k];
      const __m128i four =
          _mm_or_si128(_mm_and_si128(lane, pairs_low), _mm_and_si128(_mm_srli_epi16(lane, 2), pairs_high));
      t[k] = _mm_or_si128(_mm_and_si128(four, low_nibble), _mm_and_si128(_mm_srli_epi16(four, 4), high_nibble));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low2 + i / 16), _mm_packus_epi16(t[0], t[1]));
  }
}

}  // namespace

void pack_views(const ViewInfo* views, size_t count, const uint32_t* stream, size_t n, uint32_t* const* out) {
  const int w = views[0].word_bits;
  auto find = [&](int field, int stride, bool high) -> size_t {
    for (size_t k = 1; k < count; ++k)
      if (views[k].field_bits == field && views[k].stride == stride && views[k].high == high) return k;
    return 0;
  };
  bool done[32] = {};
  if (w == 32) {
    const size_t k1 = find(1, 1, false), k2 = find(2, 1, false), k4 = find(4, 1, false), k8 = find(8, 1, false),
                 h8 = find(8, 1, true);
    if (k1 && k2 && k4 && k8 && h8 && n % 64 == 0) {
      pack_bit_views32(stream, n, out[k1], out[k2], out[k4], out[k8], out[h8]);
      done[k1] = done[k2] = done[k4] = done[k8] = done[h8] = true;
    }
  }
  // Every 2nd and 4th word's lowest bit from every word's.
  const size_t every = find(1, 1, false), second = find(1, 2, false), fourth = find(1, 4, false);
  if (every) {
    if (!done[every]) pack_view(views[every], stream, n, out[every]);
    done[every] = true;
    if (second) {
      halve_stride(out[every], view_words(views[every], n), out[second]);
      done[second] = true;
      if (fourth) {
        halve_stride(out[second], view_words(views[second], n), out[fourth]);
        done[fourth] = true;
      }
    }
  }
  for (size_t k = 1; k < count; ++k)
    if (!done[k]) pack_view(views[k], stream, n, out[k]);
}

namespace {

inline uint32_t reverse32(uint32_t x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  return __builtin_bswap32(x);
}

}  // namespace

void reverse_words(int word_bits, const uint32_t* stream, size_t n, uint32_t* out) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t r = reverse32(stream[i]);  // bytes reversed too: undone below for narrow words
    switch (word_bits) {
      case 8: out[i] = __builtin_bswap32(r); break;
      case 16: out[i] = (r >> 16) | (r << 16); break;
      default: out[i] = r; break;
    }
  }
  if (word_bits == 64)  // each half reversed; the halves change places
    for (size_t i = 0; i + 1 < n; i += 2) {
      const uint32_t t = out[i];
      out[i] = out[i + 1];
      out[i + 1] = t;
    }
}

}  // namespace battery
