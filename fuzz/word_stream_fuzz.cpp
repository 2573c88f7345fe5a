// The word-stream reader on arbitrary bytes arriving in arbitrary pieces.
//
// Input: byte 0 says how many schedule bytes follow (and, with byte 1,
// whether the stream is the payload repeated past the reader's 1 MiB buffer);
// byte 1 picks where trials begin; then the schedule; the rest is the payload. Each schedule
// byte is what one read returns: a piece of that many bytes, an interruption
// (EINTR), "try again" (EAGAIN), a read error, or the end of input; after the
// schedule the rest comes at once. The reader's read() is this file's, for its
// descriptor only. Every word handed out must be the next four bytes of the
// stream, little-endian, up to the last whole word before the end; the words
// read and the trials counted must agree.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "generators/word_stream.h"

namespace {

constexpr int STREAM_FD = 999999;  // never open: poll() on it returns at once

struct Feed {
  const uint8_t* schedule = nullptr;
  size_t schedule_size = 0;
  size_t next_step = 0;
  const uint8_t* payload = nullptr;
  size_t payload_size = 0;
  uint64_t stream_size = 0;  // payload repeated to this length
  uint64_t delivered = 0;
  bool ended = false;        // end of input or an error was returned
};

Feed feed;
std::vector<uint8_t> stream;  // the payload repeated to the stream's length

uint32_t stream_word(uint64_t index) {
  const uint8_t* p = stream.data() + 4 * index;
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
}

ssize_t serve(void* buffer, size_t capacity) {
  if (feed.ended || capacity == 0) return 0;
  size_t piece = capacity;
  if (feed.next_step < feed.schedule_size) {
    const uint8_t step = feed.schedule[feed.next_step++];
    if (step == 255) {
      errno = EINTR;
      return -1;
    }
    if (step == 254) {
      errno = EAGAIN;
      return -1;
    }
    if (step == 253) {
      feed.ended = true;
      errno = EIO;
      return -1;
    }
    if (step == 0) {
      feed.ended = true;
      return 0;
    }
    piece = step;
  }
  const uint64_t left = feed.stream_size - feed.delivered;
  if (left == 0) {
    feed.ended = true;
    return 0;
  }
  if (piece > capacity) piece = capacity;
  if (piece > left) piece = static_cast<size_t>(left);
  std::memcpy(buffer, stream.data() + feed.delivered, piece);
  feed.delivered += piece;
  return static_cast<ssize_t>(piece);
}

// Bytes the reader will get before the end: the schedule decides where the
// input ends early.
uint64_t bytes_before_end() {
  Feed copy = feed;
  uint64_t total = 0;
  for (size_t i = copy.next_step; i < copy.schedule_size; ++i) {
    const uint8_t step = copy.schedule[i];
    if (step == 253 || step == 0) return total;
    if (step < 253) total += step;
    if (total >= copy.stream_size) return copy.stream_size;
  }
  return copy.stream_size;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t capacity) {
  if (fd == STREAM_FD) return serve(buffer, capacity);
  return syscall(SYS_read, fd, buffer, capacity);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t schedule_size = data[0] & 63;
  // One input in eight reads past the 1 MiB buffer: it costs a fill and a
  // quarter of a million checked words.
  const bool long_stream = (data[0] & 0xc0) == 0xc0 && (data[1] & 1);
  const uint8_t mix = data[1];
  if (size < 2 + schedule_size + 1) return 0;
  feed = Feed{};
  feed.schedule = data + 2;
  feed.schedule_size = schedule_size;
  feed.payload = data + 2 + schedule_size;
  feed.payload_size = size - 2 - schedule_size;
  feed.stream_size = long_stream ? (uint64_t{1} << 20) + 4 * feed.payload_size + 3
                                 : feed.payload_size;
  stream.resize(feed.stream_size);
  // The payload, then copies of the growing prefix: few copies for any length.
  uint64_t made = std::min<uint64_t>(feed.payload_size, feed.stream_size);
  std::memcpy(stream.data(), feed.payload, made);
  while (made < feed.stream_size) {
    const uint64_t n = std::min(made - made % feed.payload_size, feed.stream_size - made);
    std::memcpy(stream.data() + made, stream.data(), n);
    made += n;
  }
  // A piece can be smaller than a read asks for, but the schedule's pieces
  // are at most 252 bytes, and the rest of a long stream comes at once.
  const uint64_t words = bytes_before_end() / 4;

  WordStreamState& s = WordStream::state;
  stream_open(s, STREAM_FD);
  int trials = 0;
  uint64_t drawn = 0;
  for (unsigned round = 0; drawn < words; ++round) {
    const bool new_trial = (mix >> (round % 8)) & 1;
    if (new_trial || round == 0) {
      const bool drew_since = round == 0 || stream_words_read(s) != s.trial_start;
      WordStream::seed();
      trials += drew_since;
      FUZZ_CHECK(s.trial == trials);
    }
    // Alternately through a cursor (the hot loops) and one word at a time.
    const uint64_t run = 1 + (round * 2654435761u + mix) % 70000;
    const uint64_t n = run < words - drawn ? run : words - drawn;
    if (round & 1) {
      WordStream::Cursor draw;
      for (uint64_t i = 0; i < n; ++i, ++drawn) FUZZ_CHECK(draw.next32() == stream_word(drawn));
    } else {
      for (uint64_t i = 0; i < n; ++i, ++drawn) FUZZ_CHECK(WordStream::next32() == stream_word(drawn));
    }
    FUZZ_CHECK(stream_words_read(s) == drawn);
  }
  return 0;
}
