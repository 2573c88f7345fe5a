// Result text: format once into a fixed buffer, then write the same bytes to
// standard output and append them to the result file.
#pragma once
#include <signal.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

template <size_t Capacity>
class TextBuffer {
 public:
  [[gnu::format(printf, 2, 3)]] void add(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(data_ + size_, Capacity - size_, format, args);
    va_end(args);
    // A format that does not fit is a programming error: stop rather than truncate.
    if (n < 0 || static_cast<size_t>(n) >= Capacity - size_) overflow();
    size_ += static_cast<size_t>(n);
  }
  void clear() { size_ = 0; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  [[noreturn]] static void overflow() {
    std::fputs("internal error: result text exceeds its buffer\n", stderr);
    std::abort();
  }
  char data_[Capacity];
  size_t size_ = 0;
};

// Writes all of data to a file descriptor, resuming after short writes and
// interruptions; false on an error, with errno telling which.
bool write_all(int fd, const char* data, size_t size);

// Whether a file can be written at `path`: created there, or opened for
// writing when it exists. The tools ask before long work starts, so that an
// output path that cannot be written is said at once, not after hours.
// Leaves behind no file that was not there; false with errno telling why.
bool output_path_writable(const char* path);

// A tag that becomes part of result file names: 1 to MAX_RESULT_TAG letters,
// digits, '.', '_' and '-', not first '.'.
inline constexpr size_t MAX_RESULT_TAG = 40;
bool tag_characters_allowed(std::string_view text);
bool valid_result_tag(std::string_view text);

// Writes to standard output and flushes, so a person or a pipe sees it at once.
void print_now(const char* data, size_t size);

// Appends to a file in the working directory as one record (see AppendFile):
// whole or not at all. Reports a failure on standard error with the file name
// and reason; returns success.
bool append_to_file(const char* path, const char* data, size_t size);

template <size_t N>
void print_now(const TextBuffer<N>& text) {
  print_now(text.data(), text.size());
}

template <size_t N>
bool append_to_file(const char* path, const TextBuffer<N>& text) {
  return append_to_file(path, text.data(), text.size());
}

// One piece of a record that spans several files.
struct RecordPiece {
  const char* path;
  const char* data;
  size_t size;
};

// Appends each piece to its file, all or none: when one cannot be written
// whole, the pieces already written are taken back, so no file holds a part
// of the record the others lack. Returns success.
bool append_record(const RecordPiece* pieces, int count);

// Holds back the signals that end a program from the keyboard or a process
// manager (SIGINT, SIGTERM, SIGHUP, SIGQUIT) while a record is written; one
// that arrives meanwhile takes effect when the guard ends, after the record
// is whole. SIGKILL cannot be held back.
class DeferSignals {
 public:
  DeferSignals();
  ~DeferSignals();
  DeferSignals(const DeferSignals&) = delete;
  DeferSignals& operator=(const DeferSignals&) = delete;

 private:
  sigset_t saved_;  // the caller's signal mask
};

// A result file opened to append one record, written in one or more pieces.
// The file is locked (flock) against the suite's other writers until close,
// so that programs sharing a file never interleave inside a record and a
// failed record can be cut off again: when a piece cannot be written whole,
// the file goes back to the size it had before the record. A file that does
// not end in a line end was left by a writer that died mid-write (SIGKILL);
// its unfinished line is ended and kept as a line of its own, which
// rngreport reports and skips (one that lacks only its line end is whole).
// A failure to open or write is reported once on standard error with the
// file name and reason; later pieces are skipped.
class AppendFile {
 public:
  explicit AppendFile(const char* path);
  ~AppendFile();  // closes the file if close() was not called
  // Closes the file; true when every piece reached it.
  bool close();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  void write(const char* data, size_t size);
  template <size_t N>
  void write(const TextBuffer<N>& text) {
    write(text.data(), text.size());
  }
  bool ok() const { return fd_ >= 0; }
  // Takes the record back (cuts the file to its former size) and closes.
  void undo();

 private:
  bool cut_back();
  const char* path_;
  int fd_;
  bool locked_ = false;
  long long size_before_ = -1;  // -1: unknown, the record cannot be taken back
  long long written_ = 0;       // bytes of this record in the file
};

// The common case: the trial's text to standard output, then to its file.
template <size_t N>
void print_and_append(const TextBuffer<N>& text, const char* path) {
  print_now(text);
  append_to_file(path, text);
}
