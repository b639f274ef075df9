#!/bin/sh
# The language server sees the compiler through compiler/compile.h (and the
# keyword and constant tables of keywords.h, the built-ins' of builtins.h), never through compiler.h or
# the compiler's other parts; and the test files through btest/test_file.h
# and btest/program_names.h alone (the reader and the names' check, not the
# runner or the checker's internals). Prints every include that breaks this.
#   tests/lsp/compiler_includes.sh SOURCE_DIR
set -eu
root=${1:?usage: compiler_includes.sh SOURCE_DIR}
status=0
for header in "$root"/compiler/*.h "$root"/btest/*.h; do
    name=$(basename "$header")
    case $(basename "$(dirname "$header")")/$name in
        compiler/compile.h | compiler/keywords.h | compiler/builtins.h | btest/test_file.h | btest/program_names.h) continue ;;
    esac
    if grep -n "#include \"$name\"" "$root"/lsp/*.cpp "$root"/lsp/*.h; then status=1; fi
done
[ $status -eq 0 ] && echo "lsp/ includes only compile.h, keywords.h and builtins.h of compiler/ and test_file.h and program_names.h of btest/"
exit $status
