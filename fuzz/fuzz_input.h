// What the fuzz targets make of the fuzzer's bytes.
//
// A command line: the bytes split at NUL into arguments after a program name,
// kept in storage of exactly their size, so that AddressSanitizer sees a read
// past the end of any argument. At most 80 arguments.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class FuzzArgv {
 public:
  FuzzArgv(const char* program, const uint8_t* data, size_t size) {
    add(program, std::strlen(program));
    size_t start = 0;
    for (size_t i = 0; i <= size && args_.size() < 81; ++i) {
      if (i == size || data[i] == 0) {
        add(reinterpret_cast<const char*>(data + start), i - start);
        start = i + 1;
      }
    }
    if (size == 0) args_.pop_back();  // no bytes: the program name alone
    for (auto& a : args_) argv_.push_back(a.get());
    argv_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(argv_.size()) - 1; }
  char** argv() { return argv_.data(); }

 private:
  void add(const char* text, size_t n) {
    std::unique_ptr<char[]> arg(new char[n + 1]);
    std::memcpy(arg.get(), text, n);
    arg[n] = '\0';
    args_.push_back(std::move(arg));
  }
  std::vector<std::unique_ptr<char[]>> args_;
  std::vector<char*> argv_;
};

// A fact that must hold whatever the input: on failure, the message and an
// abort, which the fuzzer records as a crash with its input.
#define FUZZ_CHECK(condition)                                                         \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

// Standard output of the code under test goes to /dev/null for the whole run.
struct QuietStdout {
  QuietStdout() { (void)std::freopen("/dev/null", "w", stdout); }
};
