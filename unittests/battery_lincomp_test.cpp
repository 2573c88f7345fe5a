#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tools/battery/lincomp.h"
#include "tools/report/stats.h"
#include "unittests/battery_linear_streams.h"

namespace {

using namespace battery;

// Linear complexity by definition: the smallest L with some c_1..c_L such
// that s_i = sum c_j s_(i-j) for every i >= L.
int brute_force_complexity(const std::vector<int>& s) {
  const int n = int(s.size());
  for (int l = 0; l < n; ++l) {
    for (uint32_t c = 0; c < (1u << l); ++c) {
      bool ok = true;
      for (int i = l; i < n && ok; ++i) {
        int v = 0;
        for (int j = 1; j <= l; ++j) v ^= ((c >> (j - 1)) & 1) & s[i - j];
        ok = v == s[i];
      }
      if (ok) return l;
    }
  }
  return n;
}

// Bit-by-bit Berlekamp-Massey: the linear complexity after each prefix.
std::vector<int> reference_profile(const std::vector<int>& s) {
  const int n = int(s.size());
  std::vector<int> c(n + 1, 0), b(n + 1, 0), profile(n);
  c[0] = b[0] = 1;
  int l = 0, m = -1;
  for (int i = 0; i < n; ++i) {
    int d = s[i];
    for (int j = 1; j <= l; ++j) d ^= c[j] & s[i - j];
    if (d) {
      const std::vector<int> t = c;
      for (int j = 0; j + i - m <= n; ++j) c[j + i - m] ^= b[j];
      if (2 * l <= i) {
        l = i + 1 - l;
        m = i;
        b = t;
      }
    }
    profile[i] = l;
  }
  return profile;
}

int64_t complexity_of(const std::vector<int>& s) {
  BerlekampMassey bm;
  for (int x : s) bm.append(uint64_t(x), 1);
  bm.advance(int64_t(s.size()));
  return bm.complexity();
}

// The count of sequences of n bits with linear complexity L is 1 for L = 0,
// 2^(2L-1) for 1 <= L <= n/2 and 2^(2(n-L)) above: checked against the
// definition over every sequence for n <= 10, and with the streaming
// algorithm up to n = 14.
TEST(BatteryLincomp, CountsOfEverySequence) {
  for (int n = 1; n <= 14; ++n) {
    std::vector<double> count(n + 1, 0);
    for (uint32_t v = 0; v < (1u << n); ++v) {
      std::vector<int> s(n);
      for (int i = 0; i < n; ++i) s[i] = (v >> i) & 1;
      const int64_t l = complexity_of(s);
      if (n <= 10) {
        ASSERT_EQ(l, brute_force_complexity(s)) << "n " << n << " v " << v;
      }
      ++count[l];
    }
    double total = 0;
    for (int l = 0; l <= n; ++l) {
      EXPECT_EQ(lincomp_probability(n, l), std::ldexp(count[l], -n)) << "n " << n << " L " << l;
      total += lincomp_probability(n, l);
    }
    EXPECT_EQ(total, 1.0) << n;
  }
}

TEST(BatteryLincomp, SequencesOfKnownComplexity) {
  struct Case {
    const char* name;
    std::vector<int> s;
    int64_t complexity;
  };
  auto repeat = [](std::vector<int> unit, int n) {
    std::vector<int> s;
    while (int(s.size()) < n) s.push_back(unit[s.size() % unit.size()]);
    return s;
  };
  // m-sequences of the primitive trinomials x^31 + x^3 + 1 and x^521 + x^32 + 1.
  auto lfsr = [](int degree, int tap, int n) {
    std::vector<int> s(n, 0);
    s[0] = 1;
    for (int i = degree; i < n; ++i) s[i] = s[i - degree] ^ s[i - degree + tap];
    return s;
  };
  std::vector<int> last_one(1000, 0);
  last_one.back() = 1;
  const Case cases[] = {
      {"all zero", std::vector<int>(1000, 0), 0},
      {"one then zeros", repeat({1, 0, 0, 0, 0, 0, 0, 0}, 8), 1},
      {"zeros then one", last_one, 1000},
      {"all ones", std::vector<int>(777, 1), 1},
      {"alternating from 0", repeat({0, 1}, 500), 2},
      {"period 7 m-sequence", repeat({1, 1, 1, 0, 1, 0, 0}, 300), 3},
      {"m-sequence degree 31", lfsr(31, 3, 2000), 31},
      {"m-sequence degree 521", lfsr(521, 32, 3000), 521},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(complexity_of(c.s), c.complexity) << c.name;
    EXPECT_EQ(reference_profile(c.s).back(), c.complexity) << c.name;
  }
}

// Appended in chunks of any size and advanced in uneven steps, the streaming
// algorithm gives the reference profile at every point it stops.
TEST(BatteryLincomp, StreamingMatchesTheReferenceProfile) {
  SplitMix64 g{11};
  for (int trial = 0; trial < 6; ++trial) {
    const int n = 3000 + trial * 700;
    std::vector<int> s(n);
    // Half the trials: a low-complexity prefix, then random bits.
    for (int i = 0; i < n; ++i)
      s[i] = (trial % 2 && i < 900 && i >= 89) ? s[i - 89] ^ s[i - 51] : int(g.next() & 1);
    const std::vector<int> profile = reference_profile(s);
    BerlekampMassey bm;
    int at = 0;
    while (at < n) {
      const int chunk = std::min(n - at, 1 + int(g.next() % 64));
      uint64_t bits = 0;
      for (int k = 0; k < chunk; ++k) bits |= uint64_t(s[at + k]) << k;
      bm.append(bits | (chunk < 64 ? ~uint64_t{0} << chunk : 0), chunk);  // stray high bits ignored
      at += chunk;
      bm.advance(bm.processed() + int64_t(g.next() % 150));
      ASSERT_EQ(bm.complexity(), bm.processed() ? profile[bm.processed() - 1] : 0)
          << "trial " << trial << " at " << bm.processed();
    }
    bm.advance(n);
    EXPECT_EQ(bm.complexity(), profile.back());
  }
}

// The p-value's closed-form tails against sums of the probabilities.
TEST(BatteryLincomp, PValueTailsMatchTheSums) {
  for (int64_t n : {1, 2, 9, 20, 61}) {
    for (int64_t l = 0; l <= n; ++l) {
      double below = 0, above = 0;
      for (int64_t k = 0; k < l; ++k) below += lincomp_probability(n, k);
      for (int64_t k = l + 1; k <= n; ++k) above += lincomp_probability(n, k);
      const double at = lincomp_probability(n, l);
      for (double u : {0.0, 0.3, 0.999}) {
        const double v = below + u * at;
        EXPECT_NEAR(lincomp_p_value(n, l, u), std::min(1.0, 2 * std::min(v, above + (1 - u) * at)),
                    1e-14)
            << n << " " << l;
      }
    }
  }
  // Far tails keep their relative accuracy: P(L <= 10) for n = 1000 is
  // (2^(21-1000) + 2^-1000) / 3.
  const double tail = (std::ldexp(1.0, 21 - 1000) + std::ldexp(1.0, -1000)) / 3;
  EXPECT_NEAR(lincomp_p_value(1000, 10, 1.0) / (2 * tail), 1.0, 1e-12);
  EXPECT_EQ(lincomp_p_value(65536, 19937, 0.5), 0.0);
}

// Uniform p-values on a good generator: directly on sequences, and through
// the module on the whole words and a bit view at reduced length.
TEST(BatteryLincomp, PValuesUniformOnAGoodGenerator) {
  SplitMix64 g{3};
  std::vector<double> direct;
  for (int t = 0; t < 2000; ++t) {
    const int n = 600 + t % 7;
    BerlekampMassey bm;
    for (int k = 0; k < n; k += 64) bm.append(g.next(), std::min(64, n - k));
    bm.advance(n);
    direct.push_back(lincomp_p_value(n, bm.complexity(), rngreport::uniform_from_key(g.next())));
  }
  EXPECT_GT(rngreport::ks_uniform(direct).p, 1e-3);

  std::map<std::string, std::vector<double>> by_name;
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    const std::vector<uint32_t> stream =
        linear_fixture::make_stream(linear_fixture::Source::splitmix, size_t{1} << 13, seed);
    for (const char* name : {"all32", "low8/32"}) {
      // A key per seed: the randomizing uniform is independent of the data.
      ViewInfo info = find_view(name);
      info.key ^= seed * 0x9e3779b97f4a7c15ull;
      TestList tests;
      add_lincomp_tests(info, tests);
      std::vector<uint32_t> view(view_words(info, stream.size()));
      pack_view(info, stream.data(), stream.size(), view.data());
      for (size_t at = 0; at < view.size(); at += 1000)
        tests[0]->consume(
            std::span<const uint32_t>(view.data() + at, std::min<size_t>(1000, view.size() - at)));
      std::vector<Result> results;
      tests[0]->results(results);
      for (const Result& r : results)
        by_name[std::string(info.name) + " " + r.params].push_back(r.p);
    }
  }
  EXPECT_EQ(by_name.size(), 9u);
  for (const auto& [name, ps] : by_name) {
    EXPECT_EQ(ps.size(), 150u) << name;
    EXPECT_GT(rngreport::ks_uniform(ps).p, 1e-3) << name;
  }
}

}  // namespace
