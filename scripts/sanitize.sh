#!/usr/bin/env bash
# Builds the game and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (float-to-int overflow included) into
# build-sanitize/, then runs the whole test suite and a one-minute scripted ride
# of the test track. Any report fails the run. Not part of CI: it takes several
# times as long as ./test. Usage: [JOBS=N] scripts/sanitize.sh [ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$root/build-sanitize/.ccache}"

# GCC warns of maybe-uninitialized values it cannot follow through the
# sanitizers' instrumentation (std::variant, std::optional): not our bugs.
flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer -Wno-maybe-uninitialized"
# Every program keeps the libraries it loads to the end (sanitize/keep-loaded.c
# says why). Linked in rather than preloaded: the sanitizers' runtime must come
# first, or LeakSanitizer misreads thread-local storage and crashes.
mkdir -p build-sanitize
if [ ! -f build-sanitize/keep-loaded.o ] || [ scripts/sanitize/keep-loaded.c -nt build-sanitize/keep-loaded.o ]; then
  cc -c -fPIC -O2 -o build-sanitize/keep-loaded.o scripts/sanitize/keep-loaded.c
fi
exe_flags="$flags $root/build-sanitize/keep-loaded.o -Wl,--export-dynamic-symbol=dlclose"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$exe_flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build build-sanitize -j "${JOBS:-$(nproc)}"

# Reports from the system's own libraries (Mesa, X11, SDL's drivers, OpenAL)
# are suppressed in sanitize/; each entry says why.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/sanitize/ubsan.supp"

echo "sanitize.sh: the test suite"
(cd build-sanitize && ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 1800 "$@")

echo "sanitize.sh: a one-minute scripted ride"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/ride.txt" <<'RIDE'
# Throttle down the strip, over the ramp, steering and braking, a wheelie.
0 keydown Up
4 keydown Space
6 keyup Space
10 keydown Left
12 keyup Left
14 keydown Right
17 keyup Right
20 keyup Up
20 keydown Down
24 keyup Down
24 keydown Up
30 down Wheelie1
33 up Wheelie1
38 stick -0.7 1
44 stick 0.6 0.4
50 stick 0 0
52 keyup Up
52 keydown Down
58 keyup Down
60 quit
RIDE
./build-sanitize/apps/motogame --headless --scene TestTrack --profile "$tmp/profile" --script "$tmp/ride.txt" \
  --frames 4000 --report "$tmp/report.json" --trace "$tmp/trace.csv"
echo "sanitize.sh: clean"
