#!/usr/bin/env bash
# Compile-time benchmark of bcompile (and of linkcomp, when it is built).
#
# Generates programs of the BASIC dialect (a typical one, the largest legal
# one, and a series from 1K to 10K characters) and of the legacy dialect,
# then times each compiler with hyperfine against a floor: bench/floor.c,
# a program that only reads the same source and writes files of the same
# sizes, and beside luac5.4 on a Lua source of the same size. The compilers
# are built as released (Release: optimised, runtime linked statically) in
# their own build directory. Each case is timed in three rounds; the time
# reported is the lowest of the rounds' medians (and the fastest single
# run), which other work on the machine disturbs less than a mean. Results are printed and
# kept in WORK/results.md.
#
#   bench/run.sh            full run
#   bench/run.sh --quick    fewer runs per measurement
#   bench/run.sh --programs DIR   only write the generated programs into DIR
#                                 (for tools/compare_outputs.sh)
#
# With valgrind installed, each case also gets the number of instructions
# the compiler and the floor execute (callgrind), which does not vary with the
# load of the machine.
#
# Environment: BENCH_BUILD (build directory, default build-bench), BENCH_WORK
# (scratch directory, default BENCH_BUILD/bench-work), BENCH_BEFORE (a
# bcompile to measure beside this one in the same runs, e.g. the build of the
# commit before a change: each bcompile case then gets a row "NAME, before").
set -euo pipefail
export LC_ALL=C

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
WORK=${BENCH_WORK:-$BUILD/bench-work}
WARMUP=20
MIN_RUNS=200
ROUNDS=3
if [[ ${1:-} == --quick ]]; then
    WARMUP=5
    MIN_RUNS=50
    ROUNDS=1
fi

CR=$'\r'

# ---------------------------------------------------------------- tools

# luac5.4 is the reference single-pass compiler the benchmark runs beside ours.
need_luac() {
    command -v luac5.4 > /dev/null && return
    if [[ $(id -u) == 0 ]] && command -v apt-get > /dev/null; then
        echo "luac5.4 is missing; installing the Debian package lua5.4" >&2
        apt-get install -y lua5.4 > /dev/null 2>&1 || { apt-get update > /dev/null && apt-get install -y lua5.4 > /dev/null; }
    fi
    command -v luac5.4 > /dev/null || echo "bench: luac5.4 is missing; no comparison with it" >&2
}

need_hyperfine() {
    command -v hyperfine > /dev/null && return
    if [[ $(id -u) == 0 ]] && command -v apt-get > /dev/null; then
        echo "hyperfine is missing; installing the Debian package" >&2
        apt-get install -y hyperfine > /dev/null 2>&1 || { apt-get update > /dev/null && apt-get install -y hyperfine > /dev/null; }
    fi
    command -v hyperfine > /dev/null && return
    echo "bench: hyperfine is needed: apt-get install hyperfine (Debian package)" >&2
    exit 1
}

build_tools() {
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBC_TESTS=OFF > "$WORK/cmake.log" 2>&1
    cmake --build "$BUILD" -j"$(nproc)" --target bcompile >> "$WORK/cmake.log" 2>&1
    BCOMPILE=$BUILD/bcompile
    LINKCOMP=
    if [[ -f $ROOT/legacy/CMakeLists.txt ]] &&
        cmake --build "$BUILD" -j"$(nproc)" --target linkcomp >> "$WORK/cmake.log" 2>&1; then
        LINKCOMP=$BUILD/linkcomp
    else
        echo "bench: linkcomp is not built; only bcompile is measured" >&2
    fi
    # Built like the release programs: optimised and statically linked.
    gcc -O2 -static -o "$WORK/floor" "$ROOT/bench/floor.c" 2>/dev/null ||
        gcc -O2 -o "$WORK/floor" "$ROOT/bench/floor.c"
    FLOOR=$WORK/floor
    LUAC=$(command -v luac5.4 || true)
}

# ---------------------------------------------------------------- programs
# Every generator appends CR LF lines to the variable TEXT; `fits N` tells
# whether N more bytes keep the text within the size asked for.

TEXT=
LIMIT=0
line() { TEXT+="$1$CR"$'\n'; }
fits() { (( ${#TEXT} + $1 <= LIMIT )); }

# One unit of a typical program: the text of some statements and the labels
# and pending jumps it costs (the compiler keeps at most 300 and 500).
LABELS=0
TARGETS=0
UNIT=
UNIT_LABELS=0
UNIT_TARGETS=0
unit() { UNIT+="$1$CR"$'\n'; }

typical_unit() {  # $1: unit number, $2: number of functions defined
    local k=$1 kind=$(( $1 % 10 ))
    UNIT= UNIT_LABELS=0 UNIT_TARGETS=0
    case $kind in
        0) unit "x = x * 1.5 + y / 2.0 - n"
           unit "y = (x - $k) * 0.25" ;;
        1) unit "if n > $k"
           unit "  n = n - 1"
           unit "  print n"
           unit "else"
           unit "  motor 1, n * 2"
           unit "end"
           UNIT_LABELS=2 UNIT_TARGETS=2 ;;
        2) unit "for i = 1 to 10 step 2"
           unit "  tab(i) = i * 2 + $k"
           unit "  out 1, tab(i)"
           unit "next"
           UNIT_LABELS=3 UNIT_TARGETS=5 ;;
        3) unit "buf = \"n=\" + str(n) + \" x=\" + strf(x)"
           unit "lcdprint left(buf, 16)"
           unit "m = len(buf) + asc(mid(buf, 2, 1))" ;;
        4) unit "select n"
           unit "  case 1"
           unit "    motor 1, 50"
           unit "  case 2"
           unit "    motor 2, 50"
           unit "  default"
           unit "    motor 1, 0"
           unit "end"
           UNIT_LABELS=3 UNIT_TARGETS=4 ;;
        5) unit "while m < $k"
           unit "  m = m + 1"
           unit "  waitms 5"
           unit "end"
           UNIT_LABELS=2 UNIT_TARGETS=2 ;;
        6) unit "n = f$(( k % $2 ))(i, $k)"
           UNIT_TARGETS=1 ;;
        7) unit "repeat"
           unit "  m = m - 1"
           unit "until m < 0"
           UNIT_LABELS=1 UNIT_TARGETS=1 ;;
        8) unit "motor 1, analog(#a1) / 4"
           unit "waitms 20"
           unit "out 2, in(1)" ;;
        9) unit "tbl$k:"
           unit "data 1, 2, 3, 4.5, $k"
           unit "restore tbl$k"
           unit "read n"
           UNIT_LABELS=2 UNIT_TARGETS=2 ;;
    esac
}

# A unit that fills the image fast: long double-valued expressions, and a FOR
# loop whose end value and step are compiled twice each.
dense_unit() {  # $1: unit number
    UNIT= UNIT_LABELS=0 UNIT_TARGETS=0
    if (( $1 % 3 == 2 )); then
        unit "for i = 1 to 2.5 * x + 1.5 * y - 0.5 * x + 1.25 step 0.5 * y + 0.75 * x - 1.5"
        unit "  y = y + 1.5 * x - 2.5"
        unit "next"
        UNIT_LABELS=3 UNIT_TARGETS=5
    else
        unit "y = 1.5 * y + 2.5 * x - 0.5 * y / 1.5 + 2.25 * x - 3.5 * y + 4.5"
    fi
}

# A BASIC program of at most $2 bytes; $1 is "typical", or the percentage of
# dense units (the rest typical) for the largest program.
gen_kvb() {
    local mix=$1 functions tasks k
    LIMIT=$2 TEXT= LABELS=0 TARGETS=0
    line "var i int"
    line "var m int"
    line "var n long"
    line "var x double"
    line "var y double"
    line "dim buf(40) string"
    line "dim tab(12) int"
    functions=$(( LIMIT / 900 + 1 ))
    tasks=$(( LIMIT / 3000 ))
    for (( k = 0; k < functions; ++k )); do
        line "function f$k(a int, b int) int"
        line "var s int"
        line "s = a * $k + b"
        line "if s > 100"
        line "  s = 100"
        line "end"
        line "return s"
        (( LABELS += 2, TARGETS += 1 ))
    done
    for (( k = 0; k < tasks; ++k )); do
        line "task t$k"
        line "var c int"
        line "repeat"
        line "  c = c + 1"
        line "  waitms 10"
        line "until c > 50"
        line "end"
        (( LABELS += 1, TARGETS += 1 ))
    done
    line "main:"
    (( LABELS += 1, TARGETS += 1 ))
    for (( k = 0; k < tasks; ++k )); do line "start t$k"; done
    for (( k = 0; ; ++k )); do
        if [[ $mix != typical ]] && (( k * 37 % 100 < mix )); then
            dense_unit "$k"
        else
            typical_unit "$k" "$functions"
        fi
        # Past the compiler's label and jump tables only straight-line units remain.
        if (( LABELS + UNIT_LABELS > 290 || TARGETS + UNIT_TARGETS > 490 )); then
            UNIT="x = x * 1.5 + y / 2.0 - n$CR"$'\n'
            UNIT_LABELS=0 UNIT_TARGETS=0
        fi
        fits ${#UNIT} || break
        TEXT+=$UNIT
        (( LABELS += UNIT_LABELS, TARGETS += UNIT_TARGETS ))
    done
    while fits 13; do line "n = n + 1"; done
    printf '%s' "$TEXT"
}

# A Lua program of about $1 bytes with the same kinds of statements as the
# typical BASIC mix (arithmetic, branches, loops, string building, calls),
# for luac5.4 to compile beside bcompile.
gen_lua() {
    local k=0 out=
    LIMIT=$1 TEXT=
    line "local i, m, n, x, y = 0, 0, 0, 0.0, 0.0"
    line "local buf, tab = \"\", {}"
    line "local function f0(a, b) local s = a + b if s > 100 then s = 100 end return s end"
    while :; do
        case $(( k % 8 )) in
            0) out="x = x * 1.5 + y / 2.0 - n"$'\n'"y = (x - $k) * 0.25" ;;
            1) out="if n > $k then"$'\n'"  n = n - 1"$'\n'"  print(n)"$'\n'"else"$'\n'"  io.write(n * 2)"$'\n'"end" ;;
            2) out="for i = 1, 10, 2 do"$'\n'"  tab[i] = i * 2 + $k"$'\n'"  io.write(tab[i])"$'\n'"end" ;;
            3) out="buf = \"n=\" .. tostring(n) .. \" x=\" .. tostring(x)"$'\n'"m = #buf + string.byte(buf, 2)" ;;
            4) out="while m < $k do"$'\n'"  m = m + 1"$'\n'"end" ;;
            5) out="n = f0(i, $k)" ;;
            6) out="repeat"$'\n'"  m = m - 1"$'\n'"until m < 0" ;;
            7) out="::l$k::"$'\n'"if m > 1000 then goto l$k end" ;;
        esac
        (( ${#TEXT} + ${#out} + 1 <= LIMIT )) || break
        TEXT+="$out"$'\n'
        (( ++k ))
    done
    while (( ${#TEXT} + 10 <= LIMIT )); do TEXT+="n = n + 1"$'\n'; done
    printf '%s' "$TEXT"
}

# A legacy program of at most $2 bytes. Its image holds at most 2000 bytes
# and it has at most 50 labels, so a large legacy source is mostly comments
# and declarations around as much code as the image takes ($1 units).
gen_bas() {
    local units=$1 k
    LIMIT=$2 TEXT=
    line "// generated legacy benchmark program"
    for (( k = 0; k < 40; ++k )); do line "var v$k long"; done
    line "var a long"
    line "var b long"
    line "var i long"
    line "var j long"
    line "var d double"
    line "task blink"
    line "for j = 1 to 10"
    line "output 1, 1"
    line "waitms 200"
    line "output 1, 0"
    line "next"
    line "end"
    line "main:"
    line "start blink"
    for (( k = 0; k < units; ++k )); do
        case $(( k % 4 )) in
            0) line "a = a * 2 + b / 3 - $k"
               line "d = d * 1.5 + 0.25" ;;
            1) line "if a > $k"
               line "print a"
               line "else"
               line "motor 1, a"
               line "end" ;;
            2) line "motor 1, analog(1) / 4"
               line "waitms 20"
               line "output 2, input(1)" ;;
            3) line "v$(( k % 40 )) = sin(a) * cos(b) + v$(( k % 40 ))" ;;
        esac
    done
    line "stop blink"
    k=0
    while fits 80; do
        line "// note $k: the program above is generated; this comment only adds source text"
        (( ++k ))
    done
    line "end"
    printf '%s' "$TEXT"
}

# ---------------------------------------------------------------- measuring

RESULTS=

# Compiles once to learn the output sizes, then times compiler and floor, and
# luac5.4 on same.lua when the case directory has one (a Lua source of the
# same size). $1: label, $2: compiler, $3: case directory, $4: program name,
# $5: source extension, $6...: the output files.
measure() {
    local label=$1 compiler=$2 dir=$3 name=$4 ext=$5
    shift 5
    local outputs=("$@") floor_args=() f chars image luac_cmd=()
    (cd "$dir" && "$compiler" "$name" > compile.log) || {
        echo "bench: $label does not compile:" >&2
        tail -3 "$dir/compile.log" >&2
        exit 1
    }
    for f in "${outputs[@]}"; do floor_args+=("$f" "$(stat -c %s "$dir/$f")"); done
    chars=$(stat -c %s "$dir/$name.$ext")
    image=$(stat -c %s "$dir/${outputs[0]}")
    [[ -n $LUAC && -f $dir/same.lua ]] && luac_cmd=(--command-name luac "$LUAC -o same.luac same.lua")
    local before_cmd=()
    [[ -n ${BENCH_BEFORE:-} && $compiler == "$BCOMPILE" ]] && before_cmd=(--command-name before "$BENCH_BEFORE $name")
    local round
    for (( round = 1; round <= ROUNDS; ++round )); do
        (cd "$dir" && hyperfine -N --warmup "$WARMUP" --min-runs "$MIN_RUNS" --export-csv "times$round.csv" \
            --command-name compiler "$compiler $name" \
            --command-name floor "$FLOOR $name.$ext ${floor_args[*]}" "${luac_cmd[@]}" "${before_cmd[@]}" \
            >> hyperfine.log 2>&1)
    done
    local ir_compiler=- ir_floor=- ir_luac=- ir_before=-
    if [[ -n $VALGRIND ]]; then
        ir_compiler=$(cd "$dir" && instructions "$compiler" "$name")
        [[ ${#before_cmd[@]} -gt 0 ]] && ir_before=$(cd "$dir" && instructions "$BENCH_BEFORE" "$name")
        ir_floor=$(cd "$dir" && instructions "$FLOOR" "$name.$ext" "${floor_args[@]}")
        [[ ${#luac_cmd[@]} -gt 0 ]] && ir_luac=$(cd "$dir" && instructions "$LUAC" -o same.luac same.lua)
    fi
    awk -F, -v label="$label" -v chars="$chars" -v image="$image" -v irc="$ir_compiler" -v irf="$ir_floor" \
        -v irl="$ir_luac" -v irb="$ir_before" '
        FNR > 1 {
            m = $4 * 1000; l = $7 * 1000
            if (!($1 in median) || m < median[$1]) median[$1] = m
            if (!($1 in low) || l < low[$1]) low[$1] = l
        }
        END {
            ir = irc == "-" ? "- | - | -" : sprintf("%.2f | %.2f | %.2f", irc / 1e6, irf / 1e6, irc / irf)
            luac = "luac" in median ? sprintf("%.3f | %.2f", median["luac"], median["compiler"] / median["luac"]) : "- | -"
            irluac = irl == "-" ? "-" : sprintf("%.2f", irl / 1e6)
            printf "| %s | %d | %d | %.3f (%.3f) | %.3f (%.3f) | %.2f | %s | %s | %s |\n", label, chars, image,
                median["compiler"], low["compiler"], median["floor"], low["floor"],
                median["compiler"] / median["floor"], luac, ir, irluac
            if ("before" in median) {
                ir = irb == "-" ? "- | - | -" : sprintf("%.2f | %.2f | %.2f", irb / 1e6, irf / 1e6, irb / irf)
                luac = "luac" in median ? sprintf("%.3f | %.2f", median["luac"], median["before"] / median["luac"]) : "- | -"
                printf "| %s, before | %d | %d | %.3f (%.3f) | %.3f (%.3f) | %.2f | %s | %s | %s |\n", label, chars, image,
                    median["before"], low["before"], median["floor"], low["floor"],
                    median["before"] / median["floor"], luac, ir, irluac
            }
        }' "$dir"/times*.csv
}

# Instructions executed by one run of a command, the whole process from its
# first instruction (dynamic linking included): a count that, unlike the
# time, does not depend on what else the machine is doing.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null |
        awk '/Collected :/ { print $NF }'
}

case_dir() {
    local dir=$WORK/$1
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "$dir"
}

# The largest BASIC program: as many dense units as the 16384-byte image takes.
largest_kvb() {
    local dir=$1 mix
    for mix in 100 90 80 70 60 50 40 30 20 10 0; do
        gen_kvb "$mix" 9999 > "$dir/largest.kvb"
        if (cd "$dir" && "$BCOMPILE" largest > compile.log); then return; fi
    done
    echo "bench: no largest program compiles" >&2
    exit 1
}

largest_bas() {
    local dir=$1 units
    for (( units = 160; units > 0; units -= 4 )); do
        gen_bas "$units" 9999 > "$dir/largest.bas"
        if (cd "$dir" && "$LINKCOMP" largest > compile.log); then return; fi
    done
    echo "bench: no largest legacy program compiles" >&2
    exit 1
}

# The generated programs without measuring: NAME.kvb and NAME.bas in $1.
write_programs() {
    local dir=$1 size mix units
    mkdir -p "$dir"
    for size in 1000 2000 3000 4000 5000 6000 7000 8000 9000 9999; do gen_kvb typical "$size" > "$dir/p$size.kvb"; done
    for mix in 100 50 0; do gen_kvb "$mix" 9999 > "$dir/largest$mix.kvb"; done
    gen_bas 12 2000 > "$dir/typical.bas"
    for units in 160 100 40; do gen_bas "$units" 9999 > "$dir/largest$units.bas"; done
}

main() {
    if [[ ${1:-} == --programs ]]; then
        write_programs "$2"
        return
    fi
    mkdir -p "$WORK"
    need_hyperfine
    need_luac
    build_tools
    VALGRIND=$(command -v valgrind || true)
    [[ -n $VALGRIND ]] || echo "bench: valgrind is missing; no instruction counts" >&2
    local header="| program | source bytes | image bytes | compiler ms median (min) | floor ms median (min) | time ratio | luac ms | vs luac | compiler Minstr | floor Minstr | instr ratio | luac Minstr |"
    local rule="|---|---|---|---|---|---|---|---|---|---|---|---|"
    local dir size out

    out="## bcompile"$'\n\n'"$header"$'\n'"$rule"$'\n'
    dir=$(case_dir kvb-typical)
    gen_kvb typical 2000 > "$dir/typical.kvb"
    out+=$(measure "typical" "$BCOMPILE" "$dir" typical kvb output.kvo source.kvb info.kvo typical.hex debug.kvo)$'\n'
    dir=$(case_dir kvb-largest)
    largest_kvb "$dir"
    gen_lua "$(stat -c %s "$dir/largest.kvb")" > "$dir/same.lua"
    out+=$(measure "largest" "$BCOMPILE" "$dir" largest kvb output.kvo source.kvb info.kvo largest.hex debug.kvo)$'\n'
    out+=$'\n'"Growth (typical mix):"$'\n\n'"$header"$'\n'"$rule"$'\n'
    for size in 1000 2000 3000 4000 5000 6000 7000 8000 9000 9999; do
        dir=$(case_dir "kvb-$size")
        gen_kvb typical "$size" > "$dir/p.kvb"
        gen_lua "$(stat -c %s "$dir/p.kvb")" > "$dir/same.lua"
        out+=$(measure "$size" "$BCOMPILE" "$dir" p kvb output.kvo source.kvb info.kvo p.hex debug.kvo)$'\n'
    done

    if [[ -n $LINKCOMP ]]; then
        out+=$'\n'"## linkcomp"$'\n\n'"$header"$'\n'"$rule"$'\n'
        dir=$(case_dir bas-typical)
        cp "$ROOT/examples/legacy/interpreter.ram" "$dir/"
        gen_bas 12 2000 > "$dir/typical.bas"
        out+=$(measure "typical" "$LINKCOMP" "$dir" typical bas output.kvb typical.hex)$'\n'
        dir=$(case_dir bas-largest)
        cp "$ROOT/examples/legacy/interpreter.ram" "$dir/"
        largest_bas "$dir"
        out+=$(measure "largest" "$LINKCOMP" "$dir" largest bas output.kvb largest.hex)$'\n'
    fi

    printf '%s' "$out" | tee "$WORK/results.md"
    echo
    echo "(times: lowest median of $ROUNDS rounds of at least $MIN_RUNS runs, and the fastest run; ratio of the medians; results kept in $WORK/results.md)"
}

main "$@"
