#!/usr/bin/env bash
# Packages the VS Code extension into OUT_DIR/robot-basic.vsix without
# writing into the source tree: the extension's files and the packages it
# needs at run time are staged in OUT_DIR/stage, and the packager runs there
# from the shared npm folder (tools/npm-packages.sh; BC_NODE_MODULES when
# set, as the tests set it). Unattended: no question is asked.
#   tools/vscode-package.sh OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ext="$root/editors/vscode"
out=${1:?usage: tools/vscode-package.sh OUT_DIR}
modules=${BC_NODE_MODULES:-$("$root/tools/npm-packages.sh" vscode "$ext")}
[ -x "$modules/.bin/vsce" ] || { echo "vscode-package: vsce not found in $modules" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
stage="$out/stage"
rm -rf "$stage"
mkdir -p "$stage/node_modules"
tar --exclude=./node_modules --exclude=./test --exclude='./*.vsix' -C "$ext" -cf - . | tar -C "$stage" -xf -
# The run-time dependencies only (each top-level package with what it nests).
(cd "$modules/.." && npm ls --omit=dev --all --parseable) | sed "s|^$(cd "$modules/.." && pwd)/||" |
    grep -E '^node_modules/(@[^/]+/)?[^/@]+$' | while read -r dep; do
        mkdir -p "$stage/$(dirname "$dep")"
        cp -a "$modules/../$dep" "$stage/$dep"
    done

vsix="$out/robot-basic.vsix"
rm -f "$vsix"
(cd "$stage" && "$modules/.bin/vsce" package --skip-license --allow-missing-repository --out "$vsix")
