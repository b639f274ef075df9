#!/usr/bin/env bash
# CI robustness stage: the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (g++), then every fuzz target for a minute
# (clang with libFuzzer). Run from anywhere; fails on any test failure,
# sanitizer report or fuzz finding.
#   fuzz/ci.sh [FUZZ_SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
jobs=$("$root/tools/jobs.sh")

echo "== sanitizer build and tests"
cmake -S . -B build-asan -DBC_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== fuzzing, ${seconds}s per target"
# libFuzzer's runtime comes with clang's compiler-rt package; install it when
# this machine lacks it.
probe=$(mktemp -d)
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
    echo "installing libFuzzer (libclang-rt-14-dev)"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi
rm -rf "$probe"
BC_FUZZ_JOBS=$jobs "$root/fuzz/run.sh" "$seconds"
