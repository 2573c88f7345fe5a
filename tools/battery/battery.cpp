#include "tools/battery/battery.h"

#include <atomic>
#include <barrier>
#include <thread>

#include "tools/battery/tests.h"

namespace battery {

namespace {

// The test modules, in the order their results are listed: a new module is
// one line here.
constexpr TestModule TEST_MODULES[] = {
    {"rank", add_rank_tests},     {"lincomp", add_lincomp_tests}, {"gap", add_gap_tests},
    {"serial", add_serial_tests}, {"weight", add_weight_tests},   {"birthday", add_birthday_tests},
    {"residue", add_residue_tests},
    {"bitcount", add_bitcount_tests},
    {"float", add_float_tests},
};

struct ViewTests {
  ViewInfo info;
  std::vector<uint32_t> words;  // the packed block (unused for the whole words)
  TestList tests;
};

}  // namespace

struct Battery::Impl {
  std::vector<ViewTests> views;
  struct Task {
    Test* test;
    const ViewTests* view;
  };
  std::vector<Task> tasks;
  // The block being tested: its views are packed before the workers start.
  const uint32_t* block = nullptr;
  size_t block_words = 0;
  std::atomic<size_t> next_task{0};
  std::vector<std::thread> workers;
  std::barrier<> start_line;
  std::barrier<> finish_line;
  bool stopping = false;

  uint64_t stream_key = 0;  // see ViewInfo
  bool first_block = true;

  int word_bits;
  bool reverse_bits;
  std::vector<uint32_t> reversed;  // the block, every word bit-reversed
  std::vector<ViewInfo> infos;     // the views, and where each is packed
  std::vector<uint32_t*> packed;

  Impl(int threads, int word_bits_, bool reverse_bits_)
      : start_line(threads > 1 ? threads + 1 : 1),
        finish_line(threads > 1 ? threads + 1 : 1),
        word_bits(word_bits_),
        reverse_bits(reverse_bits_) {
    for (const ViewInfo& info : views_for(word_bits)) {
      ViewTests v{info, {}, {}};
      v.info.stream_key = &stream_key;
      if (!info.whole_words()) v.words.resize(view_words(info, BLOCK_WORDS));
      for (const TestModule& m : TEST_MODULES) m.add(v.info, v.tests);
      views.push_back(std::move(v));
    }
    if (reverse_bits) reversed.resize(BLOCK_WORDS);
    for (ViewTests& v : views) {
      infos.push_back(v.info);
      packed.push_back(v.words.data());
    }
    for (const ViewTests& v : views)
      for (const auto& t : v.tests) tasks.push_back({t.get(), &v});
    if (threads > 1)
      for (int i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
  }

  ~Impl() {
    if (workers.empty()) return;
    finish();
    stopping = true;
    start_line.arrive_and_wait();
    for (std::thread& t : workers) t.join();
  }

  std::span<const uint32_t> view_span(const ViewTests& v) const {
    if (v.info.whole_words()) return {block, block_words};
    return {v.words.data(), view_words(v.info, block_words)};
  }

  // Tests are taken one at a time from a shared counter, so the threads share
  // the block's work whatever each test costs.
  void run_tasks() {
    for (size_t i; (i = next_task.fetch_add(1, std::memory_order_relaxed)) < tasks.size();)
      tasks[i].test->consume(view_span(*tasks[i].view));
  }

  void work() {
    for (;;) {
      start_line.arrive_and_wait();
      if (stopping) return;
      run_tasks();
      finish_line.arrive_and_wait();
    }
  }

  bool running = false;

  void begin(const uint32_t* words, size_t n) {
    n -= n % VIEW_GRANULE;
    if (n == 0) return;
    if (first_block) {
      first_block = false;
      uint64_t h = 0x6a09e667f3bcc909ull;
      for (size_t i = 0; i < 64 && i < n; ++i) h = (h ^ words[i]) * 0x100000001b3ull;
      stream_key = h;
    }
    if (reverse_bits) {
      reverse_words(word_bits, words, n, reversed.data());
      words = reversed.data();
    }
    block = words;
    block_words = n;
    pack_views(infos.data(), infos.size(), words, n, packed.data());
    next_task.store(0, std::memory_order_relaxed);
    if (workers.empty()) {
      run_tasks();
      return;
    }
    start_line.arrive_and_wait();
    running = true;
  }

  void finish() {
    if (!running) return;
    finish_line.arrive_and_wait();
    running = false;
  }
};

std::span<const TestModule> test_modules() { return TEST_MODULES; }

Battery::Battery(int threads, int word_bits, bool reverse_bits)
    : impl_(std::make_unique<Impl>(threads, word_bits, reverse_bits)) {}
Battery::~Battery() = default;

void Battery::begin(const uint32_t* words, size_t n) { impl_->begin(words, n); }
void Battery::finish() { impl_->finish(); }

size_t Battery::test_count() const { return impl_->tasks.size(); }
size_t Battery::view_count() const { return impl_->views.size(); }

std::vector<GradedResult> Battery::results() const {
  std::vector<GradedResult> graded;
  std::vector<Result> raw;
  for (const ViewTests& v : impl_->views) {
    for (const auto& t : v.tests) {
      raw.clear();
      t->results(raw);
      for (Result& r : raw)
        graded.push_back({std::move(r.test), v.info.name, std::move(r.params), r.statistic, r.p,
                          rngreport::Verdict::normal});
    }
  }
  const int n = static_cast<int>(graded.size());
  for (GradedResult& g : graded) g.grade = rngreport::grade_result(g.p, n);
  return graded;
}

}  // namespace battery
