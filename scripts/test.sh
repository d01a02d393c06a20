#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite:
#   1. a release build and every test, the Python module's (pytest) among
#      them, then the Debian packages built, installed, checked and purged
#      (scripts/build-deb.sh, scripts/check-deb.sh);
#   2. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (the Python module's loaded into Debian's interpreter);
#   3. the worker and command-line tests built with ThreadSanitizer;
#   4. each fuzz target for FUZZ_SECONDS seconds (default 60), shared among
#      the code paths the processor has (at least 5 s each), TAVREL_SIMD
#      naming each in turn, each run starting from the target's seed corpus
#      (tests/fuzz/corpus/);
#   5. the Windows build, its tests under Wine, its zip and setup program
#      (scripts/build-windows.sh).
# Any failing test or sanitizer report fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

step() { printf '\n==== %s (at %d s)\n' "$*" "$SECONDS"; }

step "release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release \
  -DTAVREL_GUI=ON -DTAVREL_TESTS=ON -DTAVREL_BENCHMARKS=ON -DTAVREL_PYTHON=ON -DTAVREL_SANITIZE=
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"

step "Debian package: built, installed, checked and purged"
# Its output is shown through this script's own standard error: reopening
# /dev/stderr would truncate a log file this script's output goes to.
# The last two lines are the packages' paths.
packages=$(TAVREL_JOBS=$jobs scripts/build-deb.sh build-deb | tee >(cat >&2) | tail -n 2)
mapfile -t debs <<<"$packages"
scripts/check-deb.sh "${debs[@]}"

step "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVREL_SANITIZE=address,undefined -DTAVREL_GUI=ON -DTAVREL_TESTS=ON -DTAVREL_BENCHMARKS=OFF \
  -DTAVREL_PYTHON=ON
cmake --build build-asan --parallel "$jobs"
ctest --test-dir build-asan --output-on-failure --parallel "$jobs"

step "ThreadSanitizer (worker and command-line tool)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVREL_SANITIZE=thread -DTAVREL_GUI=OFF -DTAVREL_TESTS=ON -DTAVREL_BENCHMARKS=OFF
cmake --build build-tsan --parallel "$jobs"
ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" -L 'batch|cli'

step "fuzz targets, ${fuzz_seconds} s each, split among the code paths"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTAVREL_FUZZERS=ON \
  -DTAVREL_GUI=OFF -DTAVREL_TESTS=OFF -DTAVREL_BENCHMARKS=OFF
cmake --build build-fuzz --parallel "$jobs"
for target in build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  # A run checks one code path; each one this machine has gets its share.
  mapfile -t kernels < <(TAVREL_FUZZ_LIST_KERNELS=1 "$target")
  [ "${#kernels[@]}" -gt 0 ] || { echo "fuzz target $name listed no code path"; exit 1; }
  seconds=$((fuzz_seconds / ${#kernels[@]}))
  [ "$seconds" -ge 5 ] || seconds=5
  seeds=tests/fuzz/corpus/$name
  [ -d "$seeds" ] || { echo "fuzz target $name has no seed corpus $seeds"; exit 1; }
  for kernel in "${kernels[@]}"; do
    echo "-- $name, code path $kernel, $seconds s"
    # libFuzzer writes what it finds into the first folder: a new one, so
    # that the seeds stay as committed.
    found="build-fuzz/corpus/$name-$kernel"
    rm -rf "$found"
    mkdir -p "$found"
    TAVREL_SIMD=$kernel "$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/$name-$kernel-" "$found" "$seeds" 2>&1 | tail -n 12
    [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz target $name failed on code path $kernel"; exit 1; }
  done
done

step "Windows build and tests under Wine"
scripts/build-windows.sh build-windows

step "all tests passed"
