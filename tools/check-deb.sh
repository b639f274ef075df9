#!/bin/sh
# Makes the Debian package of a build folder (cpack, into a scratch folder),
# unpacks it with dpkg-deb -x, and uses what it unpacked as an installed
# copy: every program the build made is there, stripped, and answers
# --version and --help; the packaged example compiles with the packaged
# bcompile and verifies with the packaged bdis; the docs and the Neovim files
# are there. Exits 77 (skipped) without dpkg-deb or file (which cpack needs).
# `cmake --install` into a scratch prefix strips the programs too.
#   tools/check-deb.sh CPACK BUILD_DIR [CMAKE]
set -eu
cpack=${1:?usage: tools/check-deb.sh CPACK BUILD_DIR [CMAKE]}
build=${2:?usage: tools/check-deb.sh CPACK BUILD_DIR [CMAKE]}
cmake=${3:-cmake}
for tool in dpkg-deb:dpkg file:file; do
    command -v "${tool%%:*}" >/dev/null 2>&1 ||
        { echo "skipped: ${tool%%:*} not found: sudo apt-get install ${tool#*:} (tools/setup.sh runs it as root)"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bc-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$scratch"/out/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = robot-basic-toolchain ] || fail "package name"
dpkg-deb -x "$deb" "$scratch/root"
usr="$scratch/root/usr"
"$cmake" --install "$build" --prefix "$scratch/installed" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; fail "cmake --install failed"; }

for program in bcompile linkcomp bdis bsim bcompile-lsp bsim-dap; do
    [ -x "$build/$program" ] || continue  # left out of this build
    [ -x "$usr/bin/$program" ] || fail "$program was built but is not in the package"
    version=$("$usr/bin/$program" --version 2>&1) || fail "$program --version failed: $version"
    [ "$version" = "$program 1.0" ] || fail "$program --version printed: $version"
    "$usr/bin/$program" --help >/dev/null 2>&1 || fail "$program --help failed"
    for copy in "$usr/bin/$program" "$scratch/installed/bin/$program"; do
        case $(file -b "$copy") in *"not stripped"*) fail "$copy is not stripped" ;; esac
    done
done
for file in doc/robot-basic-toolchain/README.md doc/robot-basic-toolchain/docs/language.md \
            robot-basic-toolchain/nvim/bcompile.lua robot-basic-toolchain/nvim/bsim_dap.lua robot-basic-toolchain/nvim/btest.lua \
            doc/robot-basic-toolchain/examples/blink.kvb doc/robot-basic-toolchain/examples/lib/robotlib.kvb; do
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
