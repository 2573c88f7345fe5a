#include "tools/battery/battery.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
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

// With several threads a test may trail the newest block by this many: a
// thread done with its share of a block goes on to the next ones while a long
// step of one test (a large matrix's elimination) runs on another thread,
// instead of waiting for it at the end of every block.
constexpr uint64_t TRAILING_BLOCKS = BLOCKS_HELD - 2;

struct ViewTests {
  ViewInfo info;
  // Gathered blocks (none for the whole words): one buffer being filled, the
  // others possibly still read by tests that trail.
  std::vector<std::vector<uint32_t>> words;
  size_t gathering = 0;  // the buffer being filled
  size_t filled = 0;     // view words gathered in it
  TestList tests;
};

// What the tests do at one step: read a block (each view's words, empty
// where a small view is still gathering), or give their results.
struct Step {
  enum class Kind { consume, results } kind = Kind::consume;
  std::vector<std::span<const uint32_t>> words;  // per view
  std::vector<uint32_t> reversed;                // the block with every word bit-reversed, if asked
};

}  // namespace

std::span<const TestModule> test_modules() { return TEST_MODULES; }

// Every test takes the steps in order, one thread at a time; the threads take
// whichever test is free and furthest behind, the longest first. The caller
// is one of the threads: it publishes the steps and, when it must wait for
// the tests to catch up, runs them too.
struct Battery::Impl {
  std::vector<ViewTests> views;
  struct Task {
    Test* test;
    size_t view;                  // index in views
    uint64_t next_step = 0;       // the step it takes next
    bool running = false;         // a thread is taking a step of it
    double seconds = 0;           // its last block's consume, to order the next
    std::vector<Result> results;  // its results, at a results step
  };
  std::vector<Task> tasks;
  std::vector<size_t> order;  // tasks, the longest first

  // Steps published so far; step k is held in steps[k % steps.size()]
  // until every test has taken it.
  uint64_t published = 0;
  std::vector<Step> steps;
  uint64_t trailing;  // steps a test may trail the newest by when one is published

  std::mutex mutex;  // guards the tasks' progress, `published` and `order`
  std::condition_variable changed;
  std::vector<std::thread> workers;
  bool stopping = false;

  uint64_t stream_key = 0;  // see ViewInfo
  bool first_block = true;

  int word_bits;
  bool reverse_bits;
  std::vector<ViewInfo> infos;  // the views, and where each is packed
  std::vector<uint32_t*> packed;

  Impl(int threads, int word_bits_, bool reverse_bits_)
      : trailing(threads > 1 ? TRAILING_BLOCKS : 0), word_bits(word_bits_), reverse_bits(reverse_bits_) {
    for (const ViewInfo& info : views_for(word_bits)) {
      ViewTests v{info, {}, 0, 0, {}};
      v.info.stream_key = &stream_key;
      if (!info.whole_words()) {
        // A buffer is handed over at most once a step, so that with one more
        // than the steps a test may trail by, the one filled next is free.
        const size_t per_block = view_words(info, BLOCK_WORDS);
        v.words.assign(trailing + 1,
                       std::vector<uint32_t>(per_block * std::max<size_t>(1, MIN_BATCH_WORDS / per_block)));
      }
      for (const TestModule& m : TEST_MODULES) m.add(v.info, v.tests);
      views.push_back(std::move(v));
    }
    for (ViewTests& v : views) {
      infos.push_back(v.info);
      packed.push_back(nullptr);
    }
    for (size_t k = 0; k < views.size(); ++k)
      for (const auto& t : views[k].tests) tasks.push_back({t.get(), k, 0, false, 0, {}});
    for (size_t i = 0; i < tasks.size(); ++i) order.push_back(i);
    steps.resize(trailing + 1);
    for (Step& step : steps) {
      step.words.resize(views.size());
      if (reverse_bits) step.reversed.resize(BLOCK_WORDS);
    }
    for (int i = 1; i < threads; ++i) workers.emplace_back([this] { work(); });
  }

  ~Impl() {
    finish();
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (std::thread& t : workers) t.join();
  }

  // Takes one step of the free test furthest behind (the longest first among
  // equals); false when no test has a step it can take now.
  bool take_step(std::unique_lock<std::mutex>& lock) {
    Task* chosen = nullptr;
    for (size_t i : order) {
      Task& task = tasks[i];
      if (task.running || task.next_step >= published) continue;
      if (chosen == nullptr || task.next_step < chosen->next_step) chosen = &task;
    }
    if (chosen == nullptr) return false;
    Task& task = *chosen;
    task.running = true;
    const Step& step = steps[task.next_step % steps.size()];
    lock.unlock();
    double seconds = -1;
    if (step.kind == Step::Kind::results) {
      task.results.clear();
      task.test->results(task.results);
    } else if (const std::span<const uint32_t> words = step.words[task.view]; !words.empty()) {
      const auto start = std::chrono::steady_clock::now();
      task.test->consume(words);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    lock.lock();
    if (seconds >= 0) task.seconds = seconds;
    task.running = false;
    ++task.next_step;
    changed.notify_all();
    return true;
  }

  void work() {
    std::unique_lock lock(mutex);
    while (!stopping)
      if (!take_step(lock)) changed.wait(lock);
  }

  // Runs steps on the calling thread too until every test has taken the
  // steps before `step`.
  void catch_up(uint64_t step) {
    std::unique_lock lock(mutex);
    for (;;) {
      bool behind = false;
      for (const Task& task : tasks) behind |= task.next_step < step;
      if (!behind) return;
      if (!take_step(lock)) changed.wait(lock);
    }
  }

  // Publishes the step being built in steps[published % steps.size()]: the
  // slot is free, since every test took the step it held before.
  void publish() {
    {
      std::lock_guard lock(mutex);
      ++published;
      std::stable_sort(order.begin(), order.end(),
                       [this](size_t a, size_t b) { return tasks[a].seconds > tasks[b].seconds; });
    }
    changed.notify_all();
  }

  // The step held in the next slot, once the tests are far enough along for
  // it to be free: the caller builds it, then publishes it.
  Step& next_step_slot(uint64_t trail) {
    if (published > trail) catch_up(published - trail);
    return steps[published % steps.size()];
  }

  void finish() { catch_up(published); }

  // A small view's gathered words for the tests: the buffer is then left to
  // them, and gathering goes on in the next.
  std::span<const uint32_t> hand_over(ViewTests& v) {
    const std::span<const uint32_t> words(v.words[v.gathering].data(), v.filled);
    v.gathering = (v.gathering + 1) % v.words.size();
    v.filled = 0;
    return words;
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
    Step& step = next_step_slot(trailing);
    if (reverse_bits) {
      reverse_words(word_bits, words, n, step.reversed.data());
      words = step.reversed.data();
    }
    for (size_t k = 0; k < views.size(); ++k)
      packed[k] = views[k].info.whole_words() ? nullptr : views[k].words[views[k].gathering].data() + views[k].filled;
    pack_views(infos.data(), infos.size(), words, n, packed.data());
    step.kind = Step::Kind::consume;
    for (size_t k = 0; k < views.size(); ++k) {
      ViewTests& v = views[k];
      if (v.info.whole_words()) {
        step.words[k] = {words, n};
        continue;
      }
      v.filled += view_words(v.info, n);
      const bool full = v.filled + view_words(v.info, BLOCK_WORDS) > v.words[v.gathering].size();
      step.words[k] = full ? hand_over(v) : std::span<const uint32_t>{};
    }
    publish();
    // One thread: the tests take the block now, as the caller's share.
    if (workers.empty()) finish();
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
  for (const ViewTests& v : impl.views) gathered |= !v.info.whole_words() && v.filled > 0;
  if (gathered) {
    Step& step = impl.next_step_slot(0);
    step.kind = Step::Kind::consume;
    for (size_t k = 0; k < impl.views.size(); ++k) {
      ViewTests& v = impl.views[k];
      step.words[k] = !v.info.whole_words() && v.filled > 0 ? impl.hand_over(v) : std::span<const uint32_t>{};
    }
    impl.publish();
  }
  impl.next_step_slot(0).kind = Step::Kind::results;
  impl.publish();
  impl.finish();
  std::vector<GradedResult> graded;
  for (Impl::Task& task : impl.tasks)
    for (Result& r : task.results)
      graded.push_back({std::move(r.test), impl.views[task.view].info.name, std::move(r.params), r.statistic, r.p,
                        rngreport::Verdict::normal});
  const int n = static_cast<int>(graded.size());
  for (GradedResult& g : graded) g.grade = rngreport::grade_result(g.p, n);
  return graded;
}

}  // namespace battery
