#!/usr/bin/env bash
# Builds the fuzz configuration (clang) and runs every fuzz target for
# SECONDS each, one after the other, from a scratch copy of its committed
# corpus. Fails when a target finds a crash, leak, timeout or property
# violation; the reproducer is left in the work directory it prints.
#   fuzz/run.sh SECONDS [TARGET...]
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BC_FUZZ_BUILD:-$root/build-fuzz}

CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -DBC_FUZZ=ON -DBC_TESTS=OFF >/dev/null
cmake --build "$build" -j"${BC_FUZZ_JOBS:-2}" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for bin in "$build"/fuzz_*; do
        [ -x "$bin" ] && targets+=("$(basename "$bin" | sed 's/^fuzz_//')")
    done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bc-fuzz.XXXXXX")
status=0
for target in "${targets[@]}"; do
    corpus="$work/$target/corpus"
    mkdir -p "$corpus"
    cp -r "$root/fuzz/corpus/$target/." "$corpus/"
    dict=()
    [ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
    echo "== fuzz_$target for ${seconds}s (work dir $work/$target)"
    if ! (cd "$work/$target" && "$build/fuzz_$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
            -max_len=12288 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" >log.txt 2>&1); then
        echo "!! fuzz_$target failed; reproducer and log in $work/$target"
        tail -n 60 "$work/$target/log.txt"
        status=1
        continue
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units' "$work/$target/log.txt" || true
done
[ $status -eq 0 ] && rm -rf "$work"
exit $status
