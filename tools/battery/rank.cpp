// The binary matrix rank test. Two kinds of sizes, both filled from
// consecutive view words:
// - small (32x32, 64x64, 256x256): one matrix from the start of every period
//   of view words (a fixed fraction of the view), the ranks counted in the
//   classes full, full-1, full-2, <= full-3 and compared with their exact
//   probabilities by a chi-square;
// - large (1024x1024 up to 20480x20480, with 1536 and 6144 between the powers
//   of four): one matrix per doubling of the view, matrix j from words
//   [(2^j - 1) W, 2^j W) with W the words of a matrix; the summed rank
//   deficiency against its exact distribution, one-sided.
// A GF(2)-linear generator whose state has fewer bits than a row gives rows
// in a space of that dimension, so its rank is at most the state size.
#include "tools/battery/rank.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/battery/linear_kernels.h"
#include "tools/battery/tests.h"
#include "tools/report/stats.h"

namespace battery {

double rank_probability(int rows, int cols, int rank) {
  if (rank < 0 || rank > std::min(rows, cols)) return 0;
  double log2p = double(rank) * (rows + cols - rank) - double(rows) * cols;
  for (int i = 0; i < rank; ++i) {
    log2p += (std::log1p(-std::ldexp(1.0, i - rows)) + std::log1p(-std::ldexp(1.0, i - cols)) -
              std::log1p(-std::ldexp(1.0, i - rank))) /
             std::log(2.0);
  }
  return std::exp2(log2p);
}

std::vector<double> deficiency_pmf(int rows, int cols, int kmax) {
  const int full = std::min(rows, cols);
  kmax = std::min(kmax, full);
  std::vector<double> pmf(kmax + 1);
  // ln P(full) = sum_{i<full} ln(1 - 2^(i - max(rows, cols))).
  double lp = 0;
  for (int i = 0; i < full; ++i) lp += std::log1p(-std::ldexp(1.0, i - std::max(rows, cols)));
  pmf[0] = std::exp(lp);
  // P(r) / P(r - 1) = 2^(rows + cols - 2r + 1) (1 - 2^(r-1-rows)) (1 - 2^(r-1-cols)) / (1 - 2^-r).
  for (int k = 1; k <= kmax; ++k) {
    const int r = full - k + 1;
    lp -= (rows + cols - 2 * r + 1) * std::log(2.0) + std::log1p(-std::ldexp(1.0, r - 1 - rows)) +
          std::log1p(-std::ldexp(1.0, r - 1 - cols)) - std::log1p(-std::ldexp(1.0, -r));
    pmf[k] = std::exp(lp);
  }
  return pmf;
}

namespace {

// Rows of one machine word: the narrower the word, the more rows a vector
// register updates at once.
template <class Row>
int rank_rows(Row* rows, int n) {
  constexpr int COLS = 8 * sizeof(Row);
  int rank = 0;
  for (int c = 0; c < COLS && rank < n; ++c) {
    int p = rank;
    while (p < n && !((rows[p] >> c) & 1)) ++p;
    if (p == n) continue;
    std::swap(rows[p], rows[rank]);
    const Row pivot = rows[rank];
    // Rows between rank and p lack bit c; branch-free below so it vectorizes.
    for (int i = p + 1; i < n; ++i) rows[i] ^= pivot & Row(0 - ((rows[i] >> c) & 1));
    ++rank;
  }
  return rank;
}

}  // namespace

int rank_rows32(uint32_t* rows, int n) { return rank_rows(rows, n); }
int rank_rows64(uint64_t* rows, int n) { return rank_rows(rows, n); }

namespace {

// Column by column, for narrow rows.
int rank_by_columns(uint64_t** row, int n, int words) {
  int rank = 0;
  for (int c = 0; c < 64 * words && rank < n; ++c) {
    const int w = c >> 6;
    const uint64_t bit = uint64_t{1} << (c & 63);
    int p = rank;
    while (p < n && !(row[p][w] & bit)) ++p;
    if (p == n) continue;
    std::swap(row[p], row[rank]);
    const uint64_t* pivot = row[rank];
    // Only the columns from c on are left to eliminate; without a branch:
    // a mispredicted one costs more than the few words it saves.
    for (int i = p + 1; i < n; ++i) {
      uint64_t* r = row[i];
      const uint64_t mask = 0 - ((r[w] >> (c & 63)) & 1);
      for (int k = w; k < words; ++k) r[k] ^= pivot[k] & mask;
    }
    ++rank;
  }
  return rank;
}

}  // namespace

int rank_wide(uint64_t* m, int n, int words) {
  std::vector<uint64_t*> row(n);
  for (int i = 0; i < n; ++i) row[i] = m + size_t(i) * words;
  if (words < 2) return rank_by_columns(row.data(), n, words);
  std::vector<uint64_t> table(size_t(256) * words);
  return cpu_has_avx2() ? avx2::rank_by_strips(row.data(), n, words, table.data())
                        : linear_kernels::rank_by_strips(row.data(), n, words, table.data());
}

namespace {

// Small sizes: a matrix from the first words of every period of the view.
struct SmallSize {
  int bits;         // rows and columns
  uint64_t period;  // view words per matrix taken
};
constexpr SmallSize SMALL_SIZES[] = {{32, 32 * 16}, {64, 128 * 64}, {256, 2048 * 128}};

// Large sizes, each from the length (in source words) at which one matrix
// per doubling costs a small share of the time budget. From 1536 up on the
// whole words only: a linear state is as small in every view, and in a bit
// view, whose rows are runs of one field, the linear complexity test sees
// the same states up to about 2^15 bits at 2^20 words. 20480 > 19937 bits;
// 1536 and 6144 catch a state just above 1024 or 4096 bits at the length of
// the smaller size rather than the larger.
struct LargeSize {
  int bits;
  uint64_t from_source_words;
  bool whole_words_only;
};
constexpr LargeSize LARGE_SIZES[] = {{1024, 0, false},
                                     {1536, 0, true},
                                     {4096, uint64_t{1} << 27, true},
                                     {6144, uint64_t{1} << 28, true},
                                     {16384, uint64_t{1} << 34, false},
                                     {20480, uint64_t{1} << 35, true}};

// Report a small size only when every class holds this many expected
// matrices: the chi-square tail is then close to the multinomial one (at
// p = 1e-12 within 15% for a rare class that counts too many; with 100
// expected the chi-square would put that tail 3 times too low).
constexpr double MIN_EXPECTED = 200;
// Deficiencies beyond this have probability below 2^-1000 for one matrix.
constexpr int MAX_DEFICIENCY = 40;

class RankTest final : public Test {
 public:
  explicit RankTest(const ViewInfo& view) : view_(view) {
    for (int s = 0; s < SMALL; ++s) {
      const int n = SMALL_SIZES[s].bits;
      const std::vector<double> pmf = deficiency_pmf(n, n, n);
      double tail = 0;
      for (int k = n; k >= 3; --k) tail += pmf[k];
      small_[s].class_p[0] = pmf[0];
      small_[s].class_p[1] = pmf[1];
      small_[s].class_p[2] = pmf[2];
      small_[s].class_p[3] = tail;
      small_[s].matrix.resize(size_t(n) * n / 64);
      if (n == 32) small_[s].batch32.resize(size_t(32) * LANES);
      if (n == 64 && avx2_) small_[s].batch64.resize(size_t(64) * LANES);
    }
    for (int l = 0; l < LARGE; ++l) {
      large_[l].active = !LARGE_SIZES[l].whole_words_only || view.whole_words();
      large_[l].pmf = deficiency_pmf(LARGE_SIZES[l].bits, LARGE_SIZES[l].bits, MAX_DEFICIENCY);
    }
  }

  void consume(std::span<const uint32_t> words) override {
    const uint64_t begin = pos_;
    const uint64_t end = pos_ + words.size();
    for (int s = 0; s < SMALL; ++s) consume_small(s, words.data(), begin, end);
    for (int l = 0; l < LARGE; ++l) consume_large(l, words.data(), begin, end);
    pos_ = end;
  }

  void results(std::vector<Result>& out) const override {
    for (int s = 0; s < SMALL; ++s) small_result(s, out);
    for (int l = 0; l < LARGE; ++l) large_result(l, out);
  }

 private:
  static constexpr int SMALL = sizeof SMALL_SIZES / sizeof SMALL_SIZES[0];
  static constexpr int LARGE = sizeof LARGE_SIZES / sizeof LARGE_SIZES[0];

  struct SmallState {
    double class_p[4] = {};
    uint64_t counts[4] = {};
    uint64_t next = 0;  // view position of the next matrix's first word
    size_t filled = 0;
    std::vector<uint64_t> matrix;  // the view words in pairs, first word low
    // 32x32 and 64x64: matrices waiting for a full batch
    std::vector<uint32_t> batch32;
    std::vector<uint64_t> batch64;
    int batched = 0;
  };
  static constexpr int LANES = linear_kernels::RANK_LANES;
  struct LargeState {
    bool active = true;
    std::vector<double> pmf;
    int segment = 0;  // the next matrix: words [(2^j - 1) W, 2^j W)
    size_t filled = 0;
    std::vector<uint64_t> matrix;
    std::vector<int> deficiencies;
  };

  uint64_t source_words(uint64_t view_words) const {
    return view_.stream_words(view_words);
  }

  // Copies the block's part of the view words [first, first + size) into
  // dst, in pairs (first word low), from `filled` on; true when complete.
  static bool collect(uint64_t* dst, size_t size, uint64_t first, size_t& filled,
                      const uint32_t* block, uint64_t begin, uint64_t end) {
    const uint64_t from = std::max(first + filled, begin);
    const uint64_t to = std::min(first + size, end);
    if (from >= to) return filled == size;
    std::memcpy(reinterpret_cast<unsigned char*>(dst) + (from - first) * sizeof(uint32_t),
                block + (from - begin), (to - from) * sizeof(uint32_t));
    filled = to - first;
    return filled == size;
  }

  void consume_small(int s, const uint32_t* block, uint64_t begin, uint64_t end) {
    SmallState& st = small_[s];
    const int n = SMALL_SIZES[s].bits;
    const size_t size = size_t(n) * n / 32;
    while (st.next < end) {
      if (!collect(st.matrix.data(), size, st.next, st.filled, block, begin, end)) return;
      // Batched where lanes pay: the ranks of a full batch at once, lane by
      // lane; 64x64 only with AVX2 (two 64-bit lanes a vector are slower
      // than the rows' elimination).
      if (n == 32 || (n == 64 && avx2_)) {
        if (n == 32)
          for (int r = 0; r < 32; ++r)
            st.batch32[size_t(r) * LANES + size_t(st.batched)] = uint32_t(st.matrix[r / 2] >> (32 * (r % 2)));
        else
          for (int r = 0; r < 64; ++r) st.batch64[size_t(r) * LANES + size_t(st.batched)] = st.matrix[size_t(r)];
        st.next += SMALL_SIZES[s].period;
        st.filled = 0;
        if (++st.batched < LANES) continue;
        int ranks[LANES];
        if (n == 64)
          avx2::rank64_lanes(st.batch64.data(), ranks);
        else if (avx2_)
          avx2::rank32_lanes(st.batch32.data(), ranks);
        else
          linear_kernels::rank_lanes(st.batch32.data(), ranks);
        for (int l = 0; l < LANES; ++l) ++st.counts[std::min(n - ranks[l], 3)];
        st.batched = 0;
        continue;
      }
      const int rank = n == 64 ? rank_rows64(st.matrix.data(), n) : rank_wide(st.matrix.data(), n, n / 64);
      ++st.counts[std::min(n - rank, 3)];
      st.next += SMALL_SIZES[s].period;
      st.filled = 0;
    }
  }

  void consume_large(int l, const uint32_t* block, uint64_t begin, uint64_t end) {
    LargeState& st = large_[l];
    const int n = LARGE_SIZES[l].bits;
    const uint64_t size = uint64_t(n) * n / 32;
    while (st.active) {
      const uint64_t first = ((uint64_t{1} << st.segment) - 1) * size;
      const uint64_t last = first + size;
      if (first >= end) return;
      if (source_words(last) < LARGE_SIZES[l].from_source_words) {
        ++st.segment;  // too early to afford this size: skip the matrix
        continue;
      }
      if (st.matrix.empty()) st.matrix.resize(size / 2);
      if (!collect(st.matrix.data(), size, first, st.filled, block, begin, end)) return;
      st.deficiencies.push_back(n - rank_wide(st.matrix.data(), n, n / 64));
      std::vector<uint64_t>().swap(st.matrix);
      st.filled = 0;
      ++st.segment;
    }
  }

  void small_result(int s, std::vector<Result>& out) const {
    const SmallState& st = small_[s];
    uint64_t counts[4] = {st.counts[0], st.counts[1], st.counts[2], st.counts[3]};
    for (int l = 0; l < st.batched; ++l) {  // complete matrices of an unfinished batch
      int deficiency;
      if (SMALL_SIZES[s].bits == 32) {
        uint32_t rows[32];
        for (int r = 0; r < 32; ++r) rows[r] = st.batch32[size_t(r) * LANES + size_t(l)];
        deficiency = 32 - rank_rows32(rows, 32);
      } else {
        uint64_t rows[64];
        for (int r = 0; r < 64; ++r) rows[r] = st.batch64[size_t(r) * LANES + size_t(l)];
        deficiency = 64 - rank_rows64(rows, 64);
      }
      ++counts[std::min(deficiency, 3)];
    }
    const uint64_t total = counts[0] + counts[1] + counts[2] + counts[3];
    // Four classes when the smallest is large enough, else the last two merged.
    int classes = 4;
    if (total * st.class_p[3] < MIN_EXPECTED) classes = 3;
    if (total * (st.class_p[2] + st.class_p[3]) < MIN_EXPECTED) return;
    double chi2 = 0;
    for (int c = 0; c < classes; ++c) {
      double observed = double(counts[c]);
      double p = st.class_p[c];
      if (c == classes - 1)
        for (int k = c + 1; k < 4; ++k) observed += double(counts[k]), p += st.class_p[k];
      const double expected = double(total) * p;
      chi2 += (observed - expected) * (observed - expected) / expected;
    }
    char params[32];
    std::snprintf(params, sizeof params, "%dx%d", SMALL_SIZES[s].bits, SMALL_SIZES[s].bits);
    out.push_back({"rank", params, chi2, rngreport::chi2_sf(chi2, classes - 1)});
  }

  void large_result(int l, std::vector<Result>& out) const {
    const LargeState& st = large_[l];
    if (st.deficiencies.empty()) return;
    // The distribution of the summed deficiency of the matrices so far.
    std::vector<double> sum = {1.0};
    for (size_t j = 0; j < st.deficiencies.size(); ++j) {
      std::vector<double> next(sum.size() + st.pmf.size() - 1, 0.0);
      for (size_t a = 0; a < sum.size(); ++a)
        for (size_t b = 0; b < st.pmf.size(); ++b) next[a + b] += sum[a] * st.pmf[b];
      sum.swap(next);
    }
    int observed = 0;
    for (int d : st.deficiencies) observed += d;
    // A deficiency only shows a defect: P(D > d) + u P(D = d), summed from
    // the small end of the tail so tiny values keep their accuracy.
    double above = 0;
    for (size_t t = sum.size(); t-- > size_t(observed) + 1;) above += sum[t];
    const double at = size_t(observed) < sum.size() ? sum[observed] : 0.0;
    char params[32];
    std::snprintf(params, sizeof params, "%dx%d", LARGE_SIZES[l].bits, LARGE_SIZES[l].bits);
    const double u = result_uniform(view_, "rank", params, source_words(pos_));
    out.push_back({"rank", params, double(observed), above + u * at});
  }

  ViewInfo view_;
  bool avx2_ = cpu_has_avx2();
  uint64_t pos_ = 0;
  SmallState small_[SMALL];
  LargeState large_[LARGE];
};

}  // namespace

void add_rank_tests(const ViewInfo& view, TestList& tests) {
  tests.push_back(std::make_unique<RankTest>(view));
}

}  // namespace battery
