#!/bin/sh
# The README's Quick start and test command, typed one after the other into
# one shell as a new user would: the Quick start must leave the shell in the
# source folder, so that the test command configures, builds and tests there.
# CMake and CTest are stand-ins that check where they are run (the real
# build is the trial's business, tools/debian12-trial.sh); the Quick start's
# compile runs the real bcompile of BUILD_DIR in a scratch copy of the
# listed examples.
#   tools/check-readme-commands.sh SOURCE_DIR BUILD_DIR
set -eu
src=${1:?usage: tools/check-readme-commands.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: tools/check-readme-commands.sh SOURCE_DIR BUILD_DIR}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bc-readme.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
command_after() {  # the first indented line after the paragraph that starts with $1
    sed -n "/^$1/,/^    /p" "$src/README.md" | sed -n 's/^    //p' | head -1
}
quick=$(command_after 'Build the programs and compile the example')
tests=$(command_after 'Build and run the whole test suite')
[ -n "$quick" ] && [ -n "$tests" ] || { echo "FAIL: the README's two commands not found"; exit 1; }

# The user's checkout: the files the commands touch, the examples as listed.
tree="$scratch/src"
mkdir -p "$tree/tools" "$scratch/bin"
cp "$src/CMakeLists.txt" "$src/README.md" "$tree/"
cp "$src/tools/jobs.sh" "$tree/tools/"
grep -v '^#' "$src/examples/examples.txt" | grep . | while read -r file; do
    mkdir -p "$(dirname "$tree/examples/$file")"
    cp "$src/examples/$file" "$tree/examples/$file"
done
# cmake -S SRC -B BUILD ...: SRC must hold a CMakeLists.txt; cmake --build
# BUILD: puts the real bcompile there. ctest --test-dir BUILD: BUILD must be
# a build folder. Each logs where it ran.
cat > "$scratch/bin/cmake" <<STUB
#!/bin/sh
echo "cmake \$* (in \$PWD)" >> "$scratch/log"
if [ "\$1" = --build ]; then mkdir -p "\$2" && cp "$build/bcompile" "\$2/bcompile" && touch "\$2/CMakeCache.txt"; exit 0; fi
[ "\$1" = -S ] && [ -f "\$2/CMakeLists.txt" ] && exit 0
echo "CMake Error: The source directory \"\$PWD/\$2\" does not appear to contain CMakeLists.txt."; exit 1
STUB
cat > "$scratch/bin/ctest" <<STUB
#!/bin/sh
echo "ctest \$* (in \$PWD)" >> "$scratch/log"
[ "\$1" = --test-dir ] && [ -f "\$2/CMakeCache.txt" ] && [ -f CMakeLists.txt ] && exit 0
echo "ctest run outside the source folder or without a build folder"; exit 1
STUB
chmod +x "$scratch/bin/cmake" "$scratch/bin/ctest"

status=0
(cd "$tree" && PATH="$scratch/bin:$PATH" sh -c "set -e
$quick
$tests") > "$scratch/out" 2>&1 || status=$?
cat "$scratch/log" "$scratch/out"
[ $status -eq 0 ] || { echo "FAIL: the README's commands in one shell ended with status $status"; exit 1; }
[ -s "$tree/examples/blink.hex" ] || { echo "FAIL: the Quick start wrote no examples/blink.hex"; exit 1; }
grep -q "^ctest .* (in $tree)\$" "$scratch/log" || { echo "FAIL: ctest did not run in the source folder"; exit 1; }
echo "the Quick start and then the test command ran in one shell, both in the source folder"
