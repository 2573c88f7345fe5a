// Every build's refill against a plain word-by-word reference, refill after
// refill: the Rb families' portable and SSE4.1 refills (whose SSE4.1 chain
// runs from jump tables that must follow every change of mult and inc), and
// MT19937's SSE2 regeneration against the scalar one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "generators/mt19937.h"
#include "generators/rb3w.h"
#include "generators/rb5u.h"
#include "unittests/rb_fixtures.h"

namespace {

// The chain as written: position i from position i - 4, in the order
// 4..126, then the wrap to 0..3.
void reference_chain(RbState& s) {
  for (int i = 4; i < RB_WORDS; ++i) s.block[i] = s.block[i - 4] * s.mult[i - 4] + s.inc;
  for (int j = 0; j < 4; ++j) s.block[j] = s.block[123 + j] * s.mult[123 + j] + s.inc;
}

// What follows the chain: the family's addend, inc, countdown and remix.
void reference_tail(Rb5uState& s) { rb5u_refill_tail(s); }
void reference_tail(Rb3wState& s) { rb3w_refill_tail(s); }

bool same_state(const RbState& a, const RbState& b) {
  return std::equal(a.block, a.block + RB_WORDS, b.block) &&
         std::equal(std::begin(a.mult), std::end(a.mult), b.mult) &&
         std::equal(std::begin(a.mix), std::end(a.mix), b.mix) && a.pos == b.pos &&
         a.addend == b.addend && a.inc == b.inc && a.remix_countdown == b.remix_countdown &&
         a.sub.x == b.sub.x && a.sub.y == b.sub.y && a.sub.z == b.sub.z && a.sub.w == b.sub.w;
}

constexpr int REFILLS = 5000;
// Refills 100, 200 and 300 remix with the countdown set to 1, then 2429 and
// 4558 as the countdown runs out: five remixes, some close together.
constexpr int FORCED_REMIXES[] = {100, 200, 300};
constexpr int REMIXES = 5;

// Seeded alike, the build's state and the reference's go through 5000
// refills and five remixes. After each refill the states agree, and in the SSE4.1 build slot 127
// holds position 0's chain value, the reference's block[0] before a remix.
template <class F>
void expect_refills_match_reference(bool vector_build) {
  std::mt19937 seed_words(0x5eed + (vector_build ? 1 : 0));
  for (int seeding = 0; seeding < 4; ++seeding) {
    uint32_t s0 = static_cast<uint32_t>(seed_words()) | 1u;
    uint32_t s1 = static_cast<uint32_t>(seed_words()) | 1u;
    SCOPED_TRACE(::testing::Message() << std::hex << "seeds " << s0 << "," << s1);
    auto build = seeded<F>(s0, s1);
    auto reference = std::make_unique<typename F::State>(*build);
    int remixes = 0;
    for (int refill = 1; refill <= REFILLS; ++refill) {
      if (std::ranges::count(FORCED_REMIXES, refill) != 0)
        build->remix_countdown = reference->remix_countdown = 1;
      const bool remixing = reference->remix_countdown == 1;
      remixes += remixing;
      build->pos = reference->pos = RB_LAST_POS;
      F::Draw::refill(*build);
      reference_chain(*reference);
      const uint32_t position0 = reference->block[0];
      reference_tail(*reference);
      ASSERT_TRUE(same_state(*build, *reference)) << "refill " << refill;
      if (vector_build) {
        ASSERT_EQ(build->block[RB_WORDS], position0) << "refill " << refill;
      }
    }
    EXPECT_EQ(remixes, REMIXES);
  }
}

TEST(RefillReference, Rb5uPortable) { expect_refills_match_reference<Rb5u>(false); }
TEST(RefillReference, Rb3wPortable) { expect_refills_match_reference<Rb3w>(false); }

TEST(RefillReference, Rb5uSse4) {
  if (!processor_can_run<Rb5uSse4>()) GTEST_SKIP() << "this processor lacks SSE4.1";
  expect_refills_match_reference<Rb5uSse4>(true);
}
TEST(RefillReference, Rb3wSse4) {
  if (!processor_can_run<Rb3wSse4>()) GTEST_SKIP() << "this processor lacks SSE4.1";
  expect_refills_match_reference<Rb3wSse4>(true);
}

// 100 regenerations in a row from random key arrays of several lengths: both
// SSE2 regenerations give the scalar words, and the draw's also gives them
// tempered, word by word, in `tempered`.
TEST(RefillReference, MtSse2RegenerationGivesTheScalarWords) {
  std::mt19937 key_words(0x5eed);
  for (int length : {1, 4, 700}) {
    SCOPED_TRACE(::testing::Message() << "key length " << length);
    std::vector<uint32_t> key(length);
    for (uint32_t& k : key) k = static_cast<uint32_t>(key_words());
    auto scalar = std::make_unique<MtState>();
    mt_seed_array(*scalar, key.data(), length);
    auto vector = std::make_unique<MtState>(*scalar);
    auto tempering = std::make_unique<MtState>(*scalar);
    for (int regeneration = 1; regeneration <= 100; ++regeneration) {
      mt_regenerate(*scalar);
      mt_regenerate_sse2(*vector);
      mt_regenerate_tempered_sse2(*tempering);
      ASSERT_TRUE(std::equal(std::begin(scalar->words), std::end(scalar->words), vector->words))
          << "regeneration " << regeneration;
      ASSERT_TRUE(std::equal(std::begin(scalar->words), std::end(scalar->words), tempering->words))
          << "regeneration " << regeneration;
      for (int i = 0; i < MT_N; ++i)
        ASSERT_EQ(tempering->tempered[i], mt_temper(scalar->words[i]))
            << "regeneration " << regeneration << ", word " << i;
    }
  }
}

}  // namespace
