#!/usr/bin/env bash
# Simulation speed of bsim: simulated instructions per second of wall time.
#
# Builds bsim and bcompile optimised (Release) in their own build directory,
# compiles two generated programs and runs each under bsim several times:
#
#   busy   one FOR loop adding to a variable, 5 million passes (about 105
#          million instructions), no tasks, no output;
#   tasks  ten tasks beside a waiting main program: five busy loops switched
#          every slice, three that yield with WAITMS 0 on every pass, two on
#          WAITMS 1, one of them toggling an output port; 50 million
#          instructions (--max-steps), the event log on /dev/null.
#
# The figure is instructions / wall time of the fastest of the runs (the
# median in parentheses); the instruction count is the one bsim prints on its
# last line.
#
# Then the memory of a long run with a waveform: the endless loop robot
# programs end with (REPEAT: WAITMS 1000: UNTIL 0) under --vcd and --svg to
# the default step limit (100 million instructions), once; the peak resident
# memory as GNU time reports it, the wall time and the VCD's size.
# Results are printed and kept in WORK/results.md.
#
#   bench/sim.sh [RUNS]     RUNS per program, default 7
#   bench/sim.sh --programs DIR   only write the two programs into DIR
#                                 (for tools/compare_outputs.sh)
#
# Environment: BENCH_BUILD (build directory, default build-bench-sim),
# BENCH_WORK (scratch directory, default BENCH_BUILD/work).
set -euo pipefail
export LC_ALL=C

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench-sim}
WORK=${BENCH_WORK:-$BUILD/work}
RUNS=${1:-7}


busy_program() {
    printf 'var i long\r\nvar x long\r\nmain:\r\nfor i = 1 to 5000000\r\n  x = x + i\r\nnext\r\nprint x\r\n'
}

tasks_program() {
    printf 'var total long\r\nvar ticks long\r\n'
    for k in 1 2 3 4 5; do
        printf 'task busy%d\r\nvar n long\r\nrepeat\r\nn = n + 1\r\ntotal = total + 1\r\nuntil 0\r\nend\r\n' "$k"
    done
    for k in 1 2 3; do
        printf 'task yield%d\r\nrepeat\r\nticks = ticks + 1\r\nwaitms 0\r\nuntil 0\r\nend\r\n' "$k"
    done
    printf 'task tick\r\nrepeat\r\nticks = ticks + 1\r\nwaitms 1\r\nuntil 0\r\nend\r\n'
    printf 'task blink\r\nrepeat\r\nout 1, ticks & 1\r\nwaitms 1\r\nuntil 0\r\nend\r\n'
    printf 'main:\r\n'
    for t in busy1 busy2 busy3 busy4 busy5 yield1 yield2 yield3 tick blink; do printf 'start %s\r\n' "$t"; done
    printf 'waitms 100000000\r\n'
}

endless_program() {
    printf 'main:\r\nrepeat\r\nwaitms 1000\r\nuntil 0\r\n'
}

now_ns() { date +%s%N; }

# Runs bsim RUNS times in folder $1 with the remaining arguments; prints
# "instructions best_ns median_ns".
measure() {
    local dir=$1
    shift
    local times=() last=""
    for ((r = 0; r < RUNS; r++)); do
        local start end
        start=$(now_ns)
        (cd "$dir" && "$BUILD/bsim" "$@" > "$WORK/log.txt") || true
        end=$(now_ns)
        times+=($((end - start)))
    done
    last=$(tail -n 1 "$WORK/log.txt")
    local count
    count=$(sed -n 's/.*(\([0-9]*\) instructions)$/\1/p' <<< "$last")
    sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    echo "$count ${sorted[0]} ${sorted[$((RUNS / 2))]}"
}

rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.0f", n / (t / 1e9) / 1e6 }'; }

run_case() {
    local name=$1 program=$2
    shift 2
    mkdir -p "$name"
    "$program" > "$name/prog.kvb"
    (cd "$name" && "$BUILD/bcompile" prog > /dev/null)
    read -r count best median < <(measure "$name" "$@")
    printf '| %s | %s | %.3f s | %s M/s (%s M/s) |\n' "$name" "$count" \
        "$(awk -v t="$best" 'BEGIN { print t / 1e9 }')" "$(rate "$count" "$best")" "$(rate "$count" "$median")"
}

memory_case() {
    mkdir -p endless
    endless_program > endless/prog.kvb
    (cd endless && "$BUILD/bcompile" prog > /dev/null)
    (cd endless && /usr/bin/time -f '%M %e' -o time.txt "$BUILD/bsim" -q --vcd w.vcd --svg p.svg > log.txt) || true
    read -r rss seconds < <(tail -n 1 endless/time.txt)
    printf '| endless wait, --vcd --svg | %s | %s MB | %s s | %s MB |\n' "$(sed -n 's/.*(\([0-9]*\) instructions)$/\1/p' endless/log.txt)" \
        "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" "$seconds" \
        "$(awk -v b="$(stat -c %s endless/w.vcd)" 'BEGIN { printf "%.0f", b / 1e6 }')"
    rm -f endless/w.vcd
}

if [[ $RUNS == --programs ]]; then
    mkdir -p "$2"
    busy_program > "$2/busy.kvb"
    tasks_program > "$2/tasks.kvb"
    exit 0
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBC_TESTS=OFF > /dev/null
cmake --build "$BUILD" -j2 --target bsim bcompile > /dev/null
mkdir -p "$WORK"
cd "$WORK"

{
    echo "| program | instructions | fastest run | instructions per second, fastest (median) |"
    echo "|---|---|---|---|"
    run_case busy busy_program -q --max-steps 1000000000
    run_case tasks tasks_program --max-steps 50000000
    echo
    echo "| run | instructions | peak resident memory | wall time | VCD size |"
    echo "|---|---|---|---|---|"
    memory_case
} | tee "$WORK/results.md"
