#!/bin/sh
# Runs a screen test program with a display: the one there is, or a virtual
# X server (Xvfb, Mesa's software renderer). Without either, the tests skip.
export SDL_AUDIODRIVER=dummy
case "$*" in *--gtest_list_tests*) exec "$@" ;; esac
if [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ]; then exec "$@"; fi
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$@"
fi
exec "$@"
