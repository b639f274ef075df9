#!/usr/bin/env bash
# Installs the Debian packages a build needs beyond a bare machine, by
# feature group, with apt-get (through `sudo -n` when not root). Idempotent:
# does nothing when everything is present. Run by CMake at configure time
# with the groups of that configuration (BC_SETUP_GROUPS), so the README's
# commands set up a fresh machine; can also be run by hand. The npm packages
# come from tools/npm-packages.sh, which CMake runs per folder.
#
# One attempt per set of missing packages: when apt-get fails (no network,
# say), the failure is recorded and later runs say so at once; --retry tries
# again (here, and for the npm packages at the next configure).
#   tools/setup.sh [--retry] [GROUP...]      (default groups: build tests)
set -uo pipefail
retry=0
groups=()
for arg in "$@"; do
    case $arg in
        --retry) retry=1 ;;
        --quiet) ;;
        -*) echo "usage: tools/setup.sh [--retry] [GROUP...]" >&2; exit 2 ;;
        *) groups+=("$arg") ;;
    esac
done
[ ${#groups[@]} -eq 0 ] && groups=(build tests)
cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/robot-basic-toolchain
# --retry forgets every recorded failure, apt-get's and npm's (the npm
# packages are tried again at the next configure).
[ $retry -eq 1 ] && rm -f "$cache"/apt-*.failed "${BC_NPM_CACHE:-$cache/npm}"/*.failed

# Each group: "command-or-file that proves the package is there=Debian package".
# build: optional libraries of the programs (without them the programs that
#        need them are left out, the others build).
group_build=(
    /usr/include/nlohmann/json.hpp=nlohmann-json3-dev
)
# tests: the real clients the tests drive, the benchmark's comparison
#        compiler, the Debian package's tools (dpkg-deb; file, which CPack
#        needs and a minimal Debian lacks), Node.js and npm for the editor
#        extension's tests.
group_tests=(
    nvim=neovim
    vcd2fst=gtkwave
    rsvg-convert=librsvg2-bin
    xmllint=libxml2-utils
    lua5.4=lua5.4
    luac5.4=lua5.4
    hyperfine=hyperfine
    unzip=unzip
    objcopy=binutils
    /usr/include/gtest/gtest.h=libgtest-dev
    dpkg-deb=dpkg
    file=file
    node=nodejs
    npm=npm
    parallel=parallel
)
# web: the playground's toolchain and browser (BC_WEB; off in the sanitizer
#      and fuzz configurations).
group_web=(
    emcmake=emscripten
    chromium=chromium
)

# What each group's missing packages leave out when they cannot be installed.
leaves_out_build="bcompile-lsp and bsim-dap (they need nlohmann-json)"
leaves_out_tests="the tests that need these programs (skipped, or left out with a line)"
leaves_out_web="the playground and its tests (skipped)"

missing=()
declare -A missing_of
for group in "${groups[@]}"; do
    if ! declare -p "group_$group" >/dev/null 2>&1; then
        echo "setup: unknown group '$group'" >&2
        continue
    fi
    declare -n list="group_$group"
    for entry in "${list[@]}"; do
        probe=${entry%%=*}
        if [[ $probe == /* ]]; then [ -e "$probe" ] && continue
        else command -v "$probe" >/dev/null 2>&1 && continue; fi
        package=${entry#*=}
        [[ " ${missing[*]} " == *" $package "* ]] && continue
        missing+=("$package")
        missing_of[$group]+="${missing_of[$group]:+ }$package"
    done
    unset -n list
done
[ ${#missing[@]} -gt 0 ] || exit 0

# One line per group: its missing packages and, when `leaves`, what goes
# without them.
say_groups() {  # [leaves]
    local group
    for group in "${groups[@]}"; do
        [ -n "${missing_of[$group]:-}" ] || continue
        if [ "${1:-}" = leaves ]; then
            declare -n leaves="leaves_out_$group"
            echo "setup:   $group: ${missing_of[$group]} -- without them: $leaves" >&2
            unset -n leaves
        else
            echo "setup:   $group: ${missing_of[$group]}"
        fi
    done
}

stamp="$cache/apt-$(printf '%s\n' "${missing[@]}" | sort -u | sha256sum | cut -c1-16).failed"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo="sudo -n"
    else
        echo "setup: not root and no sudo, so nothing is installed here; missing, by group:" >&2
        say_groups leaves
        echo "setup: to install them: sudo apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 0
    fi
fi
if [ -f "$stamp" ] && [ $retry -eq 0 ]; then
    echo "setup: missing ${missing[*]}; the one attempt to install them failed" \
         "($(head -1 "$stamp")); retry with tools/setup.sh --retry" >&2
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
# What apt-get would fetch and add, asked without installing: "59.3 MB to
# download, 245 MB on disk" (empty when it cannot tell, e.g. no package
# lists yet).
sizes() {
    LC_ALL=C $sudo apt-get install --no-install-recommends --assume-no "$@" 2>/dev/null |
        awk '/^Need to get / { sub(/^Need to get ([^ ]+\/)?/, ""); get = $1 " " $2 }
             /^After this operation, / { disk = $4 " " $5 }
             END { if (get != "") printf "%s to download, %s on disk", get, disk }'
}
# apt-get's own progress goes to the console as it comes, each line marked.
apt() { $sudo apt-get -q "$@" 2>&1 | tee -a "$log" | sed -u 's/^/setup: apt: /'; return "${PIPESTATUS[0]}"; }
updated=0
update() { echo "setup: reading the package lists (apt-get update)"; updated=1; apt update; }
size=$(sizes "${missing[@]}")
if [ -z "$size" ]; then
    update
    size=$(sizes "${missing[@]}")
fi
echo "setup: installing ${#missing[@]} Debian packages${size:+ ($size)}, by group:"
say_groups
install() { apt install -y --no-install-recommends "${missing[@]}"; }
if install || { [ $updated -eq 0 ] && update && install; }; then
    rm -f "$stamp"
else
    mkdir -p "$cache" 2>/dev/null
    { echo "$(date -u '+%Y-%m-%d %H:%M UTC'): apt-get failed"; tail -20 "$log"; } >"$stamp" 2>/dev/null
    echo "setup: could not install ${missing[*]} (apt-get failed; not retried until" \
         "tools/setup.sh --retry); what needs them is left out or its tests are skipped" >&2
fi
rm -f "$log"
exit 0
