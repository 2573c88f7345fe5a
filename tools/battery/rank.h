// Binary matrix rank over GF(2): the exact rank distribution of a random
// matrix and the eliminations the rank test runs. A matrix is filled from
// consecutive view words, a row of n bits from n / 32 consecutive words
// (first word in the low bits); column order does not change the rank.
#pragma once
#include <cstdint>
#include <vector>

namespace battery {

// P(rank = r) of a uniformly random rows x cols matrix over GF(2):
// 2^(r (rows + cols - r) - rows cols) prod_{i<r} (1 - 2^(i-rows)) (1 - 2^(i-cols)) / (1 - 2^(i-r)).
double rank_probability(int rows, int cols, int rank);

// P(deficiency = k) for k = 0 .. kmax, deficiency = min(rows, cols) - rank;
// computed from the full-rank probability by the ratio of successive terms,
// so every entry keeps its relative accuracy down to the underflow.
std::vector<double> deficiency_pmf(int rows, int cols, int kmax);

// The rank of a matrix of `n` rows of at most 32 or 64 bits; the rows are
// destroyed.
int rank_rows32(uint32_t* rows, int n);
int rank_rows64(uint64_t* rows, int n);

// The rank of a matrix of `n` rows of `words` uint64 each, row i at
// m + i * words; the matrix is destroyed.
int rank_wide(uint64_t* m, int n, int words);

}  // namespace battery
