#!/usr/bin/env bash
# Installs what the build and the tests need beyond a bare machine: Debian
# packages (JSON library, the real clients the tests drive, the benchmark's
# comparison compiler) and the editor extension's npm packages. Idempotent:
# does nothing when everything is present. Run by CMake at configure time, so
# the README's two commands set up a fresh machine; can also be run by hand.
#   tools/setup.sh [--quiet]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# command-or-file that proves the package is there -> Debian package
declare -A need=(
    [/usr/include/nlohmann/json.hpp]=nlohmann-json3-dev
    [nvim]=neovim
    [vcd2fst]=gtkwave
    [rsvg-convert]=librsvg2-bin
    [xmllint]=libxml2-utils
    [lua5.4]=lua5.4
    [luac5.4]=lua5.4
    [hyperfine]=hyperfine
    [unzip]=unzip
)
missing=()
for probe in "${!need[@]}"; do
    if [[ $probe == /* ]]; then [ -e "$probe" ] && continue
    else command -v "$probe" >/dev/null 2>&1 && continue; fi
    missing+=("${need[$probe]}")
done
if [ ${#missing[@]} -gt 0 ]; then
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    echo "setup: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    if ! { $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
           { $sudo apt-get update -qq >/dev/null 2>&1 &&
             $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }; }; then
        echo "setup: could not install ${missing[*]}; the tests that need them will fail" >&2
    fi
fi

# npm packages of the VS Code extension (client library, grammar tester,
# packager), from its lock file.
ext="$root/editors/vscode"
if [ -f "$ext/package.json" ] && command -v npm >/dev/null 2>&1; then
    if [ ! -d "$ext/node_modules" ] || [ "$ext/package.json" -nt "$ext/node_modules/.setup-stamp" ]; then
        echo "setup: npm packages of editors/vscode"
        if (cd "$ext" && { [ -f package-lock.json ] && npm ci --no-audit --no-fund --loglevel=error ||
                           npm install --no-audit --no-fund --loglevel=error; } >/dev/null); then
            touch "$ext/node_modules/.setup-stamp"
        else
            echo "setup: npm install in editors/vscode failed" >&2
        fi
    fi
fi
exit 0
