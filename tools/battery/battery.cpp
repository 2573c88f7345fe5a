#include "tools/battery/battery.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>

#include "tools/battery/tests.h"

namespace battery {

namespace {

// The test modules, in the order their results are listed: a new module is
// one line here.
constexpr TestModule TEST_MODULES[] = {
    {"rank", add_rank_tests},     {"lincomp", add_lincomp_tests}, {"gap", add_gap_tests},
    {"serial", add_serial_tests}, {"weight", add_weight_tests},   {"birthday", add_birthday_tests},
    {"freq", add_freq_tests},
    {"distance", add_distance_tests},
    {"hwd", add_hwd_tests},
    {"residue", add_residue_tests},
    {"bitcount", add_bitcount_tests},
    {"float", add_float_tests},
};

// A small view's words are gathered over several blocks before its tests
// read them: a test's tables (up to 256 KiB each, more than the cache keeps
// for all tests together) are then brought back once for 2^16 view words,
// not for the few thousand one block of the view holds (6% of the battery's
// time).
constexpr size_t MIN_BATCH_WORDS = size_t{1} << 16;

struct ViewTests {
  ViewInfo info;
  std::vector<uint32_t> words;  // the packed blocks (unused for the whole words)
  size_t filled = 0;            // view words gathered
  bool ready = false;           // the tests read the gathered words this round
  TestList tests;
};

}  // namespace

std::span<const TestModule> test_modules() { return TEST_MODULES; }

struct Battery::Impl {
  std::vector<ViewTests> views;
  struct Task {
    Test* test;
    const ViewTests* view;
    double seconds = 0;          // its last block's consume, to order the next
    std::vector<Result> results;  // its results, when asked in parallel
  };
  std::vector<Task> tasks;
  std::vector<size_t> order;  // tasks, the longest first
  // The block being tested: its views are packed before the workers start.
  const uint32_t* block = nullptr;
  size_t block_words = 0;
  enum class Work { consume, results };
  Work work_kind = Work::consume;
  std::atomic<size_t> next_task{0};
  // The calling thread is one of the `threads`: it fills the next block
  // while the others start on this one, then joins them in finish().
  std::vector<std::thread> workers;
  std::barrier<> start_line;
  std::barrier<> finish_line;
  bool stopping = false;
  bool running = false;

  uint64_t stream_key = 0;  // see ViewInfo
  bool first_block = true;

  int word_bits;
  bool reverse_bits;
  std::vector<uint32_t> reversed;  // the block, every word bit-reversed
  std::vector<ViewInfo> infos;     // the views, and where each is packed
  std::vector<uint32_t*> packed;

  Impl(int threads, int word_bits_, bool reverse_bits_)
      : start_line(threads > 1 ? threads : 1),
        finish_line(threads > 1 ? threads : 1),
        word_bits(word_bits_),
        reverse_bits(reverse_bits_) {
    for (const ViewInfo& info : views_for(word_bits)) {
      ViewTests v{info, {}, 0, false, {}};
      v.info.stream_key = &stream_key;
      if (!info.whole_words()) {
        const size_t per_block = view_words(info, BLOCK_WORDS);
        v.words.resize(per_block * std::max<size_t>(1, MIN_BATCH_WORDS / per_block));
      }
      for (const TestModule& m : TEST_MODULES) m.add(v.info, v.tests);
      views.push_back(std::move(v));
    }
    if (reverse_bits) reversed.resize(BLOCK_WORDS);
    for (ViewTests& v : views) {
      infos.push_back(v.info);
      packed.push_back(nullptr);
    }
    for (const ViewTests& v : views)
      for (const auto& t : v.tests) tasks.push_back({t.get(), &v, 0, {}});
    for (size_t i = 0; i < tasks.size(); ++i) order.push_back(i);
    for (int i = 1; i < threads; ++i) workers.emplace_back([this] { work(); });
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
    return {v.words.data(), v.filled};
  }

  // Tests are taken one at a time from a shared counter, the longest first,
  // so that the threads end a block together whatever each test costs.
  void run_tasks() {
    for (size_t i; (i = next_task.fetch_add(1, std::memory_order_relaxed)) < tasks.size();) {
      Task& task = tasks[order[i]];
      if (!task.view->ready && work_kind == Work::consume) continue;
      if (work_kind == Work::results) {
        task.results.clear();
        task.test->results(task.results);
        continue;
      }
      const auto start = std::chrono::steady_clock::now();
      task.test->consume(view_span(*task.view));
      task.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }

  void work() {
    for (;;) {
      start_line.arrive_and_wait();
      if (stopping) return;
      run_tasks();
      finish_line.arrive_and_wait();
    }
  }

  void start(Work kind) {
    work_kind = kind;
    next_task.store(0, std::memory_order_relaxed);
    if (workers.empty()) return;
    start_line.arrive_and_wait();
    running = true;
  }

  void finish() {
    run_tasks();
    if (running) {
      finish_line.arrive_and_wait();
      running = false;
    }
    for (ViewTests& v : views) {
      if (v.ready) v.filled = 0;  // read: gather afresh
      v.ready = false;
    }
  }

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
    for (size_t k = 0; k < views.size(); ++k)
      packed[k] = views[k].info.whole_words() ? nullptr : views[k].words.data() + views[k].filled;
    pack_views(infos.data(), infos.size(), words, n, packed.data());
    for (ViewTests& v : views) {
      if (v.info.whole_words()) {
        v.ready = true;
        continue;
      }
      v.filled += view_words(v.info, n);
      v.ready = v.filled + view_words(v.info, BLOCK_WORDS) > v.words.size();
    }
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return tasks[a].seconds > tasks[b].seconds; });
    start(Work::consume);
  }
};

Battery::Battery(int threads, int word_bits, bool reverse_bits)
    : impl_(std::make_unique<Impl>(threads, word_bits, reverse_bits)) {}
Battery::~Battery() = default;

void Battery::begin(const uint32_t* words, size_t n) { impl_->begin(words, n); }
void Battery::finish() { impl_->finish(); }

size_t Battery::test_count() const { return impl_->tasks.size(); }
size_t Battery::view_count() const { return impl_->views.size(); }

std::vector<GradedResult> Battery::results() const {
  Impl& impl = *impl_;
  impl.finish();
  // The words gathered but not yet read, read now.
  bool gathered = false;
  for (ViewTests& v : impl.views) {
    v.ready = !v.info.whole_words() && v.filled > 0;
    gathered |= v.ready;
  }
  if (gathered) {
    impl.start(Impl::Work::consume);
    impl.finish();
  }
  impl.start(Impl::Work::results);
  impl.finish();
  std::vector<GradedResult> graded;
  for (Impl::Task& task : impl.tasks)
    for (Result& r : task.results)
      graded.push_back({std::move(r.test), task.view->info.name, std::move(r.params), r.statistic, r.p,
                        rngreport::Verdict::normal});
  const int n = static_cast<int>(graded.size());
  for (GradedResult& g : graded) g.grade = rngreport::grade_result(g.p, n);
  return graded;
}

}  // namespace battery
