#!/bin/sh
# Checks that every path of a program in the build folder that README.md and
# docs/*.md name (build/bcompile, ../build/bdis, build/bsim ...) is where the
# build puts it. Prints each path that is not, and exits 1 if any.
#   tools/check-doc-paths.sh SOURCE_DIR BUILD_DIR
set -eu
src=${1:?usage: tools/check-doc-paths.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: tools/check-doc-paths.sh SOURCE_DIR BUILD_DIR}
programs='bcompile|linkcomp|bdis|bsim|bcompile-lsp'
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
[ $bad -eq 0 ]
