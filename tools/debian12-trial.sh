#!/usr/bin/env bash
# A new contributor's first build, re-enacted: a fresh Debian 12 tree
# (debootstrap) with only the stock build packages and Debian's own Node 18
# and npm, a clean clone of this checkout's HEAD in it, then
#   1. as a user who is not root, with no nlohmann-json: the Quick start
#      (the compilers must build; the language server is left out with a line);
#   2. as root: the README's test command (the set-up installs the rest).
# Not part of the tests: it takes minutes and downloads a Debian system.
# Needs root (debootstrap, chroot) and reaches the Debian mirror that this
# machine's apt sources name. The tree is kept for the next run.
#   tools/debian12-trial.sh [TREE]          (default /tmp/bc-debian12)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-/tmp/bc-debian12}
[ "$(id -u)" -eq 0 ] || { echo "debian12-trial: needs root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null

# The mirror this machine already uses for Debian's packages.
mirror=$(grep -h -m1 -E '^URIs:.*/debian/?$' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' || true)
[ -n "$mirror" ] || mirror=$(grep -h -m1 -E '^deb .*/debian/? ' /etc/apt/sources.list 2>/dev/null | awk '{print $2}' || true)
[ -n "$mirror" ] || { echo "debian12-trial: no Debian mirror in this machine's apt sources" >&2; exit 1; }

if [ ! -f "$tree/etc/debian_version" ]; then
    echo "== debootstrap bookworm into $tree"
    debootstrap --variant=minbase bookworm "$tree" "$mirror" >"$tree.debootstrap.log" 2>&1 ||
        { tail -20 "$tree.debootstrap.log"; exit 1; }
fi
# The tree trusts what this machine trusts (a proxy between it and the
# registries may present its own certificate).
in_tree() {
    chroot "$tree" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt "$@"
}
mountpoint -q "$tree/proc" || mount -t proc proc "$tree/proc"
trap 'umount "$tree/proc" 2>/dev/null || true' EXIT
cp /etc/resolv.conf "$tree/etc/resolv.conf" 2>/dev/null || true

echo "== the stock build packages, Debian's Node and npm; no nlohmann-json"
in_tree sh -c 'DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        g++ make cmake libgtest-dev git ca-certificates sudo nodejs npm >/dev/null &&
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq nlohmann-json3-dev >/dev/null 2>&1; true'
if ls /usr/local/share/ca-certificates/*.crt >/dev/null 2>&1; then
    cp /usr/local/share/ca-certificates/*.crt "$tree/usr/local/share/ca-certificates/"
    in_tree update-ca-certificates >/dev/null 2>&1
fi
in_tree sh -c 'id dev >/dev/null 2>&1 || useradd -m dev'
# A new contributor has tried nothing yet: no recorded set-up failures.
rm -f "$tree"/root/.cache/robot-basic-toolchain/npm/*.failed "$tree"/root/.cache/robot-basic-toolchain/apt-*.failed
echo "node $(in_tree node --version), npm $(in_tree npm --version)"

rm -rf "$tree/home/dev/src" "$tree/root/src"
git clone -q --no-local "$root" "$tree/home/dev/src"
chown -R "$(in_tree id -u dev):$(in_tree id -g dev)" "$tree/home/dev/src"
git clone -q --no-local "$root" "$tree/root/src"
quick=$(sed -n '/^Build the programs and compile the example/,/^    /p' "$root/README.md" | sed -n 's/^    //p' | head -1)
tests=$(sed -n '/^Build and run the whole test suite/,/^    /p' "$root/README.md" | sed -n 's/^    //p' | head -1)

echo "== 1. not root, no nlohmann-json: $quick"
quick_status=0
in_tree su dev -c "cd ~/src && $quick" >"$tree.quick.log" 2>&1 || quick_status=$?
grep -E 'setup:|left out|npm-packages|Bytes Code|error' "$tree.quick.log" | tail -15
echo "Quick start exit status $quick_status (whole log: $tree.quick.log)"
[ $quick_status -eq 0 ] || exit $quick_status

echo "== 2. root: $tests"
status=0
in_tree sh -c "cd /root/src && $tests" >"$tree.tests.log" 2>&1 || status=$?
grep -E 'npm-packages|setup:|left out|tests passed|Skipped|\(Failed\)|Not Run' "$tree.tests.log" | tail -30
echo "test command exit status $status (whole log: $tree.tests.log)"
exit $status
