#!/usr/bin/env bash
# Runs two builds of the tools side by side and compares everything they
# produce, for changes that must not change any output:
#   bcompile  every example, every program of docs/language.md, the programs of
#             tools/compare_programs.txt and the bench programs, with line
#             records 0/1 and trace levels 0 to 3: console text, exit status,
#             output.kvo, info.kvo, source.kvb, debug.kvo and the HEX file;
#   bdis      the listing, --map and --verify of every image compiled, and the
#             images of fuzz/corpus/bdis and fuzz/corpus/bsim;
#   bsim      every image compiled (with the example's stimuli when it has
#             one) and the corpus images, with --trace, --vcd and --svg: the
#             log, exit status, VCD and SVG;
#   linkcomp  examples/legacy, fuzz/corpus/linkcomp and the bench's legacy
#             programs, lines 0/1, trace 0 to 3: console, status, output.kvb
#             and the HEX file.
# A warning's name at the end of its line (" [-Wname]") is not compared.
#
#   tools/compare_outputs.sh [--exact | --classic] OLD NEW
# OLD and NEW are build directories (holding bcompile, bdis, bsim, linkcomp),
# or bcompile binaries beside the others. Without --exact the new console text
# may add lines after the old text (located diagnostics); with it the console
# texts must be equal; with --classic the console texts up to the first
# located line (FILE:LINE:COL: error, warning or note) must be equal and the
# located lines may differ (for changes to their wording). Prints each difference and ends with status 1 when there is one.
set -u
exact=0
classic=0
if [ "${1:-}" = --exact ]; then exact=1; shift; fi
if [ "${1:-}" = --classic ]; then classic=1; shift; fi
if [ $# -ne 2 ]; then
  echo "usage: tools/compare_outputs.sh [--exact | --classic] OLD NEW (build directories or bcompile binaries)" >&2
  exit 2
fi
tools_of() { if [ -d "$1" ]; then realpath "$1"; else dirname "$(realpath "$1")"; fi; }
old=$(tools_of "$1")
new=$(tools_of "$2")
for t in bcompile bdis bsim linkcomp; do
  for side in "$old" "$new"; do
    [ -x "$side/$t" ] || { echo "compare_outputs: $side/$t is missing" >&2; exit 2; }
  done
done
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/compare_outputs.XXXXXX)
trap 'rm -rf "$work"' EXIT

# ---- the programs: one folder per program, holding p.kvb (or p.bas) and what it reads
progs="$work/programs"
mkdir -p "$progs"
to_crlf() { sed 's/\r$//; s/$/\r/'; }
# The example files as examples/examples.txt lists them (never what a compile
# left in the folder): each program at the top with the listed includes.
listed=$(grep -v '^#' "$root/examples/examples.txt" | grep .)
for name in $(printf '%s\n' "$listed" | sed -n 's/^\([^/]*\)\.kvb$/\1/p'); do
  d="$progs/example_$name"; mkdir -p "$d/lib"
  for inc in $(printf '%s\n' "$listed" | grep '^lib/'); do cp "$root/examples/$inc" "$d/$inc"; done
  cp "$root/examples/$name.kvb" "$d/p.kvb"
  stim="$root/tests/sim/examples/$name.stim"
  [ -e "$stim" ] && cp "$stim" "$d/p.stim"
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
# The bench's generated programs, both dialects.
bash "$root/bench/run.sh" --programs "$work/bench" && bash "$root/bench/sim.sh" --programs "$work/bench" || exit 2
for f in "$work"/bench/*.kvb "$work"/bench/*.bas; do
  ext=${f##*.}
  d="$progs/bench_$(basename "$f" ".$ext")_$ext"; mkdir -p "$d"
  cp "$f" "$d/p.$ext"
done
# The legacy dialect: examples and the fuzz corpus, linked with the example interpreter.
for f in $(printf '%s\n' "$listed" | sed -n 's|^legacy/.*\.bas$|'"$root"'/examples/&|p') "$root"/fuzz/corpus/linkcomp/*.bas; do
  d="$progs/legacy_$(basename "$f" .bas)"; mkdir -p "$d"
  cp "$f" "$d/p.bas"
done
for d in "$progs"/*/; do
  [ -e "$d/p.bas" ] && cp "$root/examples/legacy/interpreter.ram" "$d/"
done
# Images on their own (no info file): the fuzz corpora of bdis and bsim.
images="$work/images"; mkdir -p "$images"
for f in "$root"/fuzz/corpus/bdis/*.bin "$root"/fuzz/corpus/bsim/*.bin; do
  cp "$f" "$images/$(basename "$(dirname "$f")")_$(basename "$f")"
done

# ---- running and comparing (one program per job; differences go to DIR/diffs)
export old new exact classic
# Console text with the warning names taken off.
plain() { sed -E 's/^(.*: warning: .*) \[-W[A-Za-z0-9_-]+\]$/\1/' "$1"; }
before_located() { awk '/^([^ ]+:[0-9]+:[0-9]+: )?(error|warning|note): / { exit } { print }'; }
same_console() {  # old new
  plain "$1" > "$1.plain"; plain "$2" > "$2.plain"
  if [ "$exact" = 1 ]; then cmp -s "$1.plain" "$2.plain"; return; fi
  if [ "$classic" = 1 ]; then cmp -s <(before_located < "$1.plain") <(before_located < "$2.plain"); return; fi
  cmp -s -n "$(stat -c %s "$1.plain")" "$1.plain" "$2.plain"
}
# Runs one command in DIR, then keeps its console, status and the files named as SIDE.FILE.
capture() {  # dir side "files" command...
  local dir=$1 side=$2 files=$3; shift 3
  (cd "$dir" && for f in $files; do rm -f "$f"; done
   "$@" > console.txt 2>&1; echo "status $?" > status.txt)
  for f in console.txt status.txt $files; do
    [ -e "$dir/$f" ] && mv "$dir/$f" "$dir/$side.$f" || echo missing > "$dir/$side.$f"
  done
}
# Compares SIDE.FILE of old and new; the console allows for the warning names.
check() {  # dir label files...
  local dir=$1 label=$2; shift 2
  local f
  if ! same_console "$dir/old.console.txt" "$dir/new.console.txt"; then echo "DIFF $label console" >> "$dir/diffs"; fi
  for f in status.txt "$@"; do
    cmp -s "$dir/old.$f" "$dir/new.$f" || echo "DIFF $label $f" >> "$dir/diffs"
  done
  echo run >> "$dir/runs"
}
# bdis and bsim on the image in DIR (output.kvo with info.kvo and source.kvb).
image_tools() {  # dir label image
  local dir=$1 label=$2 image=$3 mode side stim=()
  [ -e "$dir/p.stim" ] && stim=(--stimuli p.stim)
  for mode in --list --map --verify; do
    for side in old new; do capture "$dir" "$side" "" "${!side}/bdis" "$mode" "$image"; done
    check "$dir" "$label bdis $mode"
  done
  for side in old new; do
    capture "$dir" "$side" "w.vcd w.svg" "${!side}/bsim" --max-steps 20000 --until 60s --trace "${stim[@]}" \
      --vcd w.vcd --svg w.svg "$image"
  done
  check "$dir" "$label bsim" w.vcd w.svg
}
compare_kvb() {
  local d=$1 name lines trace side
  name=$(basename "$d")
  for lines in 0 1; do
    for trace in 0 1 2 3; do
      for side in old new; do
        capture "$d" "$side" "source.kvb output.kvo info.kvo debug.kvo p.hex" "${!side}/bcompile" p "$lines" "$trace"
      done
      check "$d" "$name lines=$lines trace=$trace" source.kvb output.kvo info.kvo debug.kvo p.hex
    done
    # The image of the last run (trace 3), with its info and source, for bdis and bsim.
    if [ "$(cat "$d/old.status.txt")" = "status 0" ] && cmp -s "$d/old.output.kvo" "$d/new.output.kvo"; then
      for f in output.kvo info.kvo source.kvb debug.kvo; do
        echo missing | cmp -s - "$d/new.$f" || mv "$d/new.$f" "$d/$f"
      done
      image_tools "$d" "$name lines=$lines" output.kvo
      rm -f "$d/output.kvo" "$d/info.kvo" "$d/source.kvb" "$d/debug.kvo"
    fi
  done
}
compare_bas() {
  local d=$1 name lines trace side
  name=$(basename "$d")
  for lines in 0 1; do
    for trace in 0 1 2 3; do
      for side in old new; do capture "$d" "$side" "output.kvb p.hex" "${!side}/linkcomp" p "$lines" "$trace"; done
      check "$d" "$name linkcomp lines=$lines trace=$trace" output.kvb p.hex
    done
  done
}
compare_image() {
  local f=$1 d
  d="$f.dir"; mkdir -p "$d"; cp "$f" "$d/image.kvo"
  image_tools "$d" "$(basename "$f")" image.kvo
}
compare_one() {
  if [ -d "$1" ]; then
    if [ -e "$1/p.kvb" ]; then compare_kvb "$1"; else compare_bas "$1"; fi
  else
    compare_image "$1"
  fi
}
export -f plain before_located same_console capture check image_tools compare_kvb compare_bas compare_image compare_one
{ ls -d "$progs"/*/ | sed 's:/$::'; ls "$images"/*.bin; } |
  xargs -P "$(nproc)" -I{} bash -c 'compare_one "$1"' _ {}

runs=$(cat "$progs"/*/runs "$images"/*/runs 2>/dev/null | wc -l)
diffs=$(cat "$progs"/*/diffs "$images"/*/diffs 2>/dev/null | sort)
[ -n "$diffs" ] && echo "$diffs"
echo "$runs comparisons over $(ls "$progs" | wc -l) programs and $(ls "$images"/*.bin | wc -l) images"
[ -z "$diffs" ] || exit 1
echo "all outputs identical"
