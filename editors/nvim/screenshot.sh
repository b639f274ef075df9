#!/bin/sh
# Makes the picture of docs/editors.md: a real Neovim, with editors/nvim/
# bcompile.lua, shows the diagnostic of the test program tests/lsp/nvim/
# fault.kvb; its screen is captured by tmux, drawn as SVG and turned into PNG.
#   editors/nvim/screenshot.sh BUILD_DIR
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: screenshot.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
session=bcompile-shot-$$
trap 'tmux kill-session -t $session 2>/dev/null || true; rm -rf "$work"' EXIT
cp -r "$root/tests/lsp/nvim/fault.kvb" "$root/tests/lsp/nvim/lib" "$work/"
cd "$work"
tmux new-session -d -s "$session" -x 84 -y 14 \
    "env TERM=xterm-256color nvim -n -i NONE -u NONE --cmd 'set termguicolors' --cmd 'hi SignColumn guibg=NONE' \
     --cmd 'let g:bcompile_lsp_path=\"$build/bcompile-lsp\"' \
     -c 'luafile $root/editors/nvim/bcompile.lua' -c 'edit fault.kvb' -c 'call cursor(10, 7)'"
tries=0
until tmux capture-pane -t "$session" -p | grep -q 'undefined variable'; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && { echo "no diagnostic on the screen" >&2; exit 1; }
    sleep 0.1
done
tmux capture-pane -t "$session" -p -e > screen.txt
python3 "$root/editors/nvim/screen_to_svg.py" < screen.txt > "$root/docs/editors-diagnostics.svg"
rsvg-convert "$root/docs/editors-diagnostics.svg" -o "$root/docs/editors-diagnostics.png"
echo "wrote docs/editors-diagnostics.svg and .png"
