#!/usr/bin/env bash
# The playground's budget: page ready time, compressed size, compile time of
# the largest example and simulation speed against native bsim, measured in
# headless chromium on the page of a build folder (bench/web_page.js).
#
#   bench/web.sh [RUNS]      RUNS page loads and runs, default 7
#
# Environment: BENCH_BUILD (a configured build folder with BC_WEB on,
# default build; it is built first).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build}
RUNS=${1:-7}

cmake --build "$BUILD" -j2 --target playground bsim bcompile > /dev/null
modules=$("$ROOT/tools/npm-packages.sh" --no-install web "$ROOT/web") ||
    { echo "bench/web.sh: the web npm packages are not installed (configure with BC_WEB on)" >&2; exit 1; }
NODE_PATH=$modules node "$ROOT/bench/web_page.js" "$BUILD/playground/index.html" \
    "$BUILD/bcompile" "$BUILD/bsim" "$ROOT/examples" "$RUNS"
