/*
 * Derives a repeatable value for one result by hashing the view key (xored with any stream key),
 * the test and parameter text, and the length.
 */
#include "tools/battery/tests.h"
#include "tools/report/stats.h"

namespace battery {

double result_uniform(const ViewInfo& view, const char* test, const char* params, uint64_t length) {
  const uint64_t stream = view.stream_key != nullptr ? *view.stream_key : 0;
  const uint64_t h = rngreport::hash_text(params, rngreport::hash_text(test, view.key ^ stream));
  return rngreport::uniform_from_key(h ^ (length * 0x9e3779b97f4a7c15ull));
}

}  // namespace battery
