// Every generator family of the programs, for tests that hold a kernel to the
// plain way of counting on each family's own words.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "generators/mt19937.h"
#include "generators/rb3w.h"
#include "generators/rb5u.h"
#include "generators/sfmt.h"
#include "generators/xorshift128.h"
#include "harness/reseed.h"

// Seeds F from two non-zero words by its own protocol (four-word families get
// 3 and 4 as their last words).
template <class F>
void seed_with(uint32_t k0, uint32_t k1) {
  if constexpr (F::protocol == SeedProtocol::four_words) {
    const uint32_t key[4] = {k0, k1, 3, 4};
    F::seed(key);
  } else {
    F::seed(k0, k1);
  }
}

// check.template operator()<F>() for every family, with the family's tag in
// the failure messages; the builds this processor cannot run are left out.
template <class Check>
void for_every_family(Check check) {
  const auto one = [&]<class F>() {
    if (!processor_can_run<F>()) return;
    SCOPED_TRACE(F::tag);
    check.template operator()<F>();
  };
  one.template operator()<Xor128>();
  one.template operator()<Mt>();
  one.template operator()<Sfmt>();
  one.template operator()<SfmtSse2>();
  one.template operator()<Rb5u>();
  one.template operator()<Rb5uSse4>();
  one.template operator()<Rb3w>();
  one.template operator()<Rb3wSse4>();
}
