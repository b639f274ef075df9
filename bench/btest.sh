#!/usr/bin/env bash
# Speed of btest: a whole class, and what the runner adds per test.
#
# Builds btest, bcompile and bsim optimised (Release) in their own build
# directory, then:
#
#   class     500 generated programs (the blink example with a different motor
#             step each) under one test file of two tests, one of them a 30 s
#             virtual run: btest --programs ... -j 2, the wall time of the
#             whole class (budget: 30 s on 2 cores);
#   overhead  the same 500 programs one by one: `bcompile NAME` then
#             `bsim --until 30s` in each folder (two processes per program,
#             as a script would run them), against btest on the 500 test
#             files (one 30 s test each) in one process; the difference per
#             test (budget: at most 5 ms more than the two processes).
#
# Results are printed and kept in WORK/results.md.
#
#   bench/btest.sh [PROGRAMS]     default 500
#
# Environment: BENCH_BUILD (build directory, default build-bench-btest),
# BENCH_WORK (scratch directory, default BENCH_BUILD/work).
set -euo pipefail
export LC_ALL=C

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench-btest}
WORK=${BENCH_WORK:-$BUILD/work}
COUNT=${1:-500}

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBC_TESTS=OFF -DBC_WEB=OFF > /dev/null
cmake --build "$BUILD" -j2 --target btest bsim bcompile > /dev/null
rm -rf "$WORK"
mkdir -p "$WORK/class"
cd "$WORK"

# The programs: blink with a motor step of 1 to 20 and a longer wait, so that
# the 30 s are all used.
for ((k = 0; k < COUNT; k++)); do
    d=$(printf 'class/p%03d' "$k")
    mkdir -p "$d"
    sed -e "s/count \* 10/count * $((k % 20 + 1))/" -e 's/waitms 500/waitms 3000/' "$ROOT/examples/blink.kvb" > "$d/prog.kvb"
    printf 'program prog.kvb\ntest runs thirty seconds\n  run 30 s\n  expect always motor1 <= 100\n  expect task blink = "stopped" at 30 s\n' > "$d/prog.kvt"
done
cat > tests.kvt <<'T'
run 30 s
test steps up
  expect motor1 = 10 at 1 s
test runs thirty seconds
  expect always motor1 <= 200
  expect serial "done" by 30 s
T

now() { date +%s.%N; }
elapsed() { printf '%.2f' "$(echo "$2 - $1" | bc)"; }

start=$(now)
"$BUILD/btest" --programs 'class/*/prog.kvb' -j 2 --out out tests.kvt > /dev/null
class_seconds=$(elapsed "$start" "$(now)")

start=$(now)
for d in class/*/; do
    (cd "$d" && "$BUILD/bcompile" prog > /dev/null && "$BUILD/bsim" --until 30s > /dev/null || true)
done
tools_seconds=$(elapsed "$start" "$(now)")

start=$(now)
"$BUILD/btest" class/*/prog.kvt > /dev/null || true
btest_seconds=$(elapsed "$start" "$(now)")
per_test_ms=$(printf '%.2f' "$(echo "scale=4; ($btest_seconds - $tools_seconds) * 1000 / $COUNT" | bc)")

{
    echo "| measure | figure | budget |"
    echo "|---|---|---|"
    echo "| $COUNT programs × 2 tests (one 30 s virtual), -j 2 | ${class_seconds} s | 30 s |"
    echo "| bcompile + bsim --until 30s, $COUNT programs, one process each | ${tools_seconds} s | |"
    echo "| btest, the same $COUNT runs as tests, one process | ${btest_seconds} s | |"
    echo "| what btest adds per test | ${per_test_ms} ms | 5 ms |"
} | tee results.md
