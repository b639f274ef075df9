#!/usr/bin/env bash
# The world's cost against stimuli: the line follower's 60 s on its oval
# track with its sensors from examples/worlds/oval.json, and the same run
# from the stimuli that run reads, side by side in one process (budget 2x).
# Builds optimised (Release) in its own build directory.
#
#   bench/world.sh [ROUNDS]     rounds of the two measurements, default 5
#
# Environment: BENCH_BUILD (build directory, default build-bench-world).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench-world}
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBC_TESTS=OFF -DBC_WEB=OFF > /dev/null
cmake --build "$BUILD" -j4 --target world_bench > /dev/null
"$BUILD/world_bench" "$ROOT/examples" "${1:-5}"
