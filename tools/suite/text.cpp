/*
 * Whole-file reading and replacing, and splitting text into lines or fields, for the runner's
 * plan, records and result files.
 */
#include "tools/suite/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "harness/output.h"

namespace suite {

bool read_text(const std::string& path, std::string& text) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

bool write_atomically(const std::string& path, const std::string& text, bool sync) {
  // The temporary sits beside the target, so the rename stays on one filesystem and replaces the
  // old file in one step. A failed write leaves the .new file behind and the old file untouched.
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = write_all(fd, text.data(), text.size()) && (!sync || fsync(fd) == 0);
  if (close(fd) != 0 || !written) return false;
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// "a\n\nb\n" gives "a", "", "b"; a final newline adds no empty line, and empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // There is always at least one piece: empty text gives one empty piece, and "a," gives "a" and
  // "".
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace suite
