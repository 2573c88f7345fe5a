/*
 * Portable Rb5u: the remix redraws inc, reorders mult by block words, mixes the table in and
 * rebuilds the jump tables with that inc.
 */
#include "generators/rb5u.h"

#include <utility>

void rb5u_permute_mult(Rb5uState& s) {
  // The start is block[0] & 3, so start 2 swaps positions 2, 5, ..., 125.
  for (uint32_t j = s.block[0] & 3; j < RB_WORDS; j += 3) {
    const uint32_t r = s.block[j] % RB_WORDS;
    std::swap(s.mult[j], s.mult[r]);
  }
}

void rb5u_remix(Rb5uState& s) {
  s.remix_countdown = RB_REMIX_PERIOD;
  s.inc = rb_sub_nonzero(s);
  rb5u_permute_mult(s);
  rb_mix_into_block(s, s.block[2], s.block[3]);
  rb_build_jumps(s, s.inc);
}

void rb5u_seed_permute(Rb5uState& s) {
  rb5u_permute_mult(s);
  rb_build_jumps(s, s.inc);
}

void rb5u_refill(Rb5uState& s) {
  rb_chain(s);
  rb5u_refill_tail(s);
}

void rb5u_seed(Rb5uState& s, uint32_t& s0, uint32_t& s1) {
  rb_seed<Rb5uDraw, rb5u_seed_permute>(s, s0, s1);
}
