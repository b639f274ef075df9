#!/bin/sh
# Checks that every path of a program in the build folder that README.md and
# docs/*.md name (build/bcompile, ../build/bdis, build/bsim ...) is where the
# build puts it, and that every file or folder of the source tree that
# docs/hacking.md names in backquotes (`sim/exec.cpp`, `tests/lsp/sessions/*.session`)
# is there; a name with NAME in it stands for any. Prints each path that is
# not, and exits 1 if any.
#   tools/check-doc-paths.sh SOURCE_DIR BUILD_DIR
set -eu
src=${1:?usage: tools/check-doc-paths.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: tools/check-doc-paths.sh SOURCE_DIR BUILD_DIR}
programs='bcompile|linkcomp|bdis|bsim|bcompile-lsp|btest'
bad=0
checked=0
for path in $(cat "$src/README.md" "$src"/docs/*.md |
              grep -oE "(^|[^A-Za-z0-9_.-])build/($programs)(/[A-Za-z0-9_.-]+)*" |
              sed -E 's|^[^b]*build/||' | sort -u); do
    checked=$((checked + 1))
    if [ ! -f "$build/$path" ] || [ ! -x "$build/$path" ]; then
        echo "the docs name build/$path, which the build does not make"
        bad=$((bad + 1))
    fi
done
echo "$checked program paths checked"
folders='common|compiler|legacy|bdis|sim|lsp|dap|web|editors|tests|fuzz|bench|tools|docs|examples|cmake'
sources=0
set -f  # the patterns expand in the source tree only
for path in $(grep -oE "\`($folders)/[^\` ]*\`" "$src/docs/hacking.md" | tr -d '\`' | grep -v NAME | sort -u); do
    sources=$((sources + 1))
    # shellcheck disable=SC2086  # a pattern is meant to expand
    set +f
    set -- "$src"/$path
    set -f
    if [ ! -e "$1" ]; then
        echo "docs/hacking.md names $path, which the source tree does not hold"
        bad=$((bad + 1))
    fi
done
set +f
echo "$sources source paths of docs/hacking.md checked"
[ $bad -eq 0 ]
