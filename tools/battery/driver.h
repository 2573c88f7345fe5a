// The battery's run: reads the source block by block, and after 2^20 words
// and every doubling up to the longest length asks the battery for its
// results and prints a summary; stops at the first summary holding a FAIL
// unless told to keep going.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>

namespace battery {

inline constexpr int FIRST_SUMMARY_LOG2 = 20;

struct RunOptions {
  uint64_t max_words = uint64_t{1} << 36;
  bool keep_going = false;
  int threads = 1;
  const char* json_path = nullptr;  // every result of every length, when set
  const char* source_name = "";
  bool progress = false;  // a live line on standard error (a terminal)
  // The width of the source's words (8, 16, 32 or 64): the stream is the
  // same bytes whatever the width, the width says how the views read it.
  int word_bits = 32;
  bool reverse_bits = false;  // every word bit-reversed before the views
};

// Fills words[0..n) with the next 32-bit words of the stream (its next 4n
// bytes, whatever the width of the source's words); returns how many it
// filled (fewer: the input ended).
using FillWords = std::function<size_t(uint32_t* words, size_t n)>;

// Exit statuses: no summary held a FAIL, one did, the input ended before the
// first summary, an interruption before the first summary.
inline constexpr int RUN_PASSED = 0, RUN_FAILED = 1, RUN_TOO_SHORT = 3, RUN_INTERRUPTED = 130;

// Runs the battery and prints to `out`; `stop` (set by a signal handler)
// ends the run after the last complete summary.
int run_battery(const FillWords& fill, const RunOptions& options, FILE* out,
                const volatile int* stop = nullptr);

// "4 MiB", "256 MiB", "4 GiB": the bytes of a number of W-bit words.
void format_bytes(uint64_t words, int word_bits, char* text, size_t size);
// "2^26 words" for a power of two, else "123456 words".
void format_words(uint64_t words, char* text, size_t size);

}  // namespace battery
