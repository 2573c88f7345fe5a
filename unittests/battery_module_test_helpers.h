// What the battery modules' unit tests share: feeding a module's tests in
// blocks of irregular sizes, and the words of a control plugin.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "tools/battery/test.h"
#include "tools/source/source.h"

namespace battery_test {

// Feeds `words` in blocks of irregular sizes (1, 2, 3, 5, 7, ... words).
template <class Consume>
void feed_in_pieces(const std::vector<uint32_t>& words, Consume&& consume) {
  size_t i = 0;
  for (size_t piece = 1; i < words.size(); piece = piece * 2 + 1) {
    const size_t n = std::min(piece % 997 + 1, words.size() - i);
    consume(std::span<const uint32_t>(words.data() + i, n));
    i += n;
  }
}

// The results of the tests `add` makes for `view`, fed `words` in one block
// or in pieces.
inline std::vector<battery::Result> module_results(void (*add)(const battery::ViewInfo&, battery::TestList&),
                                                   const battery::ViewInfo& view, const std::vector<uint32_t>& words,
                                                   bool pieces) {
  battery::TestList tests;
  add(view, tests);
  for (auto& t : tests) {
    if (pieces)
      feed_in_pieces(words, [&](std::span<const uint32_t> w) { t->consume(w); });
    else
      t->consume(words);
  }
  std::vector<battery::Result> out;
  for (const auto& t : tests) t->results(out);
  return out;
}

// The first n words of the control plugin librng_ctl_<name>.so, seeded 1.
inline std::vector<uint32_t> control_words(const char* name, size_t n) {
  std::string library = std::string(SUITE_PLUGIN_DIR) + "/librng_ctl_" + name + ".so";
  char* argv[] = {const_cast<char*>("plugin"), library.data(), const_cast<char*>("1")};
  SourceMessage message;
  const auto source = try_parse_source("test", 3, argv, message);
  std::vector<uint32_t> words;
  if (!source) {
    ADD_FAILURE() << message.text;
    return words;
  }
  words.resize(n);
  source->fill(words.data(), n);
  return words;
}

// The smallest p-value of `results`.
inline double least_p(const std::vector<battery::Result>& results) {
  double p = 1;
  for (const battery::Result& r : results) p = std::min(p, r.p);
  return p;
}

}  // namespace battery_test
