// SplitMix64: the good generator of the battery's unit tests, none of the
// suite's own families, so that a test of a reference distribution does not
// depend on a generator under test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SplitMix64 {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  uint32_t next32() { return static_cast<uint32_t>(next() >> 32); }
  void fill(std::vector<uint32_t>& words) {
    for (uint32_t& w : words) w = next32();
  }
  std::vector<uint32_t> words(size_t n) {
    std::vector<uint32_t> w(n);
    fill(w);
    return w;
  }
};
