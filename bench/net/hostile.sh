#!/usr/bin/env bash
# The hostile-client figures: for each flood, a game hosting offline on
# loopback (motogame --headless), a victim joining it, and bench's
# hostile_flood sending one kind of bad message for a few seconds; the
# resident memory of host and victim before the flood, at its end and 3 s
# later, and whether both are still in the room. Loopback only; every process
# is ended by this script. Run from the repository with a built build/.
#   bench/net/hostile.sh [SECONDS=3]     (GAME=PATH FLOOD=PATH: another build's motogame and hostile_flood)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-3}"
game="${GAME:-build/apps/motogame}"
flood="${FLOOD:-build/bench/net/hostile_flood}"
[ -x "$game" ] && [ -x "$flood" ] || { echo "hostile.sh: build motogame and hostile_flood first" >&2; exit 2; }
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
rss() { awk '/VmRSS/ {printf "%.0f", $2/1024}' "/proc/$1/status" 2>/dev/null || echo gone; }

printf "%-9s %8s %8s %9s %9s %9s %9s %8s %s\n" flood sent dropped host-MB "(end)" "(+3 s)" victim-MB "(end)" "victim alive"
for kind in ragdoll chat maneuver despawn; do
  pids=()
  "$game" --headless --profile "$work/host-$kind" --pref Mode=2 --pref playername=Host --scene TestTrack \
    >"$work/host-$kind.log" 2>&1 &
  host=$!; pids+=("$host")
  port=""
  for _ in $(seq 1 100); do
    # The UDP port the host bound (27015, or a free one when that is taken).
    port=$(ss -Hulpn 2>/dev/null | grep "pid=$host," | awk '{print $4}' | sed 's/.*://' | head -1 || true)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "hostile.sh: the host did not start" >&2; cat "$work/host-$kind.log" >&2; exit 1; }
  "$game" --headless --profile "$work/victim-$kind" --pref playername=Victim --scene TestTrack \
    --join "127.0.0.1:$port" >"$work/victim-$kind.log" 2>&1 &
  victim=$!; pids+=("$victim")
  sleep 4
  h0=$(rss "$host"); v0=$(rss "$victim")
  # Bounded in count as well as time: an unguarded host takes about 7 MB a ragdoll.
  case $kind in ragdoll) max=200 ;; chat) max=15000 ;; *) max=200000 ;; esac
  out=$("$flood" "$port" "$kind" "$seconds" "$max")
  h1=$(rss "$host"); v1=$(rss "$victim")
  sleep 3
  h2=$(rss "$host"); v2=$(rss "$victim")
  inroom=$(kill -0 "$victim" 2>/dev/null && echo yes || echo no)
  sent=$(echo "$out" | sed 's/.*"sent": \([0-9]*\).*/\1/')
  dropped=$(echo "$out" | sed 's/.*"dropped": \([a-z]*\).*/\1/')
  printf "%-9s %8s %8s %9s %9s %9s %9s %8s %s\n" "$kind" "$sent" "$dropped" "$h0" "$h1" "$h2" "$v0" "$v1/$v2" "$inroom"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
done
