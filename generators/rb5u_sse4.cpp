// Rb5u, SSE4.1 build: only the chain differs from the portable build. Its
// jump tables follow mult and inc, which change at the seeding's permutation
// and at the remix.
#include "generators/rb5u.h"
#include "generators/rb_chain_sse4.h"

namespace {

void permute_and_build_jumps(Rb5uState& s) {
  rb5u_permute_mult(s);
  rb_build_jumps(s, s.inc);
}

}  // namespace

RB_SSE4 void sse4::rb5u_refill(Rb5uState& s) {
  rb_chain_sse4_fixed_inc(s);
  if (rb5u_refill_tail(s)) [[unlikely]]
    rb_build_jumps(s, s.inc);
}

void sse4::rb5u_seed(Rb5uState& s, uint32_t& s0, uint32_t& s1) {
  rb_seed<sse4::Rb5uDraw, permute_and_build_jumps>(s, s0, s1);
}
