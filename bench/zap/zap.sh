#!/usr/bin/env bash
# zap.sh — zap time (process start -> first screen poll that shows video) and memory of several
# players on the same HLS fixture, side by side in one run; prints a table.
#
#   ./zap.sh                         # everything: 1 warm-up + 7 interleaved runs per player
#   ./zap.sh --reps 9 --players bare,ours     # a subset (names: zap.py --help / player_table)
#   ./zap.sh --no-wait               # do not wait for other jobs' compilers to finish
#
# What it does (root, Debian 12): installs what is missing (mpv vlc xvfb ffmpeg, headers for the
# two helpers), builds the helpers into $ZAP_BUILD_DIR (default /tmp/zap-build): zapwatch (XShm
# screen poller, src/zapwatch.c) and zap-bare-viewer (minimal Qt WebEngine window,
# src/bare_viewer), then runs zap.py, which
#   - waits until neither cc1plus nor ninja ran for 30 s, and before every run until the machine
#     is below 25 % busy (1 s sample);
#   - starts its own Xvfb (1280x720x24, free display :90+) and zap_origin.py (origin/origin.py:
#     403 without Referer + User-Agent; plus /__zap/ bare page + hls.js, /__open/ fixtures
#     without the header check, for the bare page);
#   - per run: waits for a blank screen, starts zapwatch (polls every 10 ms), takes t0, starts the
#     player, records the first frame with video (>=10 % colourful samples, >=100 colours), reads
#     memory at t0+5 s (VmHWM; PSS summed over the process tree for WebEngine), kills the
#     process group it started, SIGKILL after 3 s;
#   - then one-run checks (mpv alone on the PNG-wrapped stream must fail) and 2 DevTools-traced
#     runs of each WebEngine player (the page's resource timing, for the breakdown; not in the table).
# The WebEngine cases split our path: bare page (own viewer) -> bare page in rivex-player-shell ->
# our player page in the shell without the proxy (page-origin; -nospin: spinner not animated) ->
# rivex-proxy + shell (ours). ~15 min for everything.
# Products: rivex-proxy and rivex-player-shell are looked up under $ZAP_PRODUCT_BUILD
# (default: build/ of the project checkout zap.sh is called from); or set RIVEX_PROXY / RIVEX_SHELL.
# Output: the table on stdout, results/<run>.jsonl (every rep with its timeline), logs and the
# detected frames (PNG) in results/logs/<run>/.
set -euo pipefail
export ZAP_PROJECT="${ZAP_PROJECT:-$(cd "$(dirname "$0")/../.." && pwd)}"  # the checkout this script is in
cd "$(dirname "$0")"
BUILD=${ZAP_BUILD_DIR:-/tmp/tarvo-zap-build}

missing=()
for pkg in mpv vlc-bin vlc-plugin-base vlc-plugin-video-output xvfb ffmpeg gcc cmake libx11-dev libxext-dev \
           qt6-webengine-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi
export ZAP_FIXTURES=${ZAP_FIXTURES:-/tmp/tarvo-zap-fixtures}
[[ -f $ZAP_FIXTURES/.complete ]] || origin/make-fixtures.sh >&2

mkdir -p "$BUILD"
if [[ ! -x $BUILD/zapwatch || src/zapwatch.c -nt $BUILD/zapwatch ]]; then
  gcc -O2 -Wall -Wextra -o "$BUILD/zapwatch" src/zapwatch.c -lX11 -lXext
fi
if [[ ! -x $BUILD/bare_viewer/zap-bare-viewer || src/bare_viewer/main.cpp -nt $BUILD/bare_viewer/zap-bare-viewer ]]; then
  cmake -S src/bare_viewer -B "$BUILD/bare_viewer" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD/bare_viewer" >/dev/null
fi
# Without a choice of players: ours against the bare page, the pair the goals compare.
args=("$@")
[[ " ${args[*]} " == *" --players "* ]] || args=(--players bare,ours --checks "" --trace 0 "${args[@]}")
ZAP_BUILD_DIR=$BUILD exec python3 zap.py "${args[@]}"
