// Rb3w, SSE4.1 build: only the chain differs from the portable build.
#include "generators/rb3w.h"
#include "generators/rb_chain_sse4.h"

namespace {

// Every RB3W_JUMP_STRIDE-th vector from block[0..3], the others by one step:
// 2 was the fastest of 1, 2, 3 and 4.
constexpr int RB3W_JUMP_STRIDE = 2;

}  // namespace

RB_SSE4 void sse4::rb3w_refill(Rb3wState& s) {
  rb_chain_sse4_fresh_inc<RB3W_JUMP_STRIDE>(s);
  rb3w_refill_tail(s);
}

void sse4::rb3w_seed(Rb3wState& s, uint32_t& s0, uint32_t& s1) {
  rb_seed<sse4::Rb3wDraw, rb3w_seed_permute>(s, s0, s1);
}
