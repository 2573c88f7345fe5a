#!/bin/sh
# Runs every fuzz target of a fuzz build for a bounded time on its corpus:
#   sh fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# The repository's corpus fuzz/corpus/NAME/ (seeds, and the inputs of every
# fault found: regression-*) is read, never written; what the fuzzer learns
# is kept in BUILD_DIR/corpus/NAME/ and used again by the next run.
# A crash, a leak or an input slower than 10 s stops that target; its input is
# left as BUILD_DIR/fuzz-NAME-crash-* (or -leak-, -timeout-), and the run
# fails at the end.
set -u
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 0 ]; then
  set -- $(cd "$build/bin" && ls fuzz-* 2>/dev/null)
fi
[ $# -gt 0 ] || { echo "fuzz/run.sh: no fuzz targets in $build/bin" >&2; exit 1; }
failed=""
for target in "$@"; do
  name=${target#fuzz-}
  corpus=$here/corpus/$name
  scratch=$build/corpus/$name
  mkdir -p "$corpus" "$scratch"
  echo "== $target: $seconds s"
  if ! "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/$target-" \
      "$scratch" "$corpus" 2>"$build/$target.log"; then
    failed="$failed $target"
  fi
  grep -E "^#[0-9]+.*(DONE|pulse)|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb|ERROR|SUMMARY" \
    "$build/$target.log" | tail -n 8
done
if [ -n "$failed" ]; then
  echo "fuzz/run.sh: failed:$failed (see $build/fuzz-*.log and the inputs beside them)" >&2
  exit 1
fi
