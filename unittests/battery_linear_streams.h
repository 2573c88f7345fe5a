// Streams for the linear tests' unit tests: a good generator (SplitMix64)
// and the defective ones the tests must catch, and a driver
// that feeds a stream's views to a module's tests in blocks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "generators/mt19937.h"
#include "generators/sfmt.h"
#include "generators/xorshift128.h"
#include "tools/battery/tests.h"
#include "tools/battery/views.h"
#include "unittests/splitmix.h"

namespace linear_fixture {

enum class Source { splitmix, xorshift128, mt19937, sfmt, lcg };

inline std::vector<uint32_t> make_stream(Source source, size_t n, uint64_t seed) {
  std::vector<uint32_t> w(n);
  switch (source) {
    case Source::splitmix: {
      SplitMix64 g{seed};
      for (auto& x : w) x = g.next32();
      break;
    }
    case Source::xorshift128: {
      Xor128State s;
      xor128_seed2(s, uint32_t(seed), uint32_t(seed >> 32) + 1);
      for (auto& x : w) x = xor128_next32(s);
      break;
    }
    case Source::mt19937: {
      MtState s;
      const uint32_t key[4] = {uint32_t(seed), 2, 3, 4};
      mt_seed_array(s, key, 4);
      for (auto& x : w) x = mt_next32(s);
      break;
    }
    case Source::sfmt: {
      SfmtState s;
      const uint32_t key[4] = {uint32_t(seed), 2, 3, 4};
      sfmt_seed_array(s, key, 4);
      for (auto& x : w) x = sfmt_portable::sfmt_next32(s);
      break;
    }
    case Source::lcg: {
      uint32_t x = uint32_t(seed);
      for (auto& y : w) y = x = 1664525u * x + 1013904223u;
      break;
    }
  }
  return w;
}

struct Found {
  std::string view, test, params;
  double p = 1;
};

// Feeds the stream's views to the module's tests in blocks of `block` source
// words; after each power of two of source words from `block` on, up to the
// stream's length, records the smallest p-value of any result. Returns them
// by length (index k: block << k words).
template <class Add>
std::vector<Found> smallest_p_by_length(Add add, const std::vector<uint32_t>& stream,
                                        size_t block = size_t{1} << 12) {
  std::vector<Found> best;
  for (size_t len = block; len <= stream.size(); len *= 2) best.emplace_back();
  for (const battery::ViewInfo& info : battery::views_for(32)) {
    battery::TestList tests;
    add(info, tests);
    std::vector<uint32_t> view(battery::view_words(info, block));
    size_t checkpoint = 0;
    for (size_t at = 0; at + block <= stream.size(); at += block) {
      battery::pack_view(info, stream.data() + at, block, view.data());
      for (auto& t : tests) t->consume(view);
      if (at + block != (block << checkpoint)) continue;
      std::vector<battery::Result> results;
      for (auto& t : tests) t->results(results);
      for (const auto& r : results)
        if (r.p <= best[checkpoint].p) best[checkpoint] = {info.name, r.test, r.params, r.p};
      ++checkpoint;
    }
  }
  return best;
}

}  // namespace linear_fixture
