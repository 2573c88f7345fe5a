#include "harness/output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

void print_now(const char* data, size_t size) {
  std::fwrite(data, 1, size, stdout);
  std::fflush(stdout);
}

bool output_path_writable(const char* path) {
  struct stat st;
  const bool existed = stat(path, &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  if (!existed) unlink(path);
  return true;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

void report(const char* path, const char* what, int error) {
  std::fprintf(stderr, "%s: cannot %s: %s\n", path, what, std::strerror(error));
}

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
  return set;
}

}  // namespace

DeferSignals::DeferSignals() {
  const sigset_t block = ending_signals();
  sigprocmask(SIG_BLOCK, &block, &saved_);
}

DeferSignals::~DeferSignals() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

AppendFile::AppendFile(const char* path)
    : path_(path), fd_(open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666)) {
  // Reading back the last byte needs read access; a write-only file is still
  // appended to.
  if (fd_ < 0 && errno == EACCES) fd_ = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    report(path_, "open for appending", errno);
    return;
  }
  int status;
  while ((status = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  // Without a lock (a file system that has none) the record is still written
  // in one piece where it can be; only taking it back needs care (cut_back).
  locked_ = status == 0;
  struct stat st;
  if (fstat(fd_, &st) != 0) return;
  size_before_ = st.st_size;
  char last = '\n';
  if (st.st_size > 0 && pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n') {
    std::fprintf(stderr,
                 "%s: ends in an unfinished line (a writer stopped mid-write); it is kept as a "
                 "line of its own\n",
                 path_);
    write("\n", 1);
  }
}

void AppendFile::write(const char* data, size_t size) {
  if (fd_ < 0) return;
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      report(path_, "write", error);
      undo();
      return;
    }
    written_ += n;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Another writer can append only while nobody holds the lock; without it, the
// record is taken back only when the file holds nothing after it.
bool AppendFile::cut_back() {
  if (size_before_ < 0) return false;
  struct stat st;
  if (!locked_ && (fstat(fd_, &st) != 0 || st.st_size != size_before_ + written_)) return false;
  while (ftruncate(fd_, size_before_) != 0)
    if (errno != EINTR) return false;
  written_ = 0;
  return true;
}

void AppendFile::undo() {
  if (fd_ < 0) return;
  if (written_ > 0 && !cut_back())
    std::fprintf(stderr, "%s: the unfinished record could not be taken back: %lld bytes of it remain\n",
                 path_, written_);
  ::close(fd_);  // also releases the lock
  fd_ = -1;
}

bool AppendFile::close() {
  if (fd_ < 0) return false;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    report(path_, "write", errno);
    return false;
  }
  return true;
}

AppendFile::~AppendFile() { close(); }

bool append_record(const RecordPiece* pieces, int count) {
  constexpr int MAX_PIECES = 4;
  if (count > MAX_PIECES) return false;
  const DeferSignals defer;
  std::optional<AppendFile> files[MAX_PIECES];
  bool ok = true;
  int opened = 0;
  // Every file is opened and locked before any is written, always in the
  // callers' one order, so that a record goes to all of them or to none.
  for (; opened < count && ok; ++opened) ok = files[opened].emplace(pieces[opened].path).ok();
  for (int i = 0; i < opened && ok; ++i) {
    files[i]->write(pieces[i].data, pieces[i].size);
    ok = files[i]->ok();
  }
  for (int i = 0; i < opened; ++i) {
    if (!ok) files[i]->undo();
    ok = files[i]->close() && ok;
  }
  return ok;
}

bool append_to_file(const char* path, const char* data, size_t size) {
  const RecordPiece piece = {path, data, size};
  return append_record(&piece, 1);
}

bool tag_characters_allowed(std::string_view text) {
  return (text.empty() || text[0] != '.') &&
         text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789._-") == std::string_view::npos;
}

bool valid_result_tag(std::string_view text) {
  return !text.empty() && text.size() <= MAX_RESULT_TAG && tag_characters_allowed(text);
}
