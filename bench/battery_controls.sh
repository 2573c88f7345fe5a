#!/bin/sh
# The battery on its controls, three seedings each: the generators with known
# defects (they must FAIL; the line gives the first length with a FAIL and,
# run on to the longest length, the first length at which each test FAILs)
# and good generators (no FAIL up to the length given, 2^30 words by default:
# minutes each).
#   sh bench/battery_controls.sh [BUILD_DIR] [GOOD_MAX_WORDS] [CONTROL_MAX_WORDS]
set -u
build=${1:-build}
good_max=${2:-2^30}
control_max=${3:-2^28}
bin=$build/bin/rngbattery
lib=$build/lib
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The first length at which each test FAILs, from the JSON: a summary's line
# holds its length, each result's line its test and grade.
first_fails() {
  awk '/"words": / { sub(/.*"words": /, ""); sub(/,.*/, ""); words = $0 }
       /"grade": "FAIL"/ { t = $0; sub(/.*"test": "/, "", t); sub(/".*/, "", t)
                           if (!(t in first)) { first[t] = words; order[n++] = t } }
       END { for (i = 0; i < n; ++i) printf " %s@2^%d", order[i], int(log(first[order[i]]) / log(2) + 0.5) }' "$1"
}
control() {
  printf '%-44s ' "$*"
  "$bin" "$@" --max-words "$control_max" --keep-going --json "$tmp/run.json" | tail -n 1 | tr -d '\n'
  first_fails "$tmp/run.json"
  echo
}
good() {
  printf '%-44s ' "$*"
  "$bin" "$@" --max-words "$good_max" | tail -n 1
}
for s in "1 1" "2 3" "0x9e3779b9 5"; do control xor seed2 $s; done
for f in mt sfmt sfsse2; do for s in 1 2 3; do control $f seed $s; done; done
for f in rb5u rb5usse4; do for s in "1 1" "2 3" "0x2545f491 0x9e3779b9"; do control $f seed $s; done; done
for s in 1 2 3; do control plugin "$lib/librng_lcg32.so" $s; done
for s in 1 2 3; do control plugin "$lib/librng_xoroshiro128plus.so" $s; done
for s in 1 2 3; do control plugin "$lib/librng_lcg16.so" $s; done
for c in "$lib"/librng_ctl_*.so; do for s in 1 2 3; do control plugin "$c" $s; done; done
for s in "1 1" "2 3" "5 7"; do good rb3w seed $s; done
for s in 1 2 3; do good plugin "$lib/librng_pcg32.so" $s; done
for s in 1 2 3; do good plugin "$lib/librng_splitmix64.so" $s; done
