#!/bin/sh
# The ride on the test track with the throttle held, as a player runs it:
#   - frame time in a 1280x720 window under Xvfb (Mesa's software renderer,
#     llvmpipe) at quality 0 (high) and 2 (low);
#   - frame cost and peak resident memory of a headless ride (--headless);
#   - peak resident memory of the windowed rides.
#
#   bench/game/ride_bench.sh [path/to/motogame]      (default: build/apps/motogame)
#
# A frame's time is measured without start-up and the first frames (shader
# compiles, loading): each case runs twice, SHORT and LONG frames, and the
# difference of the two runs is divided by the difference of their frames.
# Windowed: the run report's game time, the sum of the real frame times
# (frames are paced to at most 60 per second, so 16.7 ms is the floor).
# Headless: the process's wall time. Peak memory: GNU time's maximum
# resident set size of the game's process, from the long run.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
game=${1:-$here/../../build/apps/motogame}
short=${RIDE_SHORT_FRAMES:-120}
long=${RIDE_LONG_FRAMES:-600}
script=$here/ride.script
screen="-screen 0 1280x720x24"

[ -x "$game" ] || { echo "ride_bench: no game at $game (build motogame first)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "ride_bench: xvfb-run is missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "ride_bench: GNU time (/usr/bin/time) is missing" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# ride NAME FRAMES MODE: runs one ride (MODE: headless, or the window's
# quality level), leaves $tmp/NAME.time ("wall-seconds peak-kB": the process's
# wall time to the nanosecond and its maximum resident set size) and
# $tmp/NAME.json (the run report).
ride() {
  name=$1 frames=$2 mode=$3
  rm -rf "$tmp/profile"
  set -- --seed 1 --scene TestTrack --frames "$frames" --script "$script" --profile "$tmp/profile" --report "$tmp/$name.json"
  start=$(date +%s%N)
  if [ "$mode" = headless ]; then
    /usr/bin/time -f "%M" -o "$tmp/$name.peak" "$game" --headless "$@" >"$tmp/$name.log" 2>&1
  else
    xvfb-run -a -s "$screen" /usr/bin/time -f "%M" -o "$tmp/$name.peak" \
      "$game" --quality "$mode" "$@" >"$tmp/$name.log" 2>&1
  fi || { echo "ride_bench: the $name ride failed:" >&2; cat "$tmp/$name.log" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", (b - a) / 1e9}') $(tail -n 1 "$tmp/$name.peak")" >"$tmp/$name.time"
}

field() { grep -o "\"$2\":[-0-9.e+]*" "$tmp/$1.json" | head -n 1 | cut -d: -f2; }
wall() { cut -d' ' -f1 "$tmp/$1.time"; }
peak_mb() { awk '{printf "%.0f", $2 / 1024}' "$tmp/$1.time"; }
per_frame_ms() { awk -v a="$1" -v b="$2" -v n="$((long - short))" 'BEGIN {printf "%.2f", (b - a) * 1000 / n}'; }
speed_kmh() { awk -v v="$(field "$1" speed)" 'BEGIN {printf "%.0f", v * 3.6}'; }

printf '%-22s %12s %12s %14s\n' "ride" "ms/frame" "peak MB" "end km/h"
for mode in headless 0 2; do
  ride "s$mode" "$short" "$mode"
  ride "l$mode" "$long" "$mode"
  if [ "$mode" = headless ]; then
    label="headless"
    ms=$(per_frame_ms "$(wall "s$mode")" "$(wall "l$mode")")
  else
    label="window, quality $mode"
    ms=$(per_frame_ms "$(field "s$mode" time)" "$(field "l$mode" time)")
  fi
  printf '%-22s %12s %12s %14s\n' "$label" "$ms" "$(peak_mb "l$mode")" "$(speed_kmh "l$mode")"
done
