#!/usr/bin/env bash
# Builds the game and makes its Debian package in build/: motogame_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
cd build
cpack -G DEB
ls -1 "$PWD"/motogame_*.deb
