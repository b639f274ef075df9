#!/bin/sh
# Tests the TextMate grammar: the annotated tricky lines, then every example
# program tokenised (no invalid words, comments and keywords scoped right).
#   test/grammar.sh [EXAMPLES_DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/node_modules/.bin/vscode-tmgrammar-test" -g "$here/syntaxes/kvb.tmLanguage.json" "$here/test/tricky.kvb"
node "$here/test/examples.js" "${1:-$here/../../examples}"
