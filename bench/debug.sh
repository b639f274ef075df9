#!/usr/bin/env bash
# Run control's figures: a run without breakpoints through run control
# against the machine alone (with and without checkpoints), stepping over
# 10,000 statements one command each, and steps back on a run of 100 million
# instructions. Builds optimised (Release) in its own build directory.
#
#   bench/debug.sh [RUNS]     RUNS of each run-speed measurement, default 5
#
# Environment: BENCH_BUILD (build directory, default build-bench-debug).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench-debug}
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBC_TESTS=OFF -DBC_WEB=OFF > /dev/null
cmake --build "$BUILD" -j2 --target run_control_bench > /dev/null
"$BUILD/run_control_bench" "${1:-5}"
