#!/bin/sh
# The battery's false-alarm rate: a good generator over many seeds, every
# result of every summary up to MAX_WORDS graded, the grades counted.
#   sh bench/battery_calibration.sh [BUILD_DIR] [SEEDS] [MAX_WORDS] [SOURCE...]
# SOURCE defaults to the PCG32 plugin; the seed is appended to it.
set -eu
build=${1:-build}
seeds=${2:-100}
max=${3:-2^24}
shift 3 2>/dev/null || shift $#
[ $# -gt 0 ] || set -- plugin "$build/lib/librng_pcg32.so"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=1
while [ "$i" -le "$seeds" ]; do
  "$build/bin/rngbattery" "$@" "$i" --max-words "$max" --keep-going --threads 2 --json "$tmp/$i.json" >/dev/null || true
  i=$((i + 1))
done
# Every result line of every summary carries its test and its grade: the
# grades counted, then the results graded unusual or worse by test.
cat "$tmp"/*.json | grep -o '"grade": "[^"]*"' | sort | uniq -c |
  awk '{n[$0] = $1; total += $1} END {for (g in n) printf "%8d %8.5f  %s\n", n[g], n[g] / total, g; printf "%8d results\n", total}'
cat "$tmp"/*.json | grep '"grade"' | sed 's/.*"test": "\([^"]*\)".*"grade": "\([^"]*\)".*/\1 \2/' |
  awk '{all[$1]++; if ($2 != "normal") odd[$1]++} END {for (t in all) printf "%-10s %7d results %5d unusual or worse\n", t, all[t], odd[t]}' | sort
