// The Hamming-weight dependency test on the whole words: the bytes of the
// stream and its words (of 16, 32 or 64 bits), each unit's weight given the
// weight classes of the units before it. On a packed bit view a byte's
// weight would count one bit of eight different words, which is the business
// of tests of bit counts, so the test reads the whole words only.
#include "tools/battery/hwd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/battery/linear_kernels.h"
#include "tools/battery/tests.h"
#include "tools/report/grade.h"
#include "tools/report/stats.h"

namespace battery {

static_assert(hwd_delta(8) == 0, "byte_cells classes bytes by weight 4 alone");
static_assert(tuple_cells(3, HWD_BYTE_CONTEXT) * 9 <= 65536 &&
                  tuple_cells(3, HWD_WORD_CONTEXT) * 65 <= 65536,
              "cells are 16-bit");

std::vector<double> hwd_weight_law(int unit_bits) {
  std::vector<double> p(size_t(unit_bits) + 1);
  p[0] = std::ldexp(1.0, -unit_bits);
  for (int h = 0; h < unit_bits; ++h) p[size_t(h) + 1] = p[size_t(h)] * double(unit_bits - h) / double(h + 1);
  return p;
}

HwdUnit hwd_unit(int unit_bits, int context) {
  HwdUnit u;
  u.bits = unit_bits;
  u.context = context;
  u.delta = hwd_delta(unit_bits);
  const std::vector<double> law = hwd_weight_law(unit_bits);
  for (int h = 0; h <= unit_bits; ++h) {
    const int d = h - unit_bits / 2;
    u.p[d < -u.delta ? 0 : d > u.delta ? 2 : 1] += law[size_t(h)];
  }
  return u;
}

namespace {

void byte_cells(const uint8_t* bytes, size_t n, HwdScratch& s) { hwd_kernels::byte_cells(bytes, n, s); }

void word_cells(int word_bits, const uint32_t* view, size_t n, HwdScratch& s) {
  constexpr int K = HWD_WORD_CONTEXT;
  switch (word_bits) {
    case 16: return hwd_kernels::word_cells<16, K, hwd_delta(16)>(view, n, s);
    case 32: return hwd_kernels::word_cells<32, K, hwd_delta(32)>(view, n, s);
    default: return hwd_kernels::word_cells<64, K, hwd_delta(64)>(view, n, s);
  }
}

// Puts the history before the chunk's classes, counts the chunk's cells
// and keeps the last K classes. The first K units of the stream only start
// the context: their cells, counted with a history of zeros, are taken back
// (from the classes and weights, which are in order where cells may not be).
template <class Cells>
void count_chunk(HwdCounts& c, size_t n, HwdScratch& s, Cells&& cells) {
  const ptrdiff_t k = c.unit.context;
  std::memcpy(s.cls + HWD_HISTORY - size_t(k), c.history, size_t(k));
  cells();
  c.counts.reserve(uint32_t(n));
  uint16_t* counts = c.counts.cells();
  for (size_t i = 0; i < n; ++i) ++counts[s.cell[i]];
  for (ptrdiff_t i = 0; i < ptrdiff_t(n) && c.units + uint64_t(i) < uint64_t(k); ++i) {
    size_t context = 0;
    for (ptrdiff_t j = k; j >= 1; --j) context = 3 * context + s.cls[HWD_HISTORY + size_t(i - j)];
    --counts[context * size_t(c.unit.bits + 1) + s.weight[i]];
  }
  std::memcpy(c.history, s.cls + HWD_HISTORY + n - size_t(k), size_t(k));
  c.units += n;
}

void count_word_units(HwdCounts& c, const uint32_t* view, size_t units, HwdScratch& s, bool avx2) {
  const int w = c.unit.bits;
  while (units > 0) {
    const size_t n = std::min(units, HWD_CHUNK);
    count_chunk(c, n, s, [&] { avx2 ? hwd_avx2::word_cells(w, view, n, s) : word_cells(w, view, n, s); });
    view += n * size_t(w) / 32;
    units -= n;
  }
}

}  // namespace

void hwd_count_bytes(HwdCounts& c, std::span<const uint8_t> bytes, HwdScratch& s) {
  const bool avx2 = cpu_has_avx2();
  while (!bytes.empty()) {
    const size_t n = std::min(bytes.size(), HWD_CHUNK);
    const uint8_t* b = bytes.data();
    count_chunk(c, n, s, [&] { avx2 ? hwd_avx2::byte_cells(b, n, s) : byte_cells(b, n, s); });
    bytes = bytes.subspan(n);
  }
}

void hwd_count_words(HwdCounts& c, std::span<const uint32_t> view, HwdScratch& s) {
  const bool avx2 = cpu_has_avx2();
  if (c.unit.bits != 64) {
    count_word_units(c, view.data(), view.size() * 32 / size_t(c.unit.bits), s, avx2);
    return;
  }
  // A 64-bit word is two view words, the low half first; a block may end
  // between them.
  if (c.has_pending && !view.empty()) {
    const uint32_t word[2] = {c.pending, view[0]};
    count_word_units(c, word, 1, s, avx2);
    view = view.subspan(1);
    c.has_pending = false;
  }
  count_word_units(c, view.data(), view.size() / 2, s, avx2);
  if (view.size() % 2) {
    c.pending = view.back();
    c.has_pending = true;
  }
}

namespace {

// sqrt(p) times the functions constant, linear and quadratic in a unit's
// class, orthonormal under the class probabilities (p_below = p_above = q,
// p_middle = m): the rows of an orthogonal 3 x 3 matrix.
void class_basis(const HwdUnit& u, double basis[3][3]) {
  const double q = (u.p[0] + u.p[2]) / 2, m = u.p[1];
  const double rows[3][3] = {{std::sqrt(q), std::sqrt(m), std::sqrt(q)},
                             {-std::sqrt(0.5), 0, std::sqrt(0.5)},
                             {std::sqrt(m / 2), -std::sqrt(2 * q), std::sqrt(m / 2)}};
  std::memcpy(basis, rows, sizeof rows);
}

}  // namespace

HwdStatistics hwd_statistics(const HwdUnit& u, const uint64_t* cells) {
  HwdStatistics r;
  const size_t contexts = u.contexts(), weights = size_t(u.bits) + 1;
  const int lo = u.bits / 2 - u.delta, hi = u.bits / 2 + u.delta;
  std::vector<double> t(contexts, 0);
  std::vector<uint64_t> tuples(3 * contexts, 0);  // the newest class in the lowest digit
  for (size_t c = 0; c < contexts; ++c) {
    uint64_t n = 0;
    int64_t sum = 0;
    for (size_t h = 0; h < weights; ++h) {
      const uint64_t k = cells[c * weights + h];
      n += k;
      sum += (int64_t(h) - u.bits / 2) * int64_t(k);
      tuples[3 * c + size_t((int(h) >= lo) + (int(h) > hi))] += k;
    }
    if (n > 0) t[c] = double(sum) / std::sqrt(double(n) * u.bits / 4);
    r.units += n;
  }

  // Z = (B x B x ... x B) T, one digit (one unit back) at a time.
  double basis[3][3];
  class_basis(u, basis);
  for (size_t stride = 1; stride < contexts; stride *= 3)
    for (size_t base = 0; base < contexts; base += 3 * stride)
      for (size_t i = base; i < base + stride; ++i) {
        const double x[3] = {t[i], t[i + stride], t[i + 2 * stride]};
        for (size_t a = 0; a < 3; ++a)
          t[i + a * stride] = basis[a][0] * x[0] + basis[a][1] * x[1] + basis[a][2] * x[2];
      }
  r.z = t;
  for (size_t a = 0; a < contexts; ++a) {
    r.z_max = std::max(r.z_max, std::fabs(t[a]));
    int order = 0;
    for (size_t x = a; x > 0; x /= 3) order += x % 3 != 0;
    if (order <= 2) {
      r.chi2_low += t[a] * t[a];
      r.dof_low += 1;
    }
  }
  // P(max of M independent |N(0,1)| >= z): Sidak over the M contexts.
  r.p_max = rngreport::sidak(std::erfc(r.z_max / std::sqrt(2.0)), static_cast<int>(contexts));
  r.p_low = rngreport::chi2_two_sided(r.chi2_low, r.dof_low);

  std::vector<int> lengths;
  for (int s = 1; s <= u.context + 1; ++s) lengths.push_back(s);
  r.tuples = tuple_statistics(tuples.data(), 3, u.context + 1, u.p, lengths);
  r.valid = r.tuples.back().valid;
  return r;
}

namespace {

class HwdTest final : public Test {
 public:
  explicit HwdTest(const ViewInfo& view) : bytes_(hwd_unit(8, HWD_BYTE_CONTEXT)) {
    if (view.word_bits > 8) words_ = std::make_unique<HwdCounts>(hwd_unit(view.word_bits, HWD_WORD_CONTEXT));
  }

  void consume(std::span<const uint32_t> words) override {
    hwd_count_bytes(bytes_, {reinterpret_cast<const uint8_t*>(words.data()), 4 * words.size()}, *scratch_);
    if (words_) hwd_count_words(*words_, words, *scratch_);
  }

  void results(std::vector<Result>& out) const override {
    add(bytes_, "bytes", out);
    if (words_) add(*words_, "words", out);
  }

 private:
  static void add(const HwdCounts& c, const char* unit, std::vector<Result>& out) {
    const std::vector<uint64_t> cells = c.counts.totals();
    const HwdStatistics s = hwd_statistics(c.unit, cells.data());
    if (!s.valid) return;
    char params[48];
    std::snprintf(params, sizeof params, "%s mean shift max", unit);
    out.push_back({"hwd", params, s.z_max, s.p_max});
    std::snprintf(params, sizeof params, "%s mean shift orders <= 2", unit);
    out.push_back({"hwd", params, s.chi2_low, s.p_low});
    for (const TupleStatistic& x : s.tuples) {
      if (x.length != 2 && x.length != 4 && x.length != c.unit.context + 1) continue;
      std::snprintf(params, sizeof params, "%s class %d-tuples", unit, x.length);
      out.push_back({"hwd", params, x.chi2, x.p});
    }
  }

  HwdCounts bytes_;
  std::unique_ptr<HwdCounts> words_;
  std::unique_ptr<HwdScratch> scratch_ = std::make_unique<HwdScratch>();
};

}  // namespace

void add_hwd_tests(const ViewInfo& view, TestList& tests) {
  if (view.whole_words()) tests.push_back(std::make_unique<HwdTest>(view));
}

}  // namespace battery
