// The views' packing: hand-made words with known packed values for every
// word width, the one-pass packing equal to the plain one on random words,
// and bit reversal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/battery/views.h"
#include "unittests/splitmix.h"

namespace {

using namespace battery;

// Stream words made from W-bit words, little-endian.
std::vector<uint32_t> stream_of(int word_bits, const std::vector<uint64_t>& words) {
  std::vector<uint32_t> stream(words.size() * size_t(word_bits) / 32);
  for (size_t i = 0; i < words.size(); ++i)
    std::memcpy(reinterpret_cast<unsigned char*>(stream.data()) + i * size_t(word_bits) / 8, &words[i],
                size_t(word_bits) / 8);
  return stream;
}

TEST(BatteryViews, NamesSayTheFieldAndTheWordsItIsTakenFrom) {
  const char* expected[][8] = {
      {"all8", "low1/8", "low2/8", "low4/8", "high4/8", "low1/16", "low1/32", ""},
      {"all32", "low1/32", "low2/32", "low4/32", "low8/32", "high8/32", "low1/64", "low1/128"},
      {"all64", "low1/64", "low2/64", "low4/64", "low8/64", "high8/64", "low1/128", "low1/256"},
  };
  const int widths[] = {8, 32, 64};
  for (int w = 0; w < 3; ++w) {
    const std::vector<ViewInfo> views = views_for(widths[w]);
    std::vector<std::string> names;
    for (const ViewInfo& v : views) names.emplace_back(v.name);
    std::vector<std::string> want;
    for (const char* n : expected[w])
      if (*n) want.emplace_back(n);
    EXPECT_EQ(names, want) << widths[w];
  }
}

TEST(BatteryViews, PackedBitsOfKnownWords) {
  // 32-bit word i is i * 0x01010101 + 0x80000000 * (i & 1): the low byte is
  // i, the high byte i with its top bit set in odd words.
  std::vector<uint64_t> w32(256);
  for (uint32_t i = 0; i < 256; ++i) w32[i] = (i % 32) * 0x01010101u + 0x80000000u * (i & 1);
  // 64-bit word i: bit 0 set in words 1 and 2 of every 4, top byte i.
  std::vector<uint64_t> w64(128);
  for (uint64_t i = 0; i < 128; ++i) w64[i] = (uint64_t((i % 4 == 1) || (i % 4 == 2))) | (i << 56);
  // 16-bit word i: i in the low byte, 0xa5 in the high byte.
  std::vector<uint64_t> w16(512);
  for (uint64_t i = 0; i < 512; ++i) w16[i] = (i & 0xff) | 0xa500;
  struct Case {
    int word_bits;
    const std::vector<uint64_t>* words;
    const char* view;
    std::vector<uint32_t> first;  // the first view words
  } cases[] = {
      {32, &w32, "low1/32", {0xaaaaaaaau}},  // bit 0 of i set in odd words
      // bits 0..1 of 0, 1, 2, 3, 0, 1, ... two bits each, first word lowest
      {32, &w32, "low2/32", {0xe4e4e4e4u, 0xe4e4e4e4u}},
      {32, &w32, "low4/32", {0x76543210u, 0xfedcba98u, 0x76543210u, 0xfedcba98u}},
      {32, &w32, "low8/32", {0x03020100u, 0x07060504u}},
      {32, &w32, "high8/32", {0x83028100u, 0x87068504u}},
      {32, &w32, "low1/64", {0}},  // every 2nd word: the odd ones never come
      {32, &w32, "low1/128", {0}},
      {64, &w64, "low1/64", {0x66666666u}},   // 0, 1, 1, 0 repeating
      {64, &w64, "low1/128", {0xaaaaaaaau}},  // words 0, 2, 4, ...: 0, 1, 0, 1
      {64, &w64, "high8/64", {0x03020100u}},
      {64, &w64, "low2/64", {0x14141414u}},
      {16, &w16, "low8/16", {0x03020100u}},
      {16, &w16, "high8/16", {0xa5a5a5a5u}},
      {16, &w16, "low1/32", {0}},  // the even 16-bit words
      {16, &w16, "low1/16", {0xaaaaaaaau}},
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> stream = stream_of(c.word_bits, *c.words);
    const ViewInfo view = find_view(c.view, c.word_bits);
    ASSERT_STREQ(view.name, c.view);
    std::vector<uint32_t> out(view_words(view, stream.size()));
    pack_view(view, stream.data(), stream.size(), out.data());
    ASSERT_GE(out.size(), c.first.size()) << c.view;
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + long(c.first.size())), c.first)
        << c.view << " of " << c.word_bits << "-bit words";
  }
}

TEST(BatteryViews, OnePassPackingEqualsThePlainOne) {
  const size_t n = VIEW_GRANULE * 300;
  SplitMix64 g{1};
  const std::vector<uint32_t> stream = g.words(n);
  for (int w : {8, 16, 32, 64}) {
    const std::vector<ViewInfo> views = views_for(w);
    std::vector<std::vector<uint32_t>> fast(views.size());
    std::vector<uint32_t*> out(views.size(), nullptr);
    for (size_t k = 1; k < views.size(); ++k) {
      fast[k].assign(view_words(views[k], n) + 1, 0xdeadbeef);  // one word past the end, untouched
      out[k] = fast[k].data();
    }
    pack_views(views.data(), views.size(), stream.data(), n, out.data());
    for (size_t k = 1; k < views.size(); ++k) {
      std::vector<uint32_t> plain(view_words(views[k], n) + 1, 0xdeadbeef);
      pack_view(views[k], stream.data(), n, plain.data());
      EXPECT_EQ(fast[k], plain) << views[k].name;
    }
  }
}

TEST(BatteryViews, ReversalTurnsEveryWordOfItsWidth) {
  const std::vector<uint64_t> words = {0x1, 0x8000000000000003ull, 0x00000000ffffffffull, 0x0123456789abcdefull};
  auto reversed = [](uint64_t x, int w) {
    uint64_t r = 0;
    for (int b = 0; b < w; ++b) r |= ((x >> b) & 1) << (w - 1 - b);
    return r;
  };
  for (int w : {8, 16, 32, 64}) {
    std::vector<uint64_t> cut;  // the same bytes as W-bit words
    const std::vector<uint32_t> stream = stream_of(64, words);
    for (size_t i = 0; i < stream.size() * 32 / size_t(w); ++i) {
      uint64_t x = 0;
      std::memcpy(&x, reinterpret_cast<const unsigned char*>(stream.data()) + i * size_t(w) / 8, size_t(w) / 8);
      cut.push_back(reversed(x, w));
    }
    std::vector<uint32_t> out(stream.size());
    reverse_words(w, stream.data(), stream.size(), out.data());
    EXPECT_EQ(out, stream_of(w, cut)) << w;
  }
}

}  // namespace
