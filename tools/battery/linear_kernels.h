// The word loops of the rank and linear complexity tests, written once and
// compiled twice: for the x86-64 baseline (rank.cpp, lincomp.cpp) and with
// AVX2 (linear_avx2.cpp), chosen at run time by cpu_has_avx2().
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace battery {

bool cpu_has_avx2();

namespace linear_kernels {

// Berlekamp-Massey: the AND of n words of c with the sequence's window,
// XORed together. The window's words are unaligned loads from byte s on (of
// a copy of the sequence shifted down by the window's first bit mod 8).
[[gnu::always_inline]] inline uint64_t discrepancy_bytes(const uint64_t* __restrict c,
                                                         const unsigned char* __restrict s, int64_t n) {
  uint64_t acc = 0;
  for (int64_t j = 0; j < n; ++j) {
    uint64_t w;
    std::memcpy(&w, s + 8 * j, sizeof w);
    acc ^= c[j] & w;
  }
  return acc;
}

// c ^= the words from b on, each shifted down r bits.
[[gnu::always_inline]] inline void add_shifted(uint64_t* __restrict c, const uint64_t* __restrict b,
                                               int64_t n, int r) {
  if (r == 0) {
    for (int64_t j = 0; j < n; ++j) c[j] ^= b[j];
  } else {
    for (int64_t j = 0; j < n; ++j) c[j] ^= (b[j] >> r) | (b[j + 1] << (64 - r));
  }
}

// Eight columns at a time (the method of the four Russians): among the rows
// left, pick rows whose 8-bit strips are independent until they span every
// strip; tabulate the 2^k sums of those k rows by their strip; clear the
// strip of every other row with one table row. Row operations keep the rank,
// and the k picked rows stay independent of the rest, so the rank grows by
// k and the next eight columns follow.
[[gnu::always_inline]] inline int rank_by_strips(uint64_t** row, int n, int words,
                                                 uint64_t* table) {
  constexpr int K = 8;
  int rank = 0;
  for (int c = 0; c < 64 * words && rank < n; c += K) {
    const int w = c >> 6, shift = c & 63, len = words - w;
    uint8_t basis[K] = {};  // strips by leading bit, for the independence test
    uint8_t strip_of[K];
    int k = 0;
    for (int i = rank; i < n && k < K; ++i) {
      const uint8_t strip = uint8_t(row[i][w] >> shift);
      uint8_t x = strip;
      for (int b = K - 1; b >= 0 && x; --b)
        if ((x >> b) & 1) {
          if (!basis[b]) {
            basis[b] = x;
            break;
          }
          x ^= basis[b];
        }
      if (!x) continue;
      strip_of[k] = strip;
      std::swap(row[i], row[rank + k]);  // rows below i are untouched
      ++k;
    }
    if (k == 0) continue;
    // table[e] = sum of picked rows j with bit j of e; index[strip] = e.
    uint8_t index[1 << K];
    uint8_t key[1 << K];
    key[0] = 0;
    index[0] = 0;
    std::fill(table, table + len, uint64_t{0});
    for (int j = 0; j < k; ++j) {
      const uint64_t* pivot = row[rank + j] + w;
      for (int e = 0; e < (1 << j); ++e) {
        const int f = e | (1 << j);
        uint64_t* dst = table + size_t(f) * len;
        const uint64_t* src = table + size_t(e) * len;
        for (int t = 0; t < len; ++t) dst[t] = src[t] ^ pivot[t];
        key[f] = uint8_t(key[e] ^ strip_of[j]);
        index[key[f]] = uint8_t(f);
      }
    }
    for (int i = rank + k; i < n; ++i) {
      uint64_t* r = row[i] + w;
      const uint64_t* t = table + size_t(index[uint8_t(r[0] >> shift)]) * len;
      for (int q = 0; q < len; ++q) r[q] ^= t[q];
    }
    rank += k;
  }
  return rank;
}

// Ranks of RANK_LANES square matrices of rows of one machine word (32 or 64
// bits) at once, one matrix a lane: row r of matrix l at
// rows[r * RANK_LANES + l]. Each row is reduced against a basis indexed by
// leading bit without a branch, so random matrices cost no mispredictions,
// and the lanes fill vector registers: four or eight of AVX2, whose chains
// of dependent steps then overlap (with two the loop waited on them, a third
// longer). Written lane by lane, the loop was vectorized badly, partly one
// lane at a time; as vector values (an AVX2 register, two SSE2 ones) it is
// not.
inline constexpr int RANK_LANES = 32;
template <class Row> struct RankVector;
template <> struct RankVector<uint32_t> { using type = uint32_t __attribute__((vector_size(32))); };
template <> struct RankVector<uint64_t> { using type = uint64_t __attribute__((vector_size(32))); };
template <class Row>
[[gnu::always_inline]] inline void rank_lanes(const Row* rows, int* ranks) {
  constexpr int BITS = 8 * sizeof(Row);
  constexpr int PER_VECTOR = 32 / int(sizeof(Row));
  constexpr int V = RANK_LANES / PER_VECTOR;
  using Lanes = typename RankVector<Row>::type;
  // basis[b]: the basis row whose leading bit is b, shifted up to the top
  // bit as the row being reduced is when it meets it: the top bit is then
  // set exactly when the row is there.
  Lanes basis[BITS][V] = {};
  for (int r = 0; r < BITS; ++r) {
    Lanes x[V];
    std::memcpy(x, rows + r * RANK_LANES, sizeof x);
    for (int b = BITS - 1; b >= 0; --b) {
      for (int v = 0; v < V; ++v) {
        // All ones where the top bit is set (AVX2 has no 64-bit arithmetic shift).
        const Lanes bit = Lanes{} - (x[v] >> (BITS - 1));
        const Lanes taken = Lanes{} - (basis[b][v] >> (BITS - 1));
        basis[b][v] |= x[v] & bit & ~taken;  // a new leading bit: x joins the basis
        x[v] ^= basis[b][v] & bit;           // and clears itself, or loses bit b
        x[v] <<= 1;
      }
    }
  }
  for (int l = 0; l < RANK_LANES; ++l) {
    int rank = 0;
    for (int b = 0; b < BITS; ++b) rank += basis[b][l / PER_VECTOR][l % PER_VECTOR] != 0;
    ranks[l] = rank;
  }
}

}  // namespace linear_kernels

namespace avx2 {
uint64_t discrepancy_bytes(const uint64_t* c, const unsigned char* s, int64_t n);
void add_shifted(uint64_t* c, const uint64_t* b, int64_t n, int r);
// `table` holds 256 * words words.
int rank_by_strips(uint64_t** row, int n, int words, uint64_t* table);
void rank32_lanes(const uint32_t* rows, int* ranks);
void rank64_lanes(const uint64_t* rows, int* ranks);
}  // namespace avx2

}  // namespace battery
