// rngreport on arbitrary files: the first byte picks the file name (which
// decides how the file is read), the rest is its content. The file is parsed,
// summarized and every output written, to /dev/null.
#include <string>

#include "fuzz/fuzz_input.h"
#include "tools/report/parse.h"
#include "tools/report/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* null = std::fopen("/dev/null", "w");
  if (size == 0) return 0;
  static const char* const names[] = {
      "ChiTest7-xor.txt", "LenTest03-mt.txt", "LenTestSer-Rb5u.txt", "outData.txt",
      "lag-xor.log",      "chi6-sfmt.log",    "results/notes.txt",   "LenTest03-xor-all.txt"};
  const std::string name = names[data[0] % 8];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  rngreport::Report report;
  rngreport::read_result_text(name, text, true, report);
  rngreport::write_diagnostics(null, report.diagnostics, 5);
  const std::vector<rngreport::Row> rows = rngreport::summarize_all(report);
  rngreport::write_text(null, rows);
  rngreport::write_csv(null, rows);
  rngreport::write_html(null, rows);
  for (const rngreport::ResultSet& set : report.sets)
    for (const rngreport::Trial& t : set.trials) FUZZ_CHECK(t.p >= 0 && t.p <= 1);
  return 0;
}
