#!/usr/bin/env bash
# Installs what the playground's build and tests need: Debian's emscripten
# (the WebAssembly toolchain) and chromium (the browser the page's tests
# drive), then web/'s npm packages from its lock file. Idempotent: does nothing
# when everything is present. Run by web/CMakeLists.txt at configure time when
# BC_WEB is on; prints one line per install with the seconds it took.
#   web/setup.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

missing=()
command -v emcmake >/dev/null 2>&1 || missing+=(emscripten)
command -v chromium >/dev/null 2>&1 || missing+=(chromium)
if [ ${#missing[@]} -gt 0 ]; then
    start=$SECONDS
    echo "web setup: installing ${missing[*]} (about 1 GB)"
    sudo=""
    [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    install() { $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1; }
    # A fresh machine's package lists may be old or absent: update once and
    # try again, then once more after a pause for a mirror that was busy.
    if ! install; then
        $sudo apt-get update -qq >/dev/null 2>&1
        install || { sleep 10; $sudo apt-get update -qq >/dev/null 2>&1; install; } ||
            echo "web setup: could not install ${missing[*]}" >&2
    fi
    echo "web setup: apt-get took $((SECONDS - start)) s"
fi

if command -v npm >/dev/null 2>&1; then
    if [ ! -d "$here/node_modules" ] || [ "$here/package-lock.json" -nt "$here/node_modules/.setup-stamp" ]; then
        start=$SECONDS
        ok=""
        for attempt in 1 2 3; do
            if (cd "$here" && npm ci --no-audit --no-fund --loglevel=error >/dev/null); then ok=1; break; fi
            sleep 5
        done
        if [ -n "$ok" ]; then
            touch "$here/node_modules/.setup-stamp"
            echo "web setup: npm packages in $((SECONDS - start)) s"
        else
            echo "web setup: npm ci in web/ failed" >&2
        fi
    fi
fi
exit 0
