// Rb3w, SSE4.1 build: only the chain differs from the portable build. Its
// jump tables follow mult, which changes at the seeding's shuffle and at the
// remix; inc is multiplied in at every refill.
#include "generators/rb3w.h"
#include "generators/rb_chain_sse4.h"

namespace {

// Every RB3W_JUMP_STRIDE-th vector from block[0..3], the others by one step.
constexpr int RB3W_JUMP_STRIDE = 2;

void shuffle_and_build_jumps(Rb3wState& s) {
  rb3w_shuffle_mult(s);
  rb_build_jumps(s, 1);
}

}  // namespace

RB_SSE4 void sse4::rb3w_refill(Rb3wState& s) {
  rb_chain_sse4_fresh_inc<RB3W_JUMP_STRIDE>(s);
  if (rb3w_refill_tail(s)) [[unlikely]]
    rb_build_jumps(s, 1);
}

void sse4::rb3w_seed(Rb3wState& s, uint32_t& s0, uint32_t& s1) {
  rb_seed<sse4::Rb3wDraw, shuffle_and_build_jumps>(s, s0, s1);
}
