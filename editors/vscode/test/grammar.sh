#!/bin/sh
# Tests the TextMate grammars: the annotated tricky lines (programs, test
# files), then every example
# program tokenised (no invalid words, comments and keywords scoped right).
# The npm packages come from BC_NODE_MODULES (set by the tests) or, by hand,
# from the shared npm folder (tools/npm-packages.sh).
#   test/grammar.sh [EXAMPLES_DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
modules=${BC_NODE_MODULES:-$("$here/../../tools/npm-packages.sh" vscode "$here")}
"$modules/.bin/vscode-tmgrammar-test" -g "$here/syntaxes/kvb.tmLanguage.json" "$here/test/tricky.kvb"
"$modules/.bin/vscode-tmgrammar-test" -g "$here/syntaxes/kvt.tmLanguage.json" "$here/test/tricky.kvt"
NODE_PATH="$modules" node "$here/test/examples.js" "${1:-$here/../../examples}"
