#!/usr/bin/env bash
# Builds everything and makes the Debian packages in build/: motogame_<version>_<arch>.deb,
# motogame-data_<version>_all.deb, moto-services_<version>_<arch>.deb and the
# -dbgsym .ddeb of each program (cmake/Package.cmake, packaging/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
cd build
cpack -G DEB
ls -1 "$PWD"/motogame_*.deb "$PWD"/motogame-data_*.deb "$PWD"/moto-services_*.deb "$PWD"/*.ddeb
