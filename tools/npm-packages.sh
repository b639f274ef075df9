#!/usr/bin/env bash
# Installs the npm packages of one folder of the project, from its
# package.json and package-lock.json, outside the source tree: into one
# folder shared by every build folder and every checkout, keyed by the hash
# of the two files,
#   ${BC_NPM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/robot-basic-toolchain/npm}/NAME-HASH/node_modules
# and prints that node_modules path when it is complete (nothing otherwise,
# exit status 1, with the reason on standard error).
#
# One attempt per lock file: when the install fails (the registry cannot be
# reached, say), the failure is recorded beside the folder and later runs say
# so at once instead of trying again, until the lock file changes, the run
# is given --retry, or tools/setup.sh --retry forgets the failure. npm itself tries only once
# (no fetch retries), so an unreachable registry costs seconds, not minutes.
# Install scripts are not run: none of the packages needs one to work here.
#
#   tools/npm-packages.sh [--retry | --no-install] NAME DIR
#     NAME  a short name for the set (the folder's name: vscode, dap, web)
#     DIR   the folder holding package.json and package-lock.json
#   --no-install  only print the path when the packages are already there
set -uo pipefail

mode=install
case ${1:-} in
    --retry) mode=retry; shift ;;
    --no-install) mode=lookup; shift ;;
esac
name=${1:?usage: tools/npm-packages.sh [--retry|--no-install] NAME DIR}
dir=${2:?usage: tools/npm-packages.sh [--retry|--no-install] NAME DIR}
say() { echo "npm-packages: $*" >&2; }

for f in package.json package-lock.json; do
    [ -f "$dir/$f" ] || { say "$dir/$f is missing"; exit 1; }
done

cache=${BC_NPM_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/robot-basic-toolchain/npm}
hash=$(cat "$dir/package.json" "$dir/package-lock.json" | sha256sum | cut -c1-16)
key="$name-$hash"
target="$cache/$key"
failed="$cache/$key.failed"

if [ -f "$target/node_modules/.bc-complete" ]; then
    echo "$target/node_modules"
    exit 0
fi
[ "$mode" = lookup ] && exit 1

if [ -f "$failed" ] && [ "$mode" != retry ]; then
    say "$name: not installed, the one attempt failed ($(head -1 "$failed")); retry: tools/setup.sh --retry, then configure again"
    exit 1
fi

# The lock files pin versions that run on Node 18 (Debian 12's); older
# Node or a missing npm is reported, not worked around.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    say "$name: needs Node.js 18 or later and npm (Debian: apt-get install nodejs npm)"
    exit 1
fi
major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$major" -lt 18 ]; then
    say "$name: needs Node.js 18 or later, found $(node --version)"
    exit 1
fi

if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
    say "$name: cannot write $cache; set BC_NPM_CACHE to a writable folder"
    exit 1
fi

# Several configures (build folders, checkouts) may ask at once: one installs,
# the others wait for it and take its result.
exec 9>"$cache/$key.lock"
flock 9
if [ -f "$target/node_modules/.bc-complete" ]; then
    echo "$target/node_modules"
    exit 0
fi
if [ -f "$failed" ] && [ "$mode" != retry ]; then
    say "$name: not installed, the one attempt failed ($(head -1 "$failed"))"
    exit 1
fi

say "$name: installing the npm packages of $dir into $target"
work=$(mktemp -d "$cache/.$key.XXXXXX")
cp "$dir/package.json" "$dir/package-lock.json" "$work/"
log="$work/npm.log"
if (cd "$work" && npm ci --no-audit --no-fund --ignore-scripts --prefer-offline \
        --fetch-retries=0 --fetch-timeout=60000 --loglevel=error) >"$log" 2>&1; then
    touch "$work/node_modules/.bc-complete"
    rm -rf "$target"
    mv "$work" "$target"
    rm -f "$failed"
    echo "$target/node_modules"
    exit 0
fi
reason=$(grep -m1 -E '^npm (error|ERR!) ' "$log" | sed -E 's/^npm (error|ERR!) //')
{
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'): ${reason:-npm ci failed}"
    tail -20 "$log"
} >"$failed"
rm -rf "$work"
say "$name: npm ci failed (${reason:-see $failed}); not retried until the lock file changes or tools/setup.sh --retry"
exit 1
