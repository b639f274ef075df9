#!/usr/bin/env bash
# Compiles every example, every program of docs/language.md and the programs of
# tools/compare_programs.txt with two bcompile binaries, with line records 0/1
# and trace levels 0/3, and compares everything they produce: console text
# (up to the first located diagnostic, the located lines may differ), exit status, output.kvo,
# info.kvo, source.kvb and the HEX file.
#   tools/compare_outputs.sh OLD_BCOMPILE NEW_BCOMPILE
# Prints each difference and ends with status 1 when there is one.
set -u
old=$(realpath "$1")
new=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/compare_outputs.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The programs: one folder per program, holding p.kvb and the files it includes.
progs="$work/programs"
mkdir -p "$progs"
to_crlf() { sed 's/\r$//; s/$/\r/'; }
n=0
for f in "$root"/examples/*.kvb; do
  d="$progs/example_$(basename "$f" .kvb)"; mkdir -p "$d"
  cp -r "$root/examples/lib" "$d/"; cp "$f" "$d/p.kvb"
done
# docs: ```basic blocks; a block after "File `PATH`:" is an include file for all.
incl="$work/doc_includes"; mkdir -p "$incl"
awk -v dir="$work/doc_raw" 'BEGIN { system("mkdir -p " dir) }
  /^```basic$/ { inblock = 1; n++; out = sprintf("%s/%03d", dir, n);
                 if (last ~ /^File `/) { split(last, a, "`"); print a[2] > (out ".file") }
                 printf "" > out; next }
  /^```$/ && inblock { inblock = 0; close(out); next }
  inblock { print > out; next }
  NF { last = $0 }' "$root/docs/language.md"
for f in "$work"/doc_raw/*.file; do
  [ -e "$f" ] || continue
  path=$(cat "$f"); mkdir -p "$incl/$(dirname "$path")"
  to_crlf < "${f%.file}" > "$incl/$path"
done
for f in "$work"/doc_raw/[0-9][0-9][0-9]; do
  [ -e "$f.file" ] && continue
  d="$progs/doc_$(basename "$f")"; mkdir -p "$d"
  cp -r "$incl"/. "$d/"; to_crlf < "$f" > "$d/p.kvb"
done
# tools/compare_programs.txt: programs separated by lines "=== NAME".
awk -v dir="$progs" '/^=== / { name = $2; d = dir "/case_" name; system("mkdir -p " d); out = d "/p.kvb"; printf "" > out; next }
  { sub(/\r$/, ""); printf "%s\r\n", $0 > out }' "$root/tools/compare_programs.txt"

run() {  # binary dir lines trace -> dir/out
  local bin=$1 dir=$2
  rm -f "$dir"/source.kvb "$dir"/output.kvo "$dir"/info.kvo "$dir"/p.hex
  (cd "$dir" && "$bin" p "$3" "$4" > console.txt 2>&1; echo "status $?" > status.txt)
  for f in console.txt status.txt source.kvb output.kvo info.kvo p.hex; do
    [ -e "$dir/$f" ] && mv "$dir/$f" "$dir/$5.$f" || echo missing > "$dir/$5.$f"
  done
}
specified() { awk '/^([^ ]+:[0-9]+:[0-9]+: )?(error|warning|note): / { exit } { print }'; }
fail=0; count=0
for d in "$progs"/*/; do
  for lines in 0 1; do
    for trace in 0 3; do
      run "$old" "$d" "$lines" "$trace" old
      run "$new" "$d" "$lines" "$trace" new
      count=$((count + 1))
      # The console text up to the first located line (FILE:LINE:COL: error,
      # warning or note) must be the same; the located lines after it may differ.
      if ! cmp -s <(specified < "$d/old.console.txt") <(specified < "$d/new.console.txt"); then
        echo "DIFF $(basename "$d") lines=$lines trace=$trace console.txt"
        fail=1
      fi
      for f in status.txt source.kvb output.kvo info.kvo p.hex; do
        if ! cmp -s "$d/old.$f" "$d/new.$f"; then
          echo "DIFF $(basename "$d") lines=$lines trace=$trace $f"
          fail=1
        fi
      done
    done
  done
done
echo "$count runs over $(ls "$progs" | wc -l) programs compared"
[ $fail = 0 ] && echo "all outputs identical"
exit $fail
