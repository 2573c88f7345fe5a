// The views' packing: hand-made words with known packed values, and the
// one-pass vector packing equal to the plain one on random words.
#include <gtest/gtest.h>

#include <vector>

#include "tools/battery/views.h"

namespace {

using namespace battery;

TEST(BatteryViews, PackedBitsOfKnownWords) {
  // Word i is i * 0x01010101 + 0x80000000 * (i & 1): the low byte is i, the
  // high byte i with its top bit set in odd words.
  std::vector<uint32_t> source(32);
  for (uint32_t i = 0; i < 32; ++i) source[i] = i * 0x01010101u + 0x80000000u * (i & 1);
  struct Case {
    ViewKind kind;
    std::vector<uint32_t> expected;
  } cases[] = {
      // bit 0 of i is set in odd words
      {ViewKind::low1, {0xaaaaaaaau}},
      // bits 0..1 of 0, 1, 2, 3, 0, 1, ... two bits each, first word lowest
      {ViewKind::low2, {0xe4e4e4e4u, 0xe4e4e4e4u}},
      {ViewKind::low4, {0x76543210u, 0xfedcba98u, 0x76543210u, 0xfedcba98u}},
      {ViewKind::low8, {0x03020100u, 0x07060504u, 0x0b0a0908u, 0x0f0e0d0cu, 0x13121110u, 0x17161514u,
                        0x1b1a1918u, 0x1f1e1d1cu}},
      {ViewKind::high8, {0x83028100u, 0x87068504u, 0x8b0a8908u, 0x8f0e8d0cu, 0x93129110u, 0x97169514u,
                         0x9b1a9918u, 0x9f1e9d1cu}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> out(view_words(c.kind, source.size()));
    pack_view(c.kind, source.data(), source.size(), out.data());
    EXPECT_EQ(out, c.expected) << view_info(c.kind).name;
  }
}

TEST(BatteryViews, OnePassPackingEqualsThePlainOne) {
  const size_t n = 64 * 1000 + 32;  // a tail of 32 words takes the plain path
  std::vector<uint32_t> source(n);
  uint64_t s = 1;
  for (uint32_t& w : source) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    w = static_cast<uint32_t>(s >> 32);
  }
  std::vector<uint32_t> fast[VIEW_COUNT];
  uint32_t* out[VIEW_COUNT] = {};
  for (int k = 1; k < VIEW_COUNT; ++k) {
    fast[k].assign(view_words(ALL_VIEWS[k], n), 0xdeadbeef);
    out[k] = fast[k].data();
  }
  pack_bit_views(source.data(), n, out);
  for (int k = 1; k < VIEW_COUNT; ++k) {
    std::vector<uint32_t> plain(view_words(ALL_VIEWS[k], n));
    pack_view(ALL_VIEWS[k], source.data(), n, plain.data());
    EXPECT_EQ(fast[k], plain) << view_info(ALL_VIEWS[k]).name;
  }
}

}  // namespace
