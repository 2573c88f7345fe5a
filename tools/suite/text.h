// Whole small text files for the runner: its plan, its job records and the
// result files it reads back.
#pragma once
#include <string>

namespace suite {

// The whole file; false when it cannot be opened or read.
bool read_text(const std::string& path, std::string& text);

// Writes a whole file through a temporary and a rename, so a reader never
// sees half of it.
bool write_atomically(const std::string& path, const std::string& text);

}  // namespace suite
