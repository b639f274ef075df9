#!/bin/sh
# Tests tools/npm-packages.sh against a stand-in npm (and node) on PATH, so
# that no registry is asked: a failed install is tried once and then only
# reported until --retry; npm is asked for a single attempt; a finished
# install is shared and not repeated; a Node older than 18 is refused.
#   tools/test-npm-packages.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bc-npm-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$scratch/bin" "$scratch/pkg"
echo '{"name":"t","version":"1.0.0"}' >"$scratch/pkg/package.json"
echo '{"name":"t","lockfileVersion":3,"packages":{}}' >"$scratch/pkg/package-lock.json"
# npm stand-in: logs its arguments; fails like an unreachable registry unless
# NPM_OK is set, then writes a node_modules folder as `npm ci` would.
cat >"$scratch/bin/npm" <<'EOF'
#!/bin/sh
echo "$*" >>"$NPM_LOG"
if [ -n "${NPM_OK:-}" ]; then mkdir -p node_modules/dep; exit 0; fi
echo "npm error code ECONNREFUSED" >&2
exit 1
EOF
cat >"$scratch/bin/node" <<'EOF'
#!/bin/sh
echo "${NODE_MAJOR:-18}"
EOF
chmod +x "$scratch/bin/npm" "$scratch/bin/node"
export PATH="$scratch/bin:$PATH" NPM_LOG="$scratch/npm.log" BC_NPM_CACHE="$scratch/cache"
run() { "$here/npm-packages.sh" "$@" t "$scratch/pkg" 2>"$scratch/err"; }
calls() { [ -f "$NPM_LOG" ] && wc -l <"$NPM_LOG" | tr -d ' ' || echo 0; }

# Registry unreachable: one attempt, a single fetch, the reason said.
if run >/dev/null; then fail "an install against a failing npm succeeded"; fi
[ "$(calls)" = 1 ] || fail "npm called $(calls) times, not once"
grep -q -- '--fetch-retries=0' "$NPM_LOG" || fail "npm not told to try once: $(cat "$NPM_LOG")"
grep -q 'ECONNREFUSED' "$scratch/err" || fail "reason not said: $(cat "$scratch/err")"

# The next configure: no new attempt, and it says why.
if run >/dev/null; then fail "a recorded failure was taken for an install"; fi
[ "$(calls)" = 1 ] || fail "npm tried again after a recorded failure"
grep -q 'one attempt failed' "$scratch/err" || fail "the recorded failure is not said: $(cat "$scratch/err")"

# --retry tries again; when it works, the folder is complete and printed.
path=$(NPM_OK=1 run --retry) || fail "--retry did not install: $(cat "$scratch/err")"
[ "$(calls)" = 2 ] || fail "--retry did not call npm"
[ -d "$path/dep" ] && [ -f "$path/.bc-complete" ] || fail "no complete node_modules at $path"
case $path in "$scratch/cache/t-"*/node_modules) ;; *) fail "not in the shared folder: $path" ;; esac

# Another build folder asks: the same folder, no second install.
[ "$(run)" = "$path" ] || fail "a second request got another folder"
[ "$(calls)" = 2 ] || fail "a complete install was repeated"

# --no-install only looks; a changed lock file is a new folder.
echo '{"name":"t","lockfileVersion":3,"packages":{"":{}}}' >"$scratch/pkg/package-lock.json"
if run --no-install >/dev/null; then fail "--no-install found packages of another lock file"; fi
[ "$(calls)" = 2 ] || fail "--no-install called npm"

# Node older than 18: refused with what it needs, npm not called.
if NODE_MAJOR=16 NPM_OK=1 run >/dev/null; then fail "Node 16 accepted"; fi
grep -q 'needs Node.js 18 or later' "$scratch/err" || fail "old Node not said: $(cat "$scratch/err")"
[ "$(calls)" = 2 ] || fail "npm called under Node 16"
echo "npm-packages: one attempt, shared folder, Node check: all as expected"
