#!/bin/sh
# Four shards of a class run spread by GNU parallel, joined by btest merge:
# the merged results are those of one run over every program.
#   tests/btest/shards.sh BTEST EXAMPLES_DIR
set -eu
btest=${1:?usage: shards.sh BTEST EXAMPLES_DIR}
examples=${2:?usage: shards.sh BTEST EXAMPLES_DIR}
command -v parallel >/dev/null 2>&1 || { echo "skipped: GNU parallel is not installed (tools/setup.sh tests)"; exit 77; }
examples=$(cd "$examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# a class of nine: the blink example and changed copies of it
for k in 1 2 3 4 5 6 7 8 9; do
    mkdir -p "class/s$k"
    sed "s/count \* 10/count * 1$((k % 3))/" "$examples/blink.kvb" > "class/s$k/blink.kvb"
done
cp "$examples/blink.kvt" tests.kvt
sed -i '1a program blink.kvb' tests.kvt
"$btest" --programs 'class/*/blink.kvb' --out whole tests.kvt >/dev/null
parallel --will-cite "$btest" --programs "'class/*/blink.kvb'" --shard {}/4 --out part{} tests.kvt '>/dev/null' ::: 1 2 3 4
"$btest" merge --out merged part1/results.json part2/results.json part3/results.json part4/results.json
for f in results.json grades.csv report.html; do
    cmp "whole/$f" "merged/$f" || { echo "FAIL: the merged $f differs from one run's"; exit 1; }
done
grep -q '"status": "failed"' merged/results.json || { echo "FAIL: no failed test in the class"; exit 1; }
echo "four shards through GNU parallel merge into one run's results"
