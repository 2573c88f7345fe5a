#include "generators/rb_common.h"

#include <cstring>

// Lane L holds the positions p with p mod 4 = L; the four lanes are four
// independent chains, each word kept in a register from one step to the
// next. Unrolled: no loop control between the 127 multiply-adds. The wrap
// takes its words from the registers too: read back from memory right after
// being stored (as four words at once, were the compiler to pair them), they
// would wait for the stores.
void rb_chain(RbState& s) {
  const uint32_t inc = s.inc;
  uint32_t lane0 = s.block[0];
  uint32_t lane1 = s.block[1];
  uint32_t lane2 = s.block[2];
  uint32_t lane3 = s.block[3];
#pragma GCC unroll 32
  for (int p = 4; p < 124; p += 4) {  // positions 4..123
    lane0 = lane0 * s.mult[p - 4] + inc;
    lane1 = lane1 * s.mult[p - 3] + inc;
    lane2 = lane2 * s.mult[p - 2] + inc;
    lane3 = lane3 * s.mult[p - 1] + inc;
    s.block[p] = lane0;
    s.block[p + 1] = lane1;
    s.block[p + 2] = lane2;
    s.block[p + 3] = lane3;
  }
  s.block[124] = lane0 = lane0 * s.mult[120] + inc;
  s.block[125] = lane1 = lane1 * s.mult[121] + inc;
  s.block[126] = lane2 = lane2 * s.mult[122] + inc;
  s.block[0] = lane3 * s.mult[123] + inc;
  s.block[1] = lane0 * s.mult[124] + inc;
  s.block[2] = lane1 * s.mult[125] + inc;
  s.block[3] = lane2 * s.mult[126] + inc;
}

// Walks each lane's chain once, composing its affine steps: after position p
// the word is block[L] * prod + add. Position 127 (lane 3, row 30) is the
// scratch slot; row 31 lane 3 repeats it, as the wrap gives it to block[0].
void rb_build_jumps(RbState& s, uint32_t inc_factor) {
  for (int lane = 0; lane < 4; ++lane) {
    uint32_t prod = 1;
    uint32_t add = 0;
    for (int row = 0; row < RB_JUMP_ROWS; ++row) {
      const int p = 4 * row + lane;  // the step from position p to p + 4
      if (p < RB_WORDS) {
        prod *= s.mult[p];
        add = add * s.mult[p] + inc_factor;
      }
      // Row 31 lane L becomes block[(L + 1) mod 4]: stored rotated by one.
      const int to = row < RB_JUMP_ROWS - 1 ? lane : (lane + 1) & 3;
      s.jump_prod[row][to] = prod;
      s.jump_add[row][to] = add;
    }
  }
}

void rb_load_mult(RbState& s) { std::memcpy(s.mult, RB_MULT_CONSTANTS, sizeof s.mult); }

void rb_mix_into_block(RbState& s, uint32_t xor_word, uint32_t base) {
  for (int k = 0; k < RB_WORDS; ++k) {
    const uint32_t t = (base + static_cast<uint32_t>(k)) & (RB_MIX_WORDS - 1);
    s.mix[t] ^= xor_word;
    s.block[k] += s.mix[t];
  }
}

void rb_seed_fill(RbState& s, uint32_t& s0, uint32_t& s1) {
  rb_load_mult(s);
  s.pos = 0;
  s.remix_countdown = 1;
  rb_replace_zero_words(s, s0, s1);
  const uint32_t k0 = rb_key0(s0);
  const uint32_t k1 = rb_key1(s1);

  rb_sub_seed(s, k0, k1);
  for (int i = 0; i < RB_WORDS; ++i) s.block[i] = rb_sub_step(s);
  rb_sub_seed(s, k0, rb_sub_step(s));
  for (uint32_t& m : s.mix) m = rb_sub_step(s);
  s.inc = rb_sub_nonzero(s);
  do {
    const uint32_t r1 = rb_sub_step(s);
    const uint32_t r2 = rb_sub_step(s);
    s.addend = r1 + r2;
  } while (s.addend == 0);
  rb_sub_seed(s, k1, rb_sub_step(s));
}
