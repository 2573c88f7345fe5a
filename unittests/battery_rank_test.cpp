#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/battery/linear_kernels.h"
#include "tools/battery/rank.h"
#include "tools/report/stats.h"
#include "unittests/battery_linear_streams.h"

namespace {

using namespace battery;

// Rank by plain elimination over bool rows, column by column.
int reference_rank(std::vector<std::vector<bool>> m) {
  const int rows = int(m.size());
  const int cols = rows ? int(m[0].size()) : 0;
  int rank = 0;
  for (int c = 0; c < cols; ++c) {
    int p = rank;
    while (p < rows && !m[p][c]) ++p;
    if (p == rows) continue;
    std::swap(m[p], m[rank]);
    for (int i = 0; i < rows; ++i)
      if (i != rank && m[i][c])
        for (int k = 0; k < cols; ++k) m[i][k] = m[i][k] != m[rank][k];
    ++rank;
  }
  return rank;
}

TEST(BatteryRank, HandMadeMatrices) {
  struct Case {
    const char* name;
    std::vector<uint64_t> rows;
    int rank;
  };
  const Case cases[] = {
      {"zero", std::vector<uint64_t>(64, 0), 0},
      {"identity 3", {1, 2, 4}, 3},
      {"equal rows", {0x5, 0x5, 0x5, 0x5}, 1},
      {"third is the sum of two", {0x3, 0x6, 0x5}, 2},
      {"top bit only", {uint64_t{1} << 63, uint64_t{1} << 63, 0}, 1},
      {"triangular", {0xf, 0x7, 0x3, 0x1}, 4},
      {"more rows than columns", {1, 2, 3, 1, 2, 3, 0, 1}, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> rows = c.rows;
    EXPECT_EQ(rank_rows64(rows.data(), int(rows.size())), c.rank) << c.name;
    rows = c.rows;
    EXPECT_EQ(rank_wide(rows.data(), int(rows.size()), 1), c.rank) << c.name;
    if (c.rows.size() <= 32 && c.name != std::string("top bit only")) {
      std::vector<uint32_t> rows32(c.rows.begin(), c.rows.end());
      EXPECT_EQ(rank_rows32(rows32.data(), int(rows32.size())), c.rank) << c.name;
    }
  }
  // 64 x 64 identity, and the identity with row 10 replaced by row 3 + row 7.
  std::vector<uint64_t> id(64);
  for (int i = 0; i < 64; ++i) id[i] = uint64_t{1} << i;
  std::vector<uint64_t> m = id;
  EXPECT_EQ(rank_rows64(m.data(), 64), 64);
  m = id;
  m[10] = id[3] ^ id[7];
  EXPECT_EQ(rank_rows64(m.data(), 64), 63);
}

// Matrices of known rank r: r independent rows (unit rows mixed by row
// additions), the other rows sums of those. 192 x 192 also against the
// reference elimination; 1100 x 1088 (17 words a row) for the strip path's
// tables over many strips, and ranks at and near full.
std::vector<uint64_t> known_rank_matrix(int rows, int words, int r, SplitMix64& g) {
  std::vector<uint64_t> m(size_t(rows) * words, 0);
  for (int i = 0; i < r; ++i) m[size_t(i) * words + size_t(i) / 64] = uint64_t{1} << (i % 64);
  for (int t = 0; t < 20 * r && r > 1; ++t) {  // invertible row additions
    const int a = int(g.next() % r), b = int(g.next() % r);
    if (a != b)
      for (int k = 0; k < words; ++k) m[size_t(a) * words + k] ^= m[size_t(b) * words + k];
  }
  for (int i = r; i < rows; ++i)  // dependent rows
    for (int j = 0; j < r; ++j)
      if (g.next() & 1)
        for (int k = 0; k < words; ++k) m[size_t(i) * words + k] ^= m[size_t(j) * words + k];
  // Rows shuffled, so that pivots are not found in order.
  for (int i = rows - 1; i > 0; --i) {
    const int j = int(g.next() % uint64_t(i + 1));
    for (int k = 0; k < words; ++k) std::swap(m[size_t(i) * words + k], m[size_t(j) * words + k]);
  }
  return m;
}

TEST(BatteryRank, WideEliminationMatchesReference) {
  SplitMix64 g{7};
  constexpr int N = 192, W = N / 64;
  for (int r : {0, 1, 7, 100, 191, 192}) {
    std::vector<uint64_t> m = known_rank_matrix(N, W, r, g);
    std::vector<std::vector<bool>> ref(N, std::vector<bool>(N));
    for (int i = 0; i < N; ++i)
      for (int c = 0; c < N; ++c) ref[i][c] = (m[size_t(i) * W + c / 64] >> (c % 64)) & 1;
    EXPECT_EQ(reference_rank(ref), r);
    EXPECT_EQ(rank_wide(m.data(), N, W), r) << "rank " << r;
  }
  for (int r : {9, 640, 1087, 1088}) {
    std::vector<uint64_t> m = known_rank_matrix(1100, 17, r, g);
    EXPECT_EQ(rank_wide(m.data(), 1100, 17), r) << "rank " << r;
  }
  // Random 64-column matrices: both eliminations agree with the reference.
  for (int t = 0; t < 200; ++t) {
    const int n = 1 + int(g.next() % 64);
    std::vector<uint64_t> rows(n);
    std::vector<std::vector<bool>> ref(n, std::vector<bool>(64));
    for (int i = 0; i < n; ++i) {
      rows[i] = g.next() & g.next();  // sparse, so ranks below full occur
      for (int c = 0; c < 64; ++c) ref[i][c] = (rows[i] >> c) & 1;
    }
    std::vector<uint64_t> copy = rows;
    const int expected = reference_rank(ref);
    std::vector<uint64_t> two_words(size_t(n) * 2, 0);  // the same rows in 128 columns
    for (int i = 0; i < n; ++i) two_words[size_t(i) * 2 + 1] = rows[i];
    EXPECT_EQ(rank_wide(two_words.data(), n, 2), expected);
    if (n <= 32) {  // the same matrix transposed has the same rank
      std::vector<uint32_t> t(64, 0);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 64; ++c) t[c] |= uint32_t((rows[i] >> c) & 1) << i;
      EXPECT_EQ(rank_rows32(t.data(), 64), expected);
    }
    EXPECT_EQ(rank_rows64(rows.data(), n), expected);
    EXPECT_EQ(rank_wide(copy.data(), n, 1), expected);
  }
}

// The rank distribution against a count over every matrix of a small shape.
TEST(BatteryRank, ProbabilitiesCountEveryMatrix) {
  struct Shape {
    int rows, cols;
  };
  for (const Shape s : {Shape{4, 4}, {3, 5}, {5, 3}, {2, 7}}) {
    const int bits = s.rows * s.cols;
    std::vector<double> count(8, 0);
    for (uint32_t v = 0; v < (uint32_t{1} << bits); ++v) {
      uint64_t rows[8];
      for (int i = 0; i < s.rows; ++i) rows[i] = (v >> (i * s.cols)) & ((1u << s.cols) - 1);
      ++count[rank_rows64(rows, s.rows)];
    }
    const int full = std::min(s.rows, s.cols);
    const std::vector<double> pmf = deficiency_pmf(s.rows, s.cols, full);
    for (int r = 0; r <= full; ++r) {
      const double expected = std::ldexp(count[r], -bits);
      EXPECT_NEAR(rank_probability(s.rows, s.cols, r), expected, 1e-14) << s.rows << "x" << s.cols;
      EXPECT_NEAR(pmf[full - r], expected, 1e-14) << s.rows << "x" << s.cols;
    }
  }
  // Square limits: P(full) of 32x32 = prod_{j=1..32} (1 - 2^-j).
  double prod = 1;
  for (int j = 1; j <= 32; ++j) prod *= 1 - std::ldexp(1.0, -j);
  EXPECT_NEAR(deficiency_pmf(32, 32, 0)[0], prod, 1e-15);
  const std::vector<double> big = deficiency_pmf(16384, 16384, 40);
  double sum = 0;
  for (double p : big) sum += p;
  EXPECT_NEAR(sum, 1.0, 1e-12);
  EXPECT_NEAR(big[1] / big[0], 2.0, 1e-9);
  EXPECT_GT(big[20], 0.0);
  EXPECT_LT(big[20], std::ldexp(1.0, -390));
}

// Rank classes of simulated 64x64 and 256x256 matrices agree with the
// reference (a fixed seed: the outcome is the same every run).
TEST(BatteryRank, SimulatedClassesFollowTheReference) {
  for (int n : {64, 256}) {
    SplitMix64 g{uint64_t(n)};
    const int matrices = n == 64 ? 40000 : 4000;
    const int words = n / 64;
    std::vector<uint64_t> m(size_t(n) * words);
    double counts[4] = {};
    for (int t = 0; t < matrices; ++t) {
      for (auto& x : m) x = g.next();
      ++counts[std::min(n - rank_wide(m.data(), n, words), 3)];
    }
    const std::vector<double> pmf = deficiency_pmf(n, n, n);
    const double p[4] = {pmf[0], pmf[1], pmf[2], 1 - pmf[0] - pmf[1] - pmf[2]};
    double chi2 = 0;
    for (int c = 0; c < 4; ++c) {
      const double e = matrices * p[c];
      chi2 += (counts[c] - e) * (counts[c] - e) / e;
    }
    EXPECT_GT(rngreport::chi2_sf(chi2, 3), 1e-4) << n;
  }
}

// Every result of the module on a good generator, over many seeds, is
// uniform (Kolmogorov-Smirnov per result name).
TEST(BatteryRank, PValuesUniformOnAGoodGenerator) {
  constexpr size_t WORDS = size_t{1} << 20;
  constexpr int SEEDS = 120;
  std::map<std::string, std::vector<double>> by_name;
  for (uint64_t seed = 1; seed <= SEEDS; ++seed) {
    const std::vector<uint32_t> stream =
        linear_fixture::make_stream(linear_fixture::Source::splitmix, WORDS, seed);
    // A key per seed: the randomizing uniform is independent of the data.
    ViewInfo info = find_view("all32");
    info.key ^= seed * 0x9e3779b97f4a7c15ull;
    TestList tests;
    add_rank_tests(info, tests);
    for (size_t at = 0; at < WORDS; at += 5000)
      tests[0]->consume(
          std::span<const uint32_t>(stream.data() + at, std::min<size_t>(5000, WORDS - at)));
    std::vector<Result> results;
    tests[0]->results(results);
    for (const Result& r : results) by_name[r.params].push_back(r.p);
  }
  ASSERT_EQ(by_name.count("32x32"), 1u);
  ASSERT_EQ(by_name.count("1024x1024"), 1u);
  for (const auto& [name, ps] : by_name) {
    EXPECT_EQ(ps.size(), size_t{SEEDS}) << name;
    EXPECT_GT(rngreport::ks_uniform(ps).p, 1e-3) << name;
  }
}

// The bits of an LFSR of 1279 bits (s_n = s_(n-861) ^ s_(n-1279), the
// primitive trinomial x^1279 + x^418 + 1), 32 to a word: a 1024x1024 matrix
// of them has full rank, a 1536x1536 one rank 1279. The first 1536x1536
// matrix (73,728 words) catches it, long before 4096x4096 would.
TEST(BatteryRank, ALinearStateBetweenTwoSizesIsCaughtByTheSmaller) {
  SplitMix64 g{3};
  std::vector<uint8_t> bits(size_t{1} << 22);
  for (size_t n = 0; n < bits.size(); ++n) bits[n] = n < 1279 ? uint8_t(g.next() & 1) : bits[n - 861] ^ bits[n - 1279];
  std::vector<uint32_t> words(bits.size() / 32, 0);
  for (size_t n = 0; n < bits.size(); ++n) words[n / 32] |= uint32_t(bits[n]) << (n % 32);
  TestList tests;
  add_rank_tests(find_view("all32"), tests);
  tests[0]->consume(words);
  std::vector<Result> results;
  tests[0]->results(results);
  std::map<std::string, Result> by_name;
  for (const Result& r : results) by_name[r.params] = r;
  ASSERT_EQ(by_name.count("1536x1536"), 1u);
  EXPECT_EQ(by_name["1536x1536"].statistic, 1536 - 1279);
  EXPECT_LT(by_name["1536x1536"].p, 1e-12);
  EXPECT_LE(by_name["1024x1024"].statistic, 4);  // two matrices, deficient by chance at most
}

}  // namespace

// The baseline and AVX2 builds of the word loops give the same answers (the
// battery uses the AVX2 build where the processor has it).
namespace {

TEST(BatteryLinearKernels, BaselineAndAvx2Agree) {
  if (!battery::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
  SplitMix64 g{5};
  for (int r : {0, 17, 300, 511, 512}) {
    std::vector<uint64_t> m = known_rank_matrix(520, 8, r, g), copy = m;
    std::vector<uint64_t*> rows(520), rows_copy(520);
    for (int i = 0; i < 520; ++i) rows[i] = m.data() + i * 8, rows_copy[i] = copy.data() + i * 8;
    std::vector<uint64_t> table(256 * 8);
    EXPECT_EQ(battery::linear_kernels::rank_by_strips(rows.data(), 520, 8, table.data()), r);
    EXPECT_EQ(battery::avx2::rank_by_strips(rows_copy.data(), 520, 8, table.data()), r);
  }
  // 32x32 and 64x64 in lanes: sparse random matrices of every rank class,
  // against the row elimination, in both builds.
  constexpr int L = battery::linear_kernels::RANK_LANES;
  for (int t = 0; t < 50; ++t) {
    std::vector<uint32_t> lanes32(32 * L);
    std::vector<uint64_t> lanes64(64 * L);
    int expected32[L], expected64[L];
    for (int l = 0; l < L; ++l) {
      const int sparse = (t + l) % 4;
      uint32_t rows32[32];
      uint64_t rows64[64];
      for (int r = 0; r < 64; ++r) {
        uint64_t x = g.next();
        for (int k = 0; k < sparse; ++k) x &= g.next();
        rows64[r] = lanes64[size_t(r) * L + l] = x;
        if (r < 32) rows32[r] = lanes32[size_t(r) * L + l] = uint32_t(x);
      }
      expected32[l] = rank_rows32(rows32, 32);
      expected64[l] = rank_rows64(rows64, 64);
    }
    int base[L], wide[L];
    battery::linear_kernels::rank_lanes(lanes32.data(), base);
    battery::avx2::rank32_lanes(lanes32.data(), wide);
    for (int l = 0; l < L; ++l) {
      EXPECT_EQ(base[l], expected32[l]);
      EXPECT_EQ(wide[l], expected32[l]);
    }
    battery::linear_kernels::rank_lanes(lanes64.data(), base);
    battery::avx2::rank64_lanes(lanes64.data(), wide);
    for (int l = 0; l < L; ++l) {
      EXPECT_EQ(base[l], expected64[l]);
      EXPECT_EQ(wide[l], expected64[l]);
    }
  }
  std::vector<uint64_t> a(101), b(101);
  for (int t = 0; t < 64; ++t) {
    for (auto& x : a) x = g.next();
    for (auto& x : b) x = g.next();
    const int n = 1 + t;
    const unsigned char* window = reinterpret_cast<const unsigned char*>(b.data()) + t % 8;
    EXPECT_EQ(battery::linear_kernels::discrepancy_bytes(a.data(), window, n),
              battery::avx2::discrepancy_bytes(a.data(), window, n));
    std::vector<uint64_t> c1 = a, c2 = a;
    battery::linear_kernels::add_shifted(c1.data(), b.data(), n, t);
    battery::avx2::add_shifted(c2.data(), b.data(), n, t);
    EXPECT_EQ(c1, c2);
  }
}

}  // namespace
