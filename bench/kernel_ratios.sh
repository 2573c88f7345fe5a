#!/bin/sh
# The tests' kernels against their family's raw draw, from one benchmark run:
# a Markdown table of each kernel's median ns per draw and its ratio to the
# median of BM_RawDraw of the same family; then, from a second run, the serial
# run counting alone on stored words, in ns per word.
#
#   sh bench/kernel_ratios.sh [BENCHMARK_BINARY [REPETITIONS]]
#
# Defaults: build/bin/benchmarks (`make bench` builds it), 5 repetitions (at
# least 2: the medians need them). The repetitions of all benchmarks are
# interleaved at random, so that a busy spell on a shared machine does not
# land on one family alone. Rows in the order of their names.
set -e
binary=${1:-build/bin/benchmarks}
repetitions=${2:-5}
echo "| benchmark | ns/draw | x raw draw |"
echo "|---|---:|---:|"
run() {
  "$binary" --benchmark_filter="$1" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null
}
# Two runs: the CSV form wants one counter name throughout.
{
  run '^BM_(RawDraw|ChiKernel|LagBatch|Len03Kernel|LenSerKernel|LenSerTableKernel|PairKernel)<'
  run '^BM_SerialCount'
} |
  awk '
    # The name is quoted and may hold a comma; the counter (seconds per draw)
    # is the last field.
    match($0, /^"[^"]*_median"/) {
      name = substr($0, 2, RLENGTH - 9)
      n = split($0, field, ",")
      ns = field[n] * 1e9
      family = name
      sub(/^[^<]*</, "", family)
      sub(/[,>].*$/, "", family)
      if (name ~ /^BM_RawDraw</) raw[family] = ns
      names[++count] = name
      value[count] = ns
      of[count] = family
    }
    END {
      for (i = 1; i <= count; ++i) {
        ratio = (names[i] ~ /^BM_RawDraw</ || !(of[i] in raw)) ? "" : sprintf("%.2f", value[i] / raw[of[i]])
        printf "| `%s` | %.3f | %s |\n", names[i], value[i], ratio
      }
    }' | sort
