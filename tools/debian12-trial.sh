#!/usr/bin/env bash
# A new contributor's first build, re-enacted on fresh Debian 12 systems
# (debootstrap, made anew at every run, so nothing of an earlier run is
# left). In each, a fresh clone of this checkout's HEAD, and the README's
# Quick start followed by its test command, typed into one shell:
#   1. as a user who is neither root nor allowed sudo, on a system with the
#      stock build packages (build-essential, as `apt-get install` gives it,
#      and cmake) and what an administrator would have added for the tests
#      (GoogleTest, Debian's Node 18 and npm): nothing can be installed, so
#      what is missing must be left out with a word or skipped, not fail;
#   2. as root, on a system with the stock build packages only: the set-up
#      installs the rest, and the whole suite must pass.
# Not part of the tests: it takes minutes and downloads two Debian systems.
# Needs root (debootstrap, chroot) and reaches the Debian mirror that this
# machine's apt sources name.
#   tools/debian12-trial.sh [DIR]          (default /tmp/bc-debian12; logs there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-/tmp/bc-debian12}
[ "$(id -u)" -eq 0 ] || { echo "debian12-trial: needs root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null

# The mirror this machine already uses for Debian's packages.
mirror=$(grep -h -m1 -E '^URIs:.*/debian/?$' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' || true)
[ -n "$mirror" ] || mirror=$(grep -h -m1 -E '^deb .*/debian/? ' /etc/apt/sources.list 2>/dev/null | awk '{print $2}' || true)
[ -n "$mirror" ] || { echo "debian12-trial: no Debian mirror in this machine's apt sources" >&2; exit 1; }
mkdir -p "$dir"

quick=$(sed -n '/^Build the programs and compile the example/,/^    /p' "$root/README.md" | sed -n 's/^    //p' | head -1)
tests=$(sed -n '/^Build and run the whole test suite/,/^    /p' "$root/README.md" | sed -n 's/^    //p' | head -1)
[ -n "$quick" ] && [ -n "$tests" ] || { echo "debian12-trial: the README's commands not found" >&2; exit 1; }

mounted=()
cleanup() { local m; for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || true; done; }
trap cleanup EXIT

# A fresh system in $1 with the packages $2...: debootstrap, this machine's
# name servers and certificates (a proxy between it and the registries may
# present its own), the packages, a user "dev" without sudo.
fresh_system() {
    local tree=$1; shift
    umount "$tree/proc" 2>/dev/null || true
    rm -rf "$tree"
    echo "== debootstrap bookworm into $tree"
    debootstrap --variant=minbase bookworm "$tree" "$mirror" >"$tree.debootstrap.log" 2>&1 ||
        { tail -20 "$tree.debootstrap.log"; exit 1; }
    mount -t proc proc "$tree/proc"
    mounted+=("$tree/proc")
    cp /etc/resolv.conf "$tree/etc/resolv.conf" 2>/dev/null || true
    if ls /usr/local/share/ca-certificates/*.crt >/dev/null 2>&1; then
        mkdir -p "$tree/usr/local/share/ca-certificates"
        cp /usr/local/share/ca-certificates/*.crt "$tree/usr/local/share/ca-certificates/"
    fi
    echo "== packages: $*"
    in_tree "$tree" sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $* >/dev/null" ||
        { echo "debian12-trial: apt-get install failed in $tree" >&2; exit 1; }
    in_tree "$tree" sh -c 'update-ca-certificates >/dev/null 2>&1; useradd -m dev'
    echo "   g++ $(in_tree "$tree" g++ -dumpversion), $(in_tree "$tree" cmake --version | head -1)," \
         "node $(in_tree "$tree" sh -c 'node --version 2>/dev/null || echo none'), sudo $(in_tree "$tree" sh -c 'command -v sudo || echo none')"
}
in_tree() {
    local tree=$1; shift
    chroot "$tree" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt "$@"
}

# The two commands in one shell, in a fresh clone at $2 (inside the tree),
# as user $3; the log is $4. Prints the lines that tell what happened.
run_commands() {
    local tree=$1 clone=$2 user=$3 log=$4 status=0 start=$SECONDS
    git clone -q --no-local "$root" "$tree$clone"
    if [ "$user" = root ]; then
        in_tree "$tree" sh -c "cd $clone && $quick
$tests" >"$log" 2>&1 || status=$?
    else
        chown -R "$(in_tree "$tree" id -u "$user"):$(in_tree "$tree" id -g "$user")" "$tree$clone"
        in_tree "$tree" su "$user" -c "cd $clone && $quick
$tests" >"$log" 2>&1 || status=$?
    fi
    grep -E '^setup:( |  |   )[a-z]|^setup: (not root|installing|to install)|left out|Bytes Code|tests passed|Skipped|\(Failed\)|Not Run|\*\*\*' "$log" |
        grep -v '^setup: apt:' | tail -40
    echo "exit status $status after $((SECONDS - start)) s (whole log: $log)"
    return $status
}

status=0
tree="$dir/user"
fresh_system "$tree" build-essential cmake ca-certificates libgtest-dev nodejs npm
echo "== 1. as a user without root or sudo, in one shell: $quick; then $tests"
run_commands "$tree" /home/dev/src dev "$dir/user.log" || status=1

tree="$dir/root"
fresh_system "$tree" build-essential cmake ca-certificates
echo "== 2. as root, in one shell: $quick; then $tests"
run_commands "$tree" /root/src root "$dir/root.log" || status=1
exit $status
