// Whole small text files for the runner: its plan, its job records and the
// result files it reads back.
#pragma once
#include <string>
#include <vector>

namespace suite {

// The whole file; false when it cannot be opened or read.
bool read_text(const std::string& path, std::string& text);

// Writes a whole file through a temporary and a rename, so a reader never
// sees half of it; with `sync`, the text is on the disk before the rename.
bool write_atomically(const std::string& path, const std::string& text, bool sync = false);

// The lines of a text, without their line ends; a last line without one
// counts too.
std::vector<std::string> lines_of(const std::string& text);

// The pieces between separators: "a\t\tb" gives "a", "", "b".
std::vector<std::string> split(const std::string& text, char separator);

}  // namespace suite
