// Run-length tests: runs of equal bits counted by length and compared with
// the counts of an ideal source.
//
// LenTest03 follows one bit position across 2^33 + 1 consecutive draws;
// LenTestSer follows the serial stream of all 32 bits of every word, bit 0
// first, runs crossing from one word into the next. Both record a finished
// run in a table by its bit value and its length (lengths of 63 and more
// share slot 63), never record the run still open at the end of a trial,
// print the counts of lengths 1 to 30 with two chi-square sums, append all 63
// lengths to result files and, after the last trial, write every trial's
// counts side by side to the all-trials file.
//
// The hot loops count eight bits at a time through a table (RunCounter), into
// narrow counters that are added to plain 64-bit totals between batches; the
// totals become the printed SplitCounts once per trial.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>

#include "harness/args.h"
#include "harness/clock.h"
#include "harness/output.h"
#include "harness/reseed.h"

// A count held as two words split at 100,000,000: value = high * 10^8 + low.
struct SplitCount {
  static constexpr uint32_t SPLIT = 100000000;
  uint32_t low = 0;
  uint32_t high = 0;

  void increment() {
    if (++low > SPLIT - 1) {
      ++high;
      low = 0;
    }
  }
  // The same as n increments.
  void add(uint64_t n) {
    const uint64_t total = low + n;
    high += static_cast<uint32_t>(total / SPLIT);
    low = static_cast<uint32_t>(total % SPLIT);
  }
  double value() const { return high * double{SPLIT} + low; }
};

inline constexpr int RUN_SLOTS = 64;  // slot 0 unused, 63 holds lengths of 63 and more
inline constexpr int LONGEST_SLOT = 63;
inline constexpr int CHI_LENGTHS = 30;  // lengths 1 to 30 enter the chi-square sums

struct RunTable {
  SplitCount slot[RUN_SLOTS];
};

// A trial's two tables: runs of 0 bits and runs of 1 bits.
struct RunTables {
  RunTable zero_runs;
  RunTable one_runs;
};

// The run counter of both tests.
//
// Bits are taken eight at a time. A table indexed by a chunk of eight bits and
// the bit before it holds all the chunk decides by itself: the runs that start
// and end inside it (as byte lanes, added with one vector add), where its
// first change falls, which ends the run open before it, and the run it
// leaves open. A chunk therefore costs one table entry, one vector add and one
// increment, whatever its runs; a run longer than 63 or a chunk without a
// change takes a branch that random bits almost never take.

// The order of a word's bits in the stream: bit 0 first (LenTestSer's words),
// or bit 31 first (LenTest03's draws, gathered oldest into the top bit).
enum class BitOrder { low_first, high_first };

inline constexpr int CHUNK_BITS = 8;
inline constexpr int CHUNKS_PER_WORD = 32 / CHUNK_BITS;
inline constexpr int INNER_LENGTHS = CHUNK_BITS - 1;  // a run inside a chunk: 1 to 7 bits

// The open run, coded in one small number: its length (1 to 63; 63 standing
// for 63 or more) plus OPEN_ONES for a run of 1s. Added to a chunk's first
// change, it is the index of the ended run in a table of 256 counts, with
// bit 6 set when that run would be longer than 63 or the chunk has no change.
inline constexpr uint32_t OPEN_ONES = 128;
inline constexpr uint32_t OPEN_LONG = 63;
inline constexpr uint8_t NO_CHANGE = 64;
inline constexpr uint32_t CHANGE_CHECK = 64;
inline constexpr uint32_t NOTHING_ENDED = 64;  // a count slot no run ever ends in

using ByteLanes = uint8_t __attribute__((vector_size(16)));
using ShortLanes = uint16_t __attribute__((vector_size(32)));

struct alignas(16) RunChunk {
  uint8_t inner[2 * INNER_LENGTHS];  // runs inside the chunk, [value * 7 + length - 1]
  uint8_t first;                     // bits before the first change; NO_CHANGE if none
  uint8_t last;                      // the run left open, coded as the open run
};

// Index: the chunk's eight bits and the bit before them, as they stand in the
// word (shifted down): for low_first the bit before is index bit 0, for
// high_first index bit 8.
template <BitOrder Order>
consteval std::array<RunChunk, 512> make_chunk_table() {
  std::array<RunChunk, 512> table{};
  for (int index = 0; index < 512; ++index) {
    int bit[CHUNK_BITS + 1];  // bit[0] the bit before, then the chunk in stream order
    for (int j = 0; j <= CHUNK_BITS; ++j)
      bit[j] = (index >> (Order == BitOrder::low_first ? j : CHUNK_BITS - j)) & 1;
    RunChunk& chunk = table[index];
    chunk.first = NO_CHANGE;
    int last_change = -1;
    for (int p = 0; p < CHUNK_BITS; ++p) {
      if (bit[p + 1] == bit[p]) continue;  // a change at p ends the run of bit[p]
      if (last_change < 0)
        chunk.first = static_cast<uint8_t>(p);
      else
        ++chunk.inner[bit[p] * INNER_LENGTHS + p - last_change - 1];
      last_change = p;
    }
    if (last_change >= 0)
      chunk.last = static_cast<uint8_t>(CHUNK_BITS - last_change + OPEN_ONES * bit[CHUNK_BITS]);
  }
  return table;
}

template <BitOrder Order>
inline constexpr std::array<RunChunk, 512> RUN_CHUNKS = make_chunk_table<Order>();

// The most runs of one kind a chunk holds inside (4 of length 1) sets how
// many words the byte lanes take before they are widened to 16 bits, and how
// many such batches the 16-bit lanes take before they go to the totals.
consteval int most_inner_runs() {
  int most = 0;
  for (const RunChunk& chunk : make_chunk_table<BitOrder::low_first>())
    for (uint8_t n : chunk.inner) most = n > most ? n : most;
  return most;
}
inline constexpr uint32_t LANE_WORDS = 255 / (CHUNKS_PER_WORD * most_inner_runs());
inline constexpr uint32_t SHORT_LANE_BLOCKS = 65535 / (LANE_WORDS * CHUNKS_PER_WORD * most_inner_runs());

// The wide kernel (run_length_wide.cpp), for processors with 512-bit vectors
// and their population count: blocks of 16 words, bit 0 of the first word
// first. Lengths up to WIDE_EXACT_LENGTHS come out of the vector sums; longer
// runs, one in 2^12 on random bits, are measured one by one.
inline constexpr uint32_t WIDE_BLOCK_WORDS = 16;
inline constexpr int WIDE_EXACT_LENGTHS = 12;
bool wide_run_counting();
// Adds the runs that end within `blocks` blocks to `total` (slot 63: 63 bits
// or more), given the run open before them, and leaves the run open after them.
void count_runs_wide(const uint32_t* words, size_t blocks, uint64_t (&total)[2][RUN_SLOTS],
                     uint32_t& open_value, uint64_t& open_length);

class RunCounter {
 public:
  // The trial's first bit opens a run of length 1.
  void start(uint32_t first_bit) {
    open_ = 1 + OPEN_ONES * first_bit;
    long_open_ = 1;
  }

  // `words` words from next_word(), 32 bits each in the given order.
  template <BitOrder Order, class NextWord>
  void add_words(uint32_t words, NextWord next_word);

  // The same as add_words<BitOrder::low_first>, through the wide kernel:
  // only where wide_run_counting() says the processor has it.
  template <class NextWord>
  void add_words_wide(uint32_t words, NextWord next_word);

  // One bit, the plain way: for the few bits that do not fill a word.
  void add_bit(uint32_t bit) {
    const uint32_t value = open_ / OPEN_ONES;
    const uint64_t length = open_length();
    if (bit == value) {
      set_open(value, length + 1);
    } else {
      ++total_[value][length < LONGEST_SLOT ? length : LONGEST_SLOT];
      set_open(bit, 1);
    }
  }

  // Length of the run still open after the bits added so far.
  int64_t open_run() const { return static_cast<int64_t>(open_length()); }

  uint64_t count(uint32_t bit, int slot) const { return total_[bit][slot]; }

  // Adds the counts to the printed form.
  void add_to(RunTables& tables) const {
    for (int slot = 0; slot < RUN_SLOTS; ++slot) {
      tables.zero_runs.slot[slot].add(count(0, slot));
      tables.one_runs.slot[slot].add(count(1, slot));
    }
  }

 private:
  uint64_t open_length() const { return open_ % OPEN_ONES == OPEN_LONG ? long_open_ : open_ % OPEN_ONES; }
  void set_open(uint32_t value, uint64_t length) {
    long_open_ = length;
    open_ = value * OPEN_ONES + static_cast<uint32_t>(length < OPEN_LONG ? length : OPEN_LONG);
  }

  // What the fast step cannot tell: `chunk` follows the open run `open` and
  // either has no change (the run grows by 8) or ends it at 64 bits or more.
  struct ChunkStep {
    uint32_t slot;  // where the ended run is counted
    uint32_t open;  // the run open after the chunk
  };
  [[gnu::noinline]] ChunkStep long_step(uint32_t open, const RunChunk& chunk) {
    const uint32_t value = open / OPEN_ONES;
    if (chunk.first != NO_CHANGE) return {value * OPEN_ONES + LONGEST_SLOT, chunk.last};
    open_ = open;
    set_open(value, open_length() + CHUNK_BITS);
    return {NOTHING_ENDED, open_};
  }

  // Adds the ended-run counts of one add_words call to the totals.
  void add_ended(const uint32_t (&ended)[CHUNKS_PER_WORD][256]) {
    for (const auto& table : ended)
      for (uint32_t value = 0; value <= 1; ++value)
        for (int slot = 1; slot < RUN_SLOTS; ++slot) total_[value][slot] += table[value * OPEN_ONES + slot];
  }
  void add_inner(const ShortLanes& lanes) {
    for (uint32_t value = 0; value <= 1; ++value)
      for (int length = 1; length <= INNER_LENGTHS; ++length)
        total_[value][length] += lanes[value * INNER_LENGTHS + length - 1];
  }

  uint64_t total_[2][RUN_SLOTS] = {};
  uint32_t open_ = 1;
  uint64_t long_open_ = 1;  // the open run's length while open_ says OPEN_LONG
};

// Inlined, so that the cursor behind next_word stays in registers: seen
// through a pointer, its words could be the counts the loop stores to.
template <BitOrder Order, class NextWord>
[[gnu::always_inline]] inline void RunCounter::add_words(uint32_t words, NextWord next_word) {
  const RunChunk* const table = RUN_CHUNKS<Order>.data();
  // One count table per chunk position, so that the increments of one word
  // never wait for each other: 4 KiB, in the first-level cache all along.
  uint32_t ended[CHUNKS_PER_WORD][256] = {};
  uint32_t open = open_;
  uint32_t before = open / OPEN_ONES;  // the last bit so far: the bit before the next chunk
  while (words > 0) {
    ShortLanes inner16 = {};
    for (uint32_t block = 0; block < SHORT_LANE_BLOCKS && words > 0; ++block) {
      const uint32_t n = words < LANE_WORDS ? words : LANE_WORDS;
      words -= n;
      ByteLanes inner8 = {};
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t word = next_word();
        // The word with the bit before it, so that each chunk's index is a
        // shift and a mask.
        const uint64_t bits = Order == BitOrder::low_first ? uint64_t{word} << 1 | before
                                                           : uint64_t{before} << 32 | word;
        before = Order == BitOrder::low_first ? static_cast<uint32_t>(bits >> 32) : word & 1;
        for (int k = 0; k < CHUNKS_PER_WORD; ++k) {
          const int shift = Order == BitOrder::low_first ? CHUNK_BITS * k
                                                         : 32 - CHUNK_BITS * (k + 1);
          const RunChunk& chunk = table[(bits >> shift) & 511];
          ByteLanes lanes;
          __builtin_memcpy(&lanes, &chunk, sizeof lanes);
          inner8 += lanes;
          ChunkStep step = {open + chunk.first, chunk.last};
          if (step.slot & CHANGE_CHECK) [[unlikely]]
            step = long_step(open, chunk);
          ++ended[k][step.slot];
          open = step.open;
        }
      }
      inner16 += __builtin_convertvector(inner8, ShortLanes);
    }
    add_inner(inner16);
  }
  open_ = open;
  add_ended(ended);
}

template <class NextWord>
[[gnu::always_inline]] inline void RunCounter::add_words_wide(uint32_t words, NextWord next_word) {
  // The draws go through a buffer in the first-level cache, so that the
  // kernel reads whole blocks and the draw stays inlined in its own loop.
  constexpr uint32_t BATCH_WORDS = 64 * WIDE_BLOCK_WORDS;
  alignas(64) uint32_t batch[BATCH_WORDS];
  uint32_t value = open_ / OPEN_ONES;
  uint64_t length = open_length();
  while (words >= WIDE_BLOCK_WORDS) {
    const uint32_t whole = words - words % WIDE_BLOCK_WORDS;
    const uint32_t n = whole < BATCH_WORDS ? whole : BATCH_WORDS;
    for (uint32_t i = 0; i < n; ++i) batch[i] = next_word();
    count_runs_wide(batch, n / WIDE_BLOCK_WORDS, total_, value, length);
    words -= n;
  }
  set_open(value, length);
  if (words > 0) add_words<BitOrder::low_first>(words, next_word);
}

// ---------------------------------------------------------------------------
// LenTest03: one bit position across draws.

inline constexpr int LEN03_PASSES = 1024;
inline constexpr uint32_t LEN03_DRAWS_PER_PASS = 1u << 23;
inline constexpr int LEN03_MAX_TRIALS = 256;

// Progress after a pass: the passes left, when a multiple of 100 and not 0.
struct Len03Progress {
  void operator()(int passes_left) const {
    if (passes_left != 0 && passes_left % 100 == 0) {
      std::printf("%d,", passes_left);
      std::fflush(stdout);
    }
  }
};
struct NoProgress {
  void operator()(int) const {}
};

// One trial: a draw that sets the starting bit, then `passes` passes of
// `draws_per_pass` draws. Each pass draws through a cursor of its own, so the
// state is written back after every pass. Returns the open run's length.
template <class F, class Progress = NoProgress>
int64_t len03_count(RunTables& tables, int bit_index, int passes = LEN03_PASSES,
                    uint32_t draws_per_pass = LEN03_DRAWS_PER_PASS, Progress progress = {}) {
  const uint32_t mask = uint32_t{1} << bit_index;
  RunCounter counter;
  counter.start((F::next32() & mask) != 0);
  for (int pass = 1; pass <= passes; ++pass) {
    typename F::Cursor draw;
    // 32 draws a word: 2 * acc + masked draw shifts the earlier draws up, so
    // the oldest lands in bit 31 + bit_index and the newest in bit_index.
    counter.add_words<BitOrder::high_first>(draws_per_pass / 32, [&] {
      uint64_t acc = 0;
#pragma GCC unroll 32
      for (int i = 0; i < 32; ++i) acc = 2 * acc + (draw.next32() & mask);
      return static_cast<uint32_t>(acc >> bit_index);
    });
    for (uint32_t left = draws_per_pass % 32; left > 0; --left)
      counter.add_bit((draw.next32() & mask) != 0);
    progress(passes - pass);
  }
  counter.add_to(tables);
  return counter.open_run();
}

// ---------------------------------------------------------------------------
// LenTestSer: the serial bit stream, bit 0 to bit 31 of each word.

inline constexpr int LENSER_MAX_TRIALS = 64;
inline constexpr int LENSER_DEFAULT_PASSES = 16;
inline constexpr uint32_t LENSER_WORDS_PER_PASS = 1u << 27;

// One trial: a starting word whose bit 31 sets the starting bit, then
// `passes` passes of `words_per_pass` words. Returns the open run's length
// (lCount). `wide`: through the wide kernel (where the processor has it).
template <class F>
int64_t lenser_count(RunTables& tables, int passes,
                     uint32_t words_per_pass = LENSER_WORDS_PER_PASS,
                     bool wide = wide_run_counting()) {
  RunCounter counter;
  counter.start(F::next32() >> 31);
  for (int pass = 0; pass < passes; ++pass) {
    typename F::Cursor draw;
    if (wide)
      counter.add_words_wide(words_per_pass, [&] { return draw.next32(); });
    else
      counter.add_words<BitOrder::low_first>(words_per_pass, [&] { return draw.next32(); });
  }
  counter.add_to(tables);
  return counter.open_run();
}

// ---------------------------------------------------------------------------
// Statistics and result text shared by both tests.

// E(L) for L = 1 to 63: E(1), halved from one length to the next.
struct ExpectedRuns {
  double of_length[RUN_SLOTS] = {};
  explicit ExpectedRuns(double first) {
    for (int length = 1; length < RUN_SLOTS; ++length, first *= 0.5) of_length[length] = first;
  }
};

struct ChiSums {
  double zero_runs = 0;
  double one_runs = 0;
  double total() const { return zero_runs + one_runs; }
};

// Sums of (observed - expected)^2 / expected over lengths 1 to 30.
inline ChiSums chi_square_sums(const RunTables& tables, const ExpectedRuns& expected) {
  ChiSums sums;
  for (int length = 1; length <= CHI_LENGTHS; ++length) {
    const double e = expected.of_length[length];
    const double d0 = tables.zero_runs.slot[length].value() - e;
    const double d1 = tables.one_runs.slot[length].value() - e;
    sums.zero_runs += d0 * d0 / e;
    sums.one_runs += d1 * d1 / e;
  }
  return sums;
}

using RunText = TextBuffer<8192>;

// Lines 1 to `lengths` of a trial's table: length, E(L) and the two counts.
inline void format_run_lines(RunText& text, const RunTables& tables, const ExpectedRuns& expected,
                             int lengths) {
  for (int length = 1; length <= lengths; ++length)
    text.add("%d\t%16.3f\t%16.0f\t%16.0f\n", length, expected.of_length[length],
             tables.zero_runs.slot[length].value(), tables.one_runs.slot[length].value());
}

// How the two tests differ in their result text.
struct LenTest03 {
  static constexpr const char* name = "LenTest03";
  static constexpr bool writes_open_run = false;
  static constexpr const char* time_file_format = "%.3f sec\n";
};
struct LenTestSer {
  static constexpr const char* name = "LenTestSer";
  static constexpr bool writes_open_run = true;  // the lCount line
  static constexpr const char* time_file_format = "%.3f\tsec\n";
};

struct RunFiles {
  char result[96];
  char time[96];
  char all_trials[96];
  RunFiles(const char* test, const char* tag) {
    std::snprintf(result, sizeof result, "%s-%s.txt", test, tag);
    std::snprintf(time, sizeof time, "%s-%s-time.txt", test, tag);
    std::snprintf(all_trials, sizeof all_trials, "%s-%s-all.txt", test, tag);
  }
};

// The text of one finished trial.
struct TrialText {
  RunText out;        // standard output: 30 lines, sums, seconds
  RunText result;     // result file: 63 lines, [lCount,] sums
  TextBuffer<64> time;  // time file
};

template <class Test>
void format_trial(TrialText& text, const RunTables& tables, const ExpectedRuns& expected,
                  int64_t open_run, double seconds) {
  const ChiSums sums = chi_square_sums(tables, expected);
  format_run_lines(text.out, tables, expected, CHI_LENGTHS);
  text.out.add("KaiSq(1to30)= %.3f, %.3f, %.3f\n", sums.zero_runs, sums.one_runs, sums.total());
  text.out.add("%.3f sec\n", seconds);
  format_run_lines(text.result, tables, expected, LONGEST_SLOT);
  if constexpr (Test::writes_open_run) text.result.add("lCount= %lld\n", static_cast<long long>(open_run));
  text.result.add("KaiSq(1to30)= 0:%.3f, 1:%.3f, Sum:%.3f\n", sums.zero_runs, sums.one_runs,
                  sums.total());
  text.time.add(Test::time_file_format, seconds);
}

// The trial goes to its result file and its time file together or to
// neither, so that the n-th time always belongs to the n-th result.
template <class Test>
bool report_trial(const RunFiles& files, const RunTables& tables, const ExpectedRuns& expected,
                  int64_t open_run, double seconds) {
  TrialText text;
  format_trial<Test>(text, tables, expected, open_run, seconds);
  print_now(text.out);
  const RecordPiece pieces[] = {{files.result, text.result.data(), text.result.size()},
                                {files.time, text.time.data(), text.time.size()}};
  return append_record(pieces, 2);
}

// The all-trials file: a header of trial numbers, then per bit value 63 rows
// (lengths 1 to 63) of every trial's count. Only the trials whose result
// reached the result file are written (`written` null: all), under their
// numbers, so that the table matches that file; no table when none did. With
// 256 trials it runs to about half a megabyte, so it goes out in pieces of
// whole rows, as one record: a piece that cannot be written takes the whole
// table back.
inline void write_all_trials(const char* path, const RunTables* history, int trials,
                             const bool* written = nullptr) {
  const auto listed = [&](int t) { return written == nullptr || written[t]; };
  int listed_trials = 0;
  for (int t = 0; t < trials; ++t) listed_trials += listed(t);
  if (listed_trials == 0) return;
  const DeferSignals defer;
  AppendFile file(path);
  TextBuffer<65536> text;
  // A row takes at most 19 characters per trial (a count below 2^63 has 19 digits).
  const size_t longest_row = 20 * static_cast<size_t>(trials) + 16;
  const auto make_room = [&] {
    if (65536 - text.size() < longest_row) {
      file.write(text);
      text.clear();
    }
  };
  for (int t = 1; t <= trials; ++t)
    if (listed(t - 1)) text.add("%d\t", t);
  text.add("\n");
  for (int bit = 0; bit <= 1; ++bit) {
    text.add(bit == 0 ? "Len of 0\n" : "\nLen of 1\n");
    for (int length = 1; length <= LONGEST_SLOT; ++length) {
      make_room();
      for (int t = 0; t < trials; ++t) {
        if (!listed(t)) continue;
        const RunTable& table = bit == 0 ? history[t].zero_runs : history[t].one_runs;
        text.add("%16.0f\t", table.slot[length].value());
      }
      text.add("\n");
    }
  }
  file.write(text);
}

// ---------------------------------------------------------------------------
// The programs.

// program xx [yy]: bit xx (0 to 31) in yy trials (1 to 256, default 1).
// Bad arguments print one usage line and end with status -1, touching
// neither the generator nor any file.
struct Len03Args {
  int bit_index = 0;
  int trials = 1;
};

// Reads `xx [yy]`; returns the usage line to print when they are not valid.
inline const char* len03_args(int argc, char** argv, Len03Args& args) {
  if (argc < 2) return "2:program.exe xx( 0 to 31 )";
  args.bit_index = parse_int(argv[1]);
  if (args.bit_index < 0 || args.bit_index > 31) return "1:program.exe xx( 0 to 31 )";
  args.trials = 1;
  if (argc > 2) {
    args.trials = parse_int(argv[2]);
    if (args.trials < 1 || args.trials > LEN03_MAX_TRIALS) return "3:program.exe xx yy( 1 to 256 )";
  }
  return nullptr;
}

// The trial sizes are parameters for tests; the programs use the defaults.
template <class F>
int len03_run(int argc, char** argv, const char* tag = F::tag, int passes = LEN03_PASSES,
              uint32_t draws_per_pass = LEN03_DRAWS_PER_PASS) {
  require_processor<F>(argv[0]);
  Len03Args args;
  if (const char* usage = len03_args(argc, argv, args)) {
    std::printf("%s\n", usage);
    return -1;
  }
  const int bit_index = args.bit_index;
  const int trials = args.trials;

  static RunTables history[LEN03_MAX_TRIALS];
  static bool written[LEN03_MAX_TRIALS];
  const RunFiles files(LenTest03::name, tag);
  // 2^33 comparisons: E(L) = 2^33 * 0.125 * 0.5^(L - 1).
  const ExpectedRuns expected(8589934592.0 * 0.125);
  reseed<F>();
  for (int t = 0; t < trials; ++t) {
    const double start = start_tick();
    reseed<F>();
    print_seed_line(run_state.seeds);
    RunTables& tables = history[t];
    tables = {};
    const int64_t open_run =
        len03_count<F>(tables, bit_index, passes, draws_per_pass, Len03Progress{});
    print_now("\n", 1);
    const double seconds = elapsed_seconds(start);
    written[t] = report_trial<LenTest03>(files, tables, expected, open_run, seconds);
  }
  write_all_trials(files.all_trials, history, trials, written);
  return 0;
}

// program [Loop [jLoop]]: Loop trials (clamped to 1 to 64, default 64) of
// jLoop passes (at least 1, default 16). No argument is rejected.
struct LenserArgs {
  int trials = LENSER_MAX_TRIALS;
  int passes = LENSER_DEFAULT_PASSES;
};

inline LenserArgs lenser_args(int argc, char** argv) {
  LenserArgs args;
  if (argc > 1) {
    args.trials = parse_int(argv[1]);
    if (args.trials < 1) args.trials = 1;
    if (args.trials > LENSER_MAX_TRIALS) args.trials = LENSER_MAX_TRIALS;
  }
  if (argc > 2) {
    args.passes = parse_int(argv[2]);
    if (args.passes < 1) args.passes = 1;
  }
  return args;
}

// The values in use, each only where its argument was given.
template <size_t N>
void format_lenser_args(TextBuffer<N>& line, int argc, const LenserArgs& args) {
  if (argc > 1) line.add("Loop= %d\t", args.trials);
  if (argc > 2) line.add("jLoop= %d\t", args.passes);
  line.add("\n");
}

template <class F>
int lenser_run(int argc, char** argv, const char* tag = F::tag,
               uint32_t words_per_pass = LENSER_WORDS_PER_PASS) {
  require_processor<F>(argv[0]);
  const LenserArgs args = lenser_args(argc, argv);
  const int trials = args.trials;
  const int passes = args.passes;
  TextBuffer<64> line;
  format_lenser_args(line, argc, args);
  print_now(line);

  static RunTables history[LENSER_MAX_TRIALS];
  static bool written[LENSER_MAX_TRIALS];
  const RunFiles files(LenTestSer::name, tag);
  // jLoop * 2^32 comparisons: E(1) = 2^29 * jLoop.
  const ExpectedRuns expected(536870912.0 * passes);
  reseed<F>();
  // Printed word by word: the command line may be longer than any buffer.
  for (int i = 0; i < argc; ++i) std::printf("%s\t", argv[i]);
  std::printf("iLoop= %d, jLoop= %d\n", static_cast<int>(LENSER_WORDS_PER_PASS), passes);
  std::fflush(stdout);
  for (int t = 0; t < trials; ++t) {
    reseed<F>();
    print_seed_line(run_state.seeds);
    RunTables& tables = history[t];
    tables = {};
    const double start = start_tick();
    const int64_t open_run = lenser_count<F>(tables, passes, words_per_pass);
    const double seconds = elapsed_seconds(start);
    written[t] = report_trial<LenTestSer>(files, tables, expected, open_run, seconds);
  }
  write_all_trials(files.all_trials, history, trials, written);
  return 0;
}
