#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with.
# Idempotent: only missing packages are installed, and the package index is
# refreshed at most once per call.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build g++ pkg-config ccache
  # engine libraries
  libbullet-dev libsdl2-dev libepoxy-dev libimgui-dev libopenal-dev
  libsqlite3-dev nlohmann-json3-dev libstb-dev fonts-dejavu-core
  # the allocator every program links
  libmimalloc-dev
  # networking and online services; libboost-dev for Boost.Beast, the WebSocket relay and
  # transport (header-only on Boost.Asio and our OpenSSL: no new library to ship, one API for
  # the services' side and the game's, where libwebsockets would add a C library with its own
  # event loop to both)
  libenet-dev libssl-dev libcpp-httplib-dev libpqxx-dev libboost-dev
  # servers the online tests start on loopback (coturn: the relay; postgresql: the shared store)
  coturn postgresql
  # the network-namespace tests (tests/integration/netns.sh): namespaces and
  # bridges, NAT, a link with delay, jitter and loss (vde_switch, wirefilter), ping
  iproute2 nftables vde2 iputils-ping
  # packaging: dpkg-shlibdeps finds the .debs' dependencies; CPack's shlibdeps
  # step needs `file` to tell binaries from other files; binutils' objcopy and
  # readelf split out the debug information (and the tests read the programs'
  # hardening with readelf); the tests check the packages with lintian and the
  # metainfo with appstreamcli (appstream)
  dpkg-dev file binutils lintian appstream
  # the translation catalogues: msgfmt compiles po/*.po at build time
  gettext
  # tests and benchmarks (perl: the source checks)
  libgtest-dev libgmock-dev libbenchmark-dev perl
  # screen tests: a virtual X server with Mesa's software renderer
  xvfb xauth libgl1-mesa-dri
  # the browser build (scripts/web.sh): emscripten, and what building the libraries from
  # Debian's sources takes (dpkg-source above; make and tclsh for SQLite's single file)
  emscripten make tcl
  # browser tests: headless chromium, driven by Node (20.10 or later: its built-in WebSocket)
  chromium nodejs
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "deps.sh: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi

echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
