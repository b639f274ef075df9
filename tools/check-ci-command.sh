#!/bin/sh
# Checks that .ci/run runs the README's test command verbatim (the command
# block after "Build and run the whole test suite" is a line of .ci/run) and
# that docs/hacking.md gives the same command.
#   tools/check-ci-command.sh SOURCE_DIR
set -eu
src=${1:?usage: tools/check-ci-command.sh SOURCE_DIR}
command=$(sed -n '/^Build and run the whole test suite/,/^    /p' "$src/README.md" | sed -n 's/^    //p' | head -1)
[ -n "$command" ] || { echo "no test command found in README.md"; exit 1; }
if ! grep -qxF "$command" "$src/.ci/run"; then
    echo ".ci/run does not run the README's test command: $command"
    exit 1
fi
if ! grep -qF "\`$command\`" "$src/docs/hacking.md"; then
    echo "docs/hacking.md does not give the README's test command: $command"
    exit 1
fi
echo ".ci/run runs, and docs/hacking.md gives: $command"
