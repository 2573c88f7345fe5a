// Helpers shared by the benchmarks: the "ns/draw" counter, the fixed seeding
// of the throughput programs, with builds this processor cannot run skipped,
// and the side-by-side timing of two builds of one operation.
#pragma once
#include <benchmark/benchmark.h>

#include <time.h>

#include "harness/reseed.h"

// Reports the time per item under the counter's name ("ns/draw", "ns/word"):
// iterations times items_per_iteration, inverted into a rate so that the
// counter reads in seconds (shown as ns) per item.
inline void set_ns_per_item(benchmark::State& st, const char* counter, double items_per_iteration) {
  st.counters[counter] =
      benchmark::Counter(items_per_iteration * double(st.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

inline void set_ns_per_draw(benchmark::State& st, double draws_per_iteration) {
  set_ns_per_item(st, "ns/draw", draws_per_iteration);
}

// Seeds F with every seed word 1, as the throughput programs do; false, and
// the benchmark skipped, when the build needs instructions this processor lacks.
template <class F>
bool seed_or_skip(benchmark::State& st) {
  if (!processor_can_run<F>()) {
    st.SkipWithError("this processor lacks the build's instructions");
    return false;
  }
  fixed_seed<F>();
  return true;
}

// Two ways of doing the same work, timed in alternating calls inside one
// benchmark so that both see the same load on a shared machine: reports each
// one's ns per item (each call does `items_per_call` items) and their ratio,
// second / first. The clock is the thread's CPU time, which time spent
// waiting for a core does not count.
inline double thread_cpu_ns() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

template <class First, class Second>
void time_side_by_side(benchmark::State& st, const char* first_name, First first,
                       const char* second_name, Second second, double items_per_call) {
  double first_total = 0;
  double second_total = 0;
  for (auto _ : st) {
    const double t0 = thread_cpu_ns();
    first();
    const double t1 = thread_cpu_ns();
    second();
    const double t2 = thread_cpu_ns();
    first_total += t1 - t0;
    second_total += t2 - t1;
  }
  const double items = items_per_call * double(st.iterations());
  st.counters[first_name] = first_total / items;
  st.counters[second_name] = second_total / items;
  st.counters["ratio"] = second_total / first_total;
}
