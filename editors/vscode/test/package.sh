#!/bin/sh
# Packages the extension into a .vsix with vsce and checks what is inside:
# the manifest, grammar, language configuration, client and the client
# library it needs at run time.
#   test/package.sh OUT_DIR
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: test/package.sh OUT_DIR}
mkdir -p "$out"
vsix="$out/robot-basic.vsix"
rm -f "$vsix"
(cd "$here" && ./node_modules/.bin/vsce package --skip-license --allow-missing-repository --out "$vsix")
listing=$(unzip -l "$vsix")
for part in extension/package.json extension/extension.js extension/language-configuration.json \
            extension/syntaxes/kvb.tmLanguage.json extension/readme.md \
            extension/node_modules/vscode-languageclient/package.json; do
    echo "$listing" | grep -q " $part\$" || { echo "missing from the package: $part"; exit 1; }
done
if echo "$listing" | grep -q " extension/test/"; then echo "tests packaged"; exit 1; fi
echo "packaged $vsix"
