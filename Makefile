# Thin wrapper over CMake.
#   make              build every program into build/bin/
#   make test         build everything, run unit and end-to-end tests, then
#                     the unit tests again under ASan and UBSan
#   make run          the suite at quick size (rngsuite run --size quick), with
#                     the example PCG32 plugin as a row of its own, in results/,
#                     ending with the scoreboard
#   make run P=chi7-xor A="..."   one program (with arguments) in results/
#   make bench        build and run the benchmarks
#   make fuzz         build the libFuzzer targets (clang) and run each for
#                     FUZZ_SECONDS (60) on its corpus in fuzz/corpus/
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

.PHONY: all test run bench fuzz clean configure

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@test -f $(ASAN_BUILD)/CMakeCache.txt || cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target unit_tests
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

run: all
	@mkdir -p results
ifdef P
	cd results && ../$(BUILD)/bin/$(P) $(A)
else
	cd results && ../$(BUILD)/bin/rngsuite run --size quick \
	    --source pcg32="plugin ../$(BUILD)/lib/librng_pcg32.so"
endif

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	$(BUILD)/bin/benchmarks

# New inputs that reach new code are kept in the corpus (merged small); a crash
# leaves its input as fuzz-NAME-crash-* in the build directory and fails.
fuzz:
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	sh fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
