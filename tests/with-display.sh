#!/bin/sh
# Runs a screen test program with a display: the one there is, or a virtual X
# server of its own (Xvfb, Mesa's software renderer). Xvfb picks a free display
# number itself (-displayfd) and says which once it listens, so tests started
# in parallel never race for one as `xvfb-run -a` does. Without a display the
# tests skip, except under CI (CI=true), where they fail.
export SDL_AUDIODRIVER=dummy
case "$*" in *--gtest_list_tests*) exec "$@" ;; esac
if [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ]; then exec "$@"; fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with-display.sh: no display and no Xvfb" >&2
  exec "$@"
fi
tmp=$(mktemp -d) || exit 1
# Room for a phone-shaped window (2400x1080) as well as the default 1280x720.
Xvfb -displayfd 3 -screen 0 2400x1080x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
i=0
while [ ! -s "$tmp/display" ] && kill -0 "$xvfb" 2>/dev/null && [ "$i" -lt 1000 ]; do
  sleep 0.01
  i=$((i + 1))
done
if [ ! -s "$tmp/display" ]; then
  echo "with-display.sh: Xvfb didn't start: $(cat "$tmp/log")" >&2
  "$@"
  exit $?
fi
DISPLAY=":$(head -n 1 "$tmp/display")" "$@"
