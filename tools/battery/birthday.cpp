// The birthday spacings test on every view. Each sample is BIRTHDAY_M
// consecutive view words; a view samples one block of that size in `stride`
// so that the sorting stays within the battery's time budget. The sum of Y
// over the samples is compared with Poisson(samples * mean).
#include "tools/battery/birthday.h"
#include "tools/battery/block_sampler.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/battery/tests.h"
#include "tools/report/stats.h"

namespace battery {

double birthday_mean(double m, double days) {
  const double pairs = m * (m - 1) * (m - 2) / (4 * days);
  const double triples = m * (m - 1) * (m - 1) * (m - 2) * (m - 3) / (18 * days * days);
  return pairs - triples;
}

namespace {

class BirthdayTest final : public Test {
 public:
  BirthdayTest(const ViewInfo& view, uint32_t stride)
      : view_(view), birthdays_(BIRTHDAY_M), scratch_(BIRTHDAY_M) {
    sampler_.stride = stride;
    sampler_.block_words = BIRTHDAY_M;
  }

  // A sample is one sampled block of BIRTHDAY_M consecutive view words.
  void consume(std::span<const uint32_t> words) override {
    sampler_.each(words, [this](std::span<const uint32_t> w) {
      while (!w.empty()) {
        const size_t take = std::min(w.size(), BIRTHDAY_M - filled_);
        std::memcpy(birthdays_.data() + filled_, w.data(), take * sizeof w[0]);
        filled_ += take;
        w = w.subspan(take);
        if (filled_ < BIRTHDAY_M) return;
        repeated_ += repeated_spacings(birthdays_.data(), scratch_.data(), BIRTHDAY_M);
        ++samples_;
        filled_ = 0;
      }
    });
  }

  void results(std::vector<Result>& out) const override {
    if (samples_ == 0) return;
    const double mean = double(samples_) * birthday_mean(double(BIRTHDAY_M), BIRTHDAY_DAYS);
    const double u = result_uniform(view_, "birthday", PARAMS, sampler_.position);
    out.push_back({"birthday", PARAMS, double(repeated_),
                   rngreport::poisson_two_sided(int64_t(repeated_), mean, u)});
  }

 private:
  static constexpr const char* PARAMS = "4096 in 2^32";
  ViewInfo view_;
  BlockSampler sampler_;
  std::vector<uint32_t> birthdays_, scratch_;
  size_t filled_ = 0;  // words of the current sample
  uint64_t samples_ = 0;
  uint64_t repeated_ = 0;
};

}  // namespace

void add_birthday_tests(const ViewInfo& view, TestList& tests) {
  tests.push_back(std::make_unique<BirthdayTest>(view, birthday_stride(view)));
}

}  // namespace battery
