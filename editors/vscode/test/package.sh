#!/bin/sh
# Packages the extension into a .vsix (tools/vscode-package.sh, staged in
# OUT_DIR) and checks what is inside: the manifest, grammar, language
# configuration, client (with its Test Explorer part and the test files'
# grammar) and the client library it needs at run time, and
# nothing of the tests or the packager; and that nothing was written into
# editors/vscode/.
#   test/package.sh OUT_DIR
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: test/package.sh OUT_DIR}
command -v unzip >/dev/null 2>&1 ||
    { echo "skipped: unzip not found: sudo apt-get install unzip (tools/setup.sh runs it as root)"; exit 77; }
mkdir -p "$out"
touch "$out/.started"
"$here/../../tools/vscode-package.sh" "$out" </dev/null
# Packaging writes nothing into the source folder (no node_modules, no .vsix).
written=$(find "$here" -newer "$out/.started" ! -type d | head -5)
[ -z "$written" ] || { echo "packaging wrote into the source tree: $written"; exit 1; }
vsix="$out/robot-basic.vsix"
listing=$(unzip -l "$vsix")
for part in extension/package.json extension/extension.js extension/language-configuration.json \
            extension/syntaxes/kvb.tmLanguage.json extension/readme.md \
            extension/testing.js extension/syntaxes/kvt.tmLanguage.json extension/kvt-language-configuration.json \
            extension/node_modules/vscode-languageclient/package.json; do
    echo "$listing" | grep -qi " $part\$" || { echo "missing from the package: $part"; exit 1; }
done
if echo "$listing" | grep -q -e " extension/test/" -e " extension/node_modules/@vscode/vsce/"; then
    echo "tests or packager packaged"; exit 1
fi
echo "packaged $vsix"
