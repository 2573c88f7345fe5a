/*
 * Runs built programs as child processes for end-to-end tests and collects their output, exit
 * status and peak memory, alongside file helpers and a headless Chromium check. start_program
 * forks and returns at once. The run_program overloads all end in the four-argument one. It reads
 * standard output from a pipe and standard error from a temporary file, kills the child with
 * SIGKILL when a stop condition holds, then reaps it with wait4. TempDir gives tests a scratch
 * directory.
 */
#include "unittests/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

// SUITE_BIN_DIR is a build macro; the name "a" becomes SUITE_BIN_DIR + "/a".
std::string program_path(const std::string& name) { return std::string(SUITE_BIN_DIR) + "/" + name; }

pid_t start_program(const std::vector<std::string>& argv, const std::string& dir,
                    const std::string& stdin_path, const std::string& stdout_path,
                    const std::string& stderr_path) {
  const pid_t pid = fork();
  if (pid == 0) {
    // An empty path keeps the stream inherited from the test; a failed freopen counts as failure.
    auto redirect = [](const std::string& path, const char* mode, std::FILE* stream) {
      return path.empty() || std::freopen(path.c_str(), mode, stream) != nullptr;
    };
    // A failed chdir or redirection exits with 127, the same status as a failed execv, so the
    // caller sees one code for both.
    if (chdir(dir.c_str()) != 0 || !redirect(stdin_path, "r", stdin) ||
        !redirect(stdout_path, "w", stdout) || !redirect(stderr_path, "w", stderr))
      _exit(127);
    // Unlike the four-argument run_program, argv[0] is always taken as a name in the bin
    // directory.
    const std::string path = program_path(argv[0]);
    std::vector<char*> args;
    args.push_back(const_cast<char*>(path.c_str()));
    for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
    args.push_back(nullptr);
    execv(path.c_str(), args.data());
    _exit(127);
  }
  return pid;
}

ProgramRun run_program(const std::vector<std::string>& argv, const std::string& dir,
                       int stop_after_lines, const std::string& stdin_path) {
  StopWhen stop;
  // Counts newlines in all output so far: with 2, "a\nb" does not stop but "a\nb\n" does. A
  // negative count leaves stop empty, reading to the end.
  if (stop_after_lines >= 0)
    stop = [stop_after_lines](const std::string& out) {
      return std::count(out.begin(), out.end(), '\n') >= stop_after_lines;
    };
  return run_program(argv, dir, stop, stdin_path);
}

ProgramRun run_program(const std::vector<std::string>& argv, const std::string& dir,
                       const StopWhen& stop, const std::string& stdin_path) {
  // An empty stop_err turns off the polling of standard error.
  return run_program(argv, dir, stop, StopWhen(), stdin_path);
}

namespace {

// The standard error written so far, read without moving the shared offset.
std::string read_from_start(int fd) {
  std::string text;
  char buffer[4096];
  // The loop ends on end of file (0) or an error (negative).
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv, const std::string& dir,
                       const StopWhen& stop, const StopWhen& stop_err,
                       const std::string& stdin_path) {
  ProgramRun run;
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return run;
  // Standard error goes to a file rather than a pipe so it can be reread whole from offset 0 on
  // every check.
  char err_name[] = "/tmp/e2e-stderr-XXXXXX";
  const int err_fd = mkstemp(err_name);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
    dup2(in_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_fd, 2);
    close(out_pipe[0]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A name without a slash is looked up in the bin directory; the child's own argv[0] stays as
    // given.
    const std::string path = argv[0].find('/') == std::string::npos ? program_path(argv[0]) : argv[0];
    execv(path.c_str(), args.data());
    _exit(127);
  }
  // The parent's copy of the write end must be closed, or read would never return 0 after the
  // child exits.
  close(out_pipe[1]);
  char buffer[4096];
  for (;;) {
    if (stop_err) {
      // Wait for output briefly, then look at standard error.
      pollfd out = {out_pipe[0], POLLIN, 0};
      // Waits at most 5 ms. Standard error is checked whether or not output arrived, and a timeout
      // (0) skips the read, which could block. An error (-1) falls through to read.
      const int ready = poll(&out, 1, 5);
      if (stop_err(read_from_start(err_fd))) {
        kill(pid, SIGKILL);
        run.stopped = true;
        break;
      }
      if (ready == 0) continue;
    }
    const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.out.append(buffer, static_cast<size_t>(n));
    // stop sees all output gathered so far, so a line split across reads counts once complete.
    if (stop && stop(run.out)) {
      kill(pid, SIGKILL);
      run.stopped = true;
      break;
    }
  }
  close(out_pipe[0]);
  int status = 0;
  struct rusage usage {};
  // Reaps the child even after SIGKILL. On Linux, ru_maxrss is in kilobytes.
  wait4(pid, &status, 0, &usage);
  run.max_rss_kib = usage.ru_maxrss;
  // A child killed by a signal leaves exit_code at -1.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.err = read_file(err_name);
  close(err_fd);
  unlink(err_name);
  return run;
}

TempDir::TempDir() {
  char name[] = "/tmp/e2e-XXXXXX";
  path_ = mkdtemp(name);
}

TempDir::~TempDir() {
  // Write permission is restored first so rm can empty directories a test made read-only.
  const std::string command = "chmod -R u+w '" + path_ + "' && rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot write " << path;
    return;
  }
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string chromium_path() {
  const char* browser = "/usr/bin/chromium";
  // Empty when the binary is absent or not executable.
  return access(browser, X_OK) == 0 ? browser : "";
}

ProgramRun run_chromium(const std::string& dir, const std::string& what, const std::string& url) {
  // Each call's profile lives under dir. Only the exit code and the screenshot file are used by
  // page_renders.
  return run_program({chromium_path(), "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                      "--no-first-run", "--disable-background-networking",
                      "--disable-component-update", "--disable-sync", "--user-data-dir=" + dir + "/profile",
                      "--window-size=1000,800", what, url},
                     dir);
}

bool page_renders(const std::string& dir, const std::string& page) {
  write_file(dir + "/blank.html", "<!DOCTYPE html><html><body></body></html>\n");
  if (run_chromium(dir, "--screenshot=" + dir + "/page.png", "file://" + page).exit_code != 0 ||
      run_chromium(dir, "--screenshot=" + dir + "/blank.png", "file://" + dir + "/blank.html").exit_code != 0)
    return false;
  const size_t blank = read_file(dir + "/blank.png").size();
  // With a blank screenshot of 2000 bytes, the page's must exceed 10000. A missing or empty blank
  // screenshot gives false.
  return blank > 0 && read_file(dir + "/page.png").size() > 5 * blank;
}
