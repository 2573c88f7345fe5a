/*
 * Reads 32-bit words into a buffer, from a descriptor or a fill callback, and hands them out as
 * spans. When input runs dry, it reports the cut-short trial and exits. stream_open or
 * stream_open_fill resets the state first. stream_refill moves the running word count forward and
 * fills again. stream_begin_trial marks, in that count, where a trial starts.
 */
#include "generators/word_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void stream_open(WordStreamState& s, int fd) {
  s.pos = s.buffer;
  s.end = s.buffer;
  s.fd = fd;
  s.fill = nullptr;
  s.fill_from = nullptr;
  s.at_end = false;
  s.read_error = 0;
  s.leftover_bytes = 0;
  s.words_before = 0;
  s.trial_start = 0;
  s.trial = 0;
  widen_pipe(fd, sizeof s.buffer);
}

void stream_open_fill(WordStreamState& s, size_t (*fill)(void* from, uint32_t* words, size_t n),
                      void* from) {
  stream_open(s, -1);
  s.fill = fill;
  s.fill_from = from;
}

void widen_pipe([[maybe_unused]] int fd, [[maybe_unused]] size_t bytes) {
#ifdef F_SETPIPE_SZ
  // Fails harmlessly on anything but a pipe, or above the system's limit.
  if (fd >= 0) fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
#endif
}

void stream_begin_trial(WordStreamState& s) {
  const uint64_t at = stream_words_read(s);
  // A new trial begins only if words were read since the last one began, so beginning twice at one
  // count counts once. The first call always starts trial 1.
  if (s.trial == 0 || at != s.trial_start) {
    ++s.trial;
    s.trial_start = at;
  }
  if (s.reseeded != nullptr) s.reseeded();
}

WordRead read_words(int fd, uint32_t* words, size_t n) {
  char* bytes = reinterpret_cast<char*>(words);
  const size_t capacity = n * 4;
  WordRead r = {0, 0, false, 0};
  size_t filled = 0;
  // Loops until the buffer is full, so short reads from a pipe are joined. For example, 10 bytes
  // before end give 2 words and 2 leftover bytes.
  while (filled < capacity) {
    const ssize_t got = read(fd, bytes + filled, capacity - filled);
    if (got > 0) {
      filled += static_cast<size_t>(got);
    } else if (got == 0) {
      r.at_end = true;
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // On a non-blocking descriptor, wait with no timeout until it is readable, then read again.
      pollfd wait = {fd, POLLIN, 0};
      poll(&wait, 1, -1);
    } else {
      r.error = errno;
      r.at_end = true;
      break;
    }
  }
  r.words = filled / 4;
  r.leftover_bytes = filled % 4;
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < r.words; ++i) words[i] = __builtin_bswap32(words[i]);
  return r;
}

namespace {

// A fill always holds whole words, so the cursor never sees a partial one.
size_t fill_buffer(WordStreamState& s) {
  if (s.fill != nullptr) {
    const size_t words = s.fill(s.fill_from, s.buffer, STREAM_BUFFER_WORDS);
    // A short fill marks the end, so the next refill does not call the source again.
    s.at_end = words < STREAM_BUFFER_WORDS;
    return words;
  }
  const WordRead r = read_words(s.fd, s.buffer, STREAM_BUFFER_WORDS);
  s.at_end = r.at_end;
  s.read_error = r.error;
  s.leftover_bytes = r.leftover_bytes;
  return r.words;
}

[[noreturn]] void report_cut_short(const WordStreamState& s) {
  const uint64_t total = s.words_before;
  const int trial = s.trial > 0 ? s.trial : 1;
  char bytes[64] = "";
  if (s.leftover_bytes > 0)
    std::snprintf(bytes, sizeof bytes, " and %zu bytes of an incomplete word", s.leftover_bytes);
  char error[160] = "";
  if (s.read_error != 0)
    std::snprintf(error, sizeof error, " (read failed: %s)", std::strerror(s.read_error));
  std::fflush(stdout);
  std::fprintf(stderr,
               "%s: input ended after %llu words%s%s, %llu of them in trial %d, which is cut short"
               " and not reported\n",
               s.program, static_cast<unsigned long long>(total), bytes, error,
               static_cast<unsigned long long>(total - s.trial_start), trial);
  std::exit(STREAM_CUT_SHORT_STATUS);
}

}  // namespace

WordSpan stream_refill(WordStreamState& s) {
  // Counts the words of the previous span before resetting it.
  s.words_before += static_cast<uint64_t>(s.end - s.buffer);
  s.pos = s.buffer;
  s.end = s.buffer;
  if (!s.at_end) s.end = s.buffer + fill_buffer(s);
  // No words means the input ended, so the process exits rather than return an empty span.
  if (s.end == s.buffer) report_cut_short(s);
  return {s.pos, s.end};
}
