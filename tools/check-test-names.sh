#!/bin/sh
# Checks the names of a build folder's tests: each is one word of the form
# PROGRAM.NAME (bcompile., legacy., bdis., bsim., lsp., ...) that can be fed
# back to `ctest -R`, with no printed parameter bytes in it (those change
# from build to build). Prints every name that is not, and exits 1 if any.
#   tools/check-test-names.sh CTEST BUILD_DIR
set -eu
ctest=${1:?usage: tools/check-test-names.sh CTEST BUILD_DIR}
build=${2:?usage: tools/check-test-names.sh CTEST BUILD_DIR}
names=$("$ctest" --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "no tests listed in $build"; exit 1; }
bad=$(printf '%s\n' "$names" | grep -v -E '^[a-z][a-z0-9_]*\.[A-Za-z0-9_./-]+$' || true)
if [ -n "$bad" ]; then
    printf '%s\n' "$bad"
    echo "$(printf '%s\n' "$bad" | wc -l) test names are not PROGRAM.NAME in one word"
    exit 1
fi
echo "$(printf '%s\n' "$names" | wc -l) test names checked"
