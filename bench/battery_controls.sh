#!/bin/sh
# The battery on its controls, three seedings each: the generators with known
# defects (they must FAIL, the line says at what length) and good generators
# (no FAIL up to the length given, 2^30 words by default: minutes each).
#   sh bench/battery_controls.sh [BUILD_DIR] [GOOD_MAX_WORDS]
set -u
build=${1:-build}
good_max=${2:-2^30}
bin=$build/bin/rngbattery
lib=$build/lib
run() {
  max=$1
  shift
  printf '%-48s ' "$*"
  "$bin" "$@" --max-words "$max" | tail -n 1
}
for s in "1 1" "2 3" "0x9e3779b9 5"; do run 2^26 xor seed2 $s; done
for s in 1 2 3; do run 2^26 mt seed $s; done
for s in 1 2 3; do run 2^26 sfmt seed $s; done
for s in 1 2 3; do run 2^26 sfsse2 seed $s; done
for s in "1 1" "2 3" "0x2545f491 0x9e3779b9"; do run 2^28 rb5u seed $s; done
for s in "1 1" "2 3" "0x2545f491 0x9e3779b9"; do run 2^28 rb5usse4 seed $s; done
for s in 1 2 3; do run 2^26 plugin "$lib/librng_lcg32.so" $s; done
for c in lcg48_top16 lcg64_top32 lcg128_top32 lcg64_lanes well1024a; do
  for s in 1 2 3; do run 2^26 plugin "$lib/librng_ctl_$c.so" $s; done
done
for c in awc swb table; do for s in 1 2 3; do run 2^26 plugin "$lib/librng_ctl_$c.so" $s; done; done
for c in threefry9 whfloat; do for s in 1 2 3; do run 2^28 plugin "$lib/librng_ctl_$c.so" $s; done; done
for s in "1 1" "2 3" "5 7"; do run "$good_max" rb3w seed $s; done
for s in 1 2 3; do run "$good_max" plugin "$lib/librng_pcg32.so" $s; done
