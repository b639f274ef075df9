#!/bin/sh
# Makes the Debian package of a build folder (cpack, into a scratch folder),
# unpacks it with dpkg-deb -x, and uses what it unpacked as an installed
# copy: bcompile answers --version, the others --help, the packaged example compiles with
# the packaged bcompile and verifies with the packaged bdis, the docs and
# the Neovim file are there. Exits 77 (skipped) without dpkg-deb.
#   tools/check-deb.sh CPACK BUILD_DIR
set -eu
cpack=${1:?usage: tools/check-deb.sh CPACK BUILD_DIR}
build=${2:?usage: tools/check-deb.sh CPACK BUILD_DIR}
command -v dpkg-deb >/dev/null 2>&1 || { echo "skipped: dpkg-deb not found"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bc-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$scratch"/out/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = robot-basic-toolchain ] || fail "package name"
dpkg-deb -x "$deb" "$scratch/root"
usr="$scratch/root/usr"

"$usr/bin/bcompile" --version >"$scratch/version" 2>&1 || fail "bcompile --version failed"
grep -q '^bcompile ' "$scratch/version" || fail "bcompile --version printed: $(cat "$scratch/version")"
cat "$scratch/version"
for program in linkcomp bdis bsim; do
    "$usr/bin/$program" --help >/dev/null 2>&1 || fail "$program --help failed"
done
for file in doc/robot-basic-toolchain/README.md doc/robot-basic-toolchain/docs/language.md \
            robot-basic-toolchain/nvim/bcompile.lua doc/robot-basic-toolchain/examples/blink.kvb; do
    [ -f "$usr/share/$file" ] || fail "missing from the package: /usr/share/$file"
done
if find "$usr/share/doc/robot-basic-toolchain/examples" -name '*.kvo' -o -name '*.hex' -o -name source.kvb | grep -q .; then
    fail "compiler output packaged with the examples"
fi

# The example, as a user of the package would compile it.
cp -r "$usr/share/doc/robot-basic-toolchain/examples" "$scratch/examples"
(cd "$scratch/examples" && "$usr/bin/bcompile" blink) || fail "the packaged bcompile did not compile blink"
[ -s "$scratch/examples/blink.hex" ] || fail "no blink.hex"
"$usr/bin/bdis" --verify "$scratch/examples/output.kvo" || fail "bdis --verify refused the image"
echo "package $(basename "$deb") unpacked and used"
