#!/bin/sh
# Runs every fuzz target of a fuzz build for a bounded time on its corpus:
#   sh fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# New inputs go to a scratch directory and are merged into fuzz/corpus/NAME/
# only where they reach code the corpus does not, so the corpus stays small.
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
  scratch=$build/new-corpus/$name
  mkdir -p "$corpus" "$scratch"
  echo "== $target: $seconds s"
  if ! "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/$target-" \
      "$scratch" "$corpus" 2>"$build/$target.log"; then
    failed="$failed $target"
  fi
  grep -E "^#[0-9]+.*(DONE|pulse)|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb|ERROR|SUMMARY" \
    "$build/$target.log" | tail -n 8
  "$build/bin/$target" -merge=1 "$corpus" "$scratch" >/dev/null 2>&1
  rm -rf "$scratch"
done
if [ -n "$failed" ]; then
  echo "fuzz/run.sh: failed:$failed (see $build/fuzz-*.log and the inputs beside them)" >&2
  exit 1
fi
