#!/usr/bin/env bash
# Configures (once) and builds the project into build/ (release with debug info).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$PWD/build/.ccache}"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Two jobs per core at most: the CI machine has two cores and limited memory.
jobs=$(( $(nproc) > 1 ? $(nproc) : 1 ))
cmake --build build -j "$jobs" "$@"
