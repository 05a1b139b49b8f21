#!/usr/bin/env bash
# Configures (once) and builds the project into build/ (release with debug info).
# JOBS=N sets the parallel jobs; by default one per core, capped by memory
# (about 1.5 GB a job), so a small CI machine does not run out of it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The compiler cache lives outside the tree (ccache's own default folder unless
# CCACHE_DIR says otherwise), and paths inside the tree are hashed relative to
# it, so a fresh clone in another folder hits the cache of the last one.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if [ -z "${JOBS:-}" ]; then
  cores=$(nproc)
  mem_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
  by_mem=$(( mem_kb / 1500000 ))
  JOBS=$(( cores < by_mem ? cores : by_mem ))
  [ "$JOBS" -ge 1 ] || JOBS=1
fi
cmake --build build -j "$JOBS" "$@"
