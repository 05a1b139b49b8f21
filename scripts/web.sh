#!/usr/bin/env bash
# The browser build: WebAssembly and WebGL 2, made with Debian's emscripten.
#
#   scripts/web.sh build     the game into build-web/dist (html, js, wasm, packed content)
#   scripts/web.sh serve     serves build-web/dist on a free loopback port (or PORT=N)
#   scripts/web.sh libs      only the libraries (SDL2, Bullet, SQLite, Dear ImGui, stb)
#
# Debian's emscripten comes with a frozen cache, so none of its ports (-sUSE_SDL=2, ...)
# can be used: the libraries the game needs are built here from Debian's own source
# packages, the same versions as the desktop build's -dev packages. They are built once
# into a cache outside the tree (MOTO_WEB_CACHE, default ~/.cache/motogame-web), one
# folder per library keyed by its source version, the emscripten version and this
# script's recipe, so another clone or a CI run with that folder kept reuses them.
# The content tools (meshes, sounds, the city) are native programs: they come from the
# desktop build in build/ (scripts/build.sh), whose output is packed into the page.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=${MOTO_WEB_BUILD:-$ROOT/build-web}
CACHE=${MOTO_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/motogame-web}
# emcc runs its JavaScript tools with Node, which does not look in Debian's folder.
export NODE_PATH=/usr/share/nodejs
# The game's objects go through the shared compiler cache as the desktop's do
# (scripts/build.sh): paths hashed relative to the tree, so another clone hits it.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Bump when a recipe below changes: every library is rebuilt.
RECIPE=1

log() { echo "web.sh: $*" >&2; }
die() { echo "web.sh: $*" >&2; exit 1; }

jobs() {
  if [ -n "${JOBS:-}" ]; then echo "$JOBS"; return; fi
  local cores mem_kb by_mem j
  cores=$(nproc)
  mem_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
  by_mem=$(( mem_kb / 1500000 ))
  j=$(( cores < by_mem ? cores : by_mem ))
  [ "$j" -ge 1 ] || j=1
  echo "$j"
}

emcc_version() { emcc -dumpversion 2>/dev/null || emcc --version | head -1 | awk '{print $NF}'; }

# The source version of the Debian package a desktop -dev package came from: the web
# build uses the very same release.
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }

# Fetches and unpacks (Debian patches applied) source package $1=$2 into $3, through a
# deb-src list of its own in a temporary folder: the system's apt sources are not touched.
fetch_source() {
  local pkg=$1 ver=$2 dest=$3 tmp
  tmp=$(mktemp -d)
  cat >"$tmp/src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  mkdir -p "$tmp/lists/partial" "$tmp/dl"
  local opts=(-o "Dir::Etc::sourcelist=$tmp/src.sources" -o Dir::Etc::sourceparts=- -o "Dir::State::Lists=$tmp/lists"
              -o APT::Sandbox::User=root -qq)
  log "fetching Debian source $pkg $ver"
  apt-get "${opts[@]}" update
  (cd "$tmp/dl" && apt-get "${opts[@]}" source --download-only "$pkg=$ver" >/dev/null)
  local dsc
  dsc=$(ls "$tmp"/dl/*.dsc)
  rm -rf "$dest"
  # apt checked the files against the signed release; dpkg-source has no keyring for the .dsc.
  dpkg-source -x "$dsc" "$dest" >/dev/null 2>&1 || { rm -rf "$tmp"; die "unpacking $dsc failed"; }
  rm -rf "$tmp"
}

# Runs `recipe_$1 SRC BUILD PREFIX` once per key; the prefix then holds include/ and lib/.
build_lib() {
  local name=$1 devpkg=$2 srcpkg=$3 ver key prefix
  ver=$(source_version "$devpkg")
  key="$name-$ver-emcc$(emcc_version)-r$RECIPE"
  prefix="$CACHE/$key"
  if [ -f "$prefix/.done" ]; then
    echo "$prefix"
    return
  fi
  local work="$CACHE/work/$name"
  rm -rf "$work" "$prefix"
  mkdir -p "$work" "$prefix/include" "$prefix/lib/pkgconfig"
  [ "$srcpkg" = - ] || fetch_source "$srcpkg" "$ver" "$work/src"
  log "building $name $ver for the browser"
  local started=$SECONDS
  local rc=0
  set +e
  # A subshell of its own, so that any failing step stops the recipe.
  (set -e; "recipe_$name" "$work/src" "$work/build" "$prefix") >"$work.log" 2>&1
  rc=$?
  set -e
  [ "$rc" -eq 0 ] || { tail -30 "$work.log" >&2; die "building $name failed (log: $work.log)"; }
  log "$name built in $((SECONDS - started)) s"
  touch "$prefix/.done"
  rm -rf "$work"
  echo "$prefix"
}

recipe_sdl2() {
  emcmake cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$3" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF
  cmake --build "$2" -j "$(jobs)"
  cmake --install "$2"
}

recipe_bullet() {
  # Single precision, like the desktop's libbullet-dev (its "bullet" pkg-config).
  emcmake cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$3" \
    -DBUILD_SHARED_LIBS=OFF -DUSE_DOUBLE_PRECISION=OFF -DBUILD_EXTRAS=OFF -DBUILD_BULLET2_DEMOS=OFF \
    -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF \
    -DINSTALL_LIBS=ON -DUSE_GRAPHICAL_BENCHMARK=OFF
  cmake --build "$2" -j "$(jobs)" --target LinearMath BulletCollision BulletDynamics
  mkdir -p "$3/include/bullet" "$3/lib"
  (cd "$1/src" && find . -name '*.h' -exec cp --parents {} "$3/include/bullet/" \;)
  find "$2" -name 'libLinearMath.a' -o -name 'libBulletCollision.a' -o -name 'libBulletDynamics.a' |
    xargs -I{} cp {} "$3/lib/"
  cat >"$3/lib/pkgconfig/bullet.pc" <<EOF
prefix=$3
Name: bullet
Description: Bullet physics (browser build)
Version: 3.24
Libs: -L\${prefix}/lib -lBulletDynamics -lBulletCollision -lLinearMath
Cflags: -I\${prefix}/include/bullet
EOF
}

recipe_sqlite() {
  # The single-file amalgamation is made from the source tree by its own tool (tclsh).
  mkdir -p "$2"
  (cd "$2" && "$1/configure" --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
  # One thread, no extensions loaded from files; the browser's file system has no
  # shared memory for WAL, so the store there keeps its journal in the database file.
  emcc -O2 -c "$2/sqlite3.c" -o "$2/sqlite3.o" -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION \
    -DSQLITE_OMIT_WAL -DSQLITE_DEFAULT_MEMSTATUS=0
  emar rcs "$3/lib/libsqlite3.a" "$2/sqlite3.o"
  cp "$2/sqlite3.h" "$2/sqlite3ext.h" "$3/include/"
}

recipe_imgui() {
  mkdir -p "$2/inc" "$3/include/imgui/backends" "$3/share/imgui"
  ln -sfn /usr/include/stb "$2/inc/stb"
  local f objs=()
  # stb's rectangle packer and font rasteriser come from Debian's libstb-dev headers.
  for f in imgui imgui_draw imgui_tables imgui_widgets; do
    em++ -O2 -std=c++17 -c "$1/$f.cpp" -o "$2/$f.o" -I"$1" -I"$2/inc" \
      -DIMGUI_STB_RECT_PACK_FILENAME='<stb/stb_rect_pack.h>' -DIMGUI_STB_TRUETYPE_FILENAME='<stb/stb_truetype.h>'
    objs+=("$2/$f.o")
  done
  emar rcs "$3/lib/libimgui.a" "${objs[@]}"
  cp "$1"/*.h "$3/include/imgui/"
  cp "$1"/backends/*.h "$3/include/imgui/backends/"
  # The SDL2 and OpenGL 3 backends are compiled by the engine, as on the desktop.
  cp -r "$1/backends" "$3/share/imgui/"
  cat >"$3/lib/pkgconfig/imgui.pc" <<EOF
prefix=$3
Name: imgui
Description: Dear ImGui (browser build)
Version: 1.86
Requires: stb
Libs: -L\${prefix}/lib -limgui
Cflags: -I\${prefix}/include/imgui
EOF
}

recipe_stb() {
  # The desktop links Debian's libstb; here its headers' implementations are compiled once.
  mkdir -p "$2"
  cat >"$2/stb.c" <<'EOF'
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_TRUETYPE_IMPLEMENTATION
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
#include <stb_rect_pack.h>
#include <stb_truetype.h>
EOF
  emcc -O2 -c "$2/stb.c" -o "$2/stb.o" -I/usr/include/stb
  emar rcs "$3/lib/libstb.a" "$2/stb.o"
  mkdir -p "$3/include/stb"
  cp /usr/include/stb/*.h "$3/include/stb/"
  cat >"$3/lib/pkgconfig/stb.pc" <<EOF
prefix=$3
Name: stb
Description: stb single-file libraries (browser build)
Version: 0
Libs: -L\${prefix}/lib -lstb
Cflags: -I\${prefix}/include/stb
EOF
}

need_tools() {
  command -v emcc >/dev/null && command -v chromium >/dev/null && return
  scripts/deps.sh
}

libs() {
  need_tools
  mkdir -p "$CACHE" "$OUT"
  local prefixes=()
  prefixes+=("$(build_lib sdl2 libsdl2-dev libsdl2)")
  prefixes+=("$(build_lib bullet libbullet-dev bullet)")
  prefixes+=("$(build_lib sqlite libsqlite3-dev sqlite3)")
  prefixes+=("$(build_lib imgui libimgui-dev imgui)")
  prefixes+=("$(build_lib stb libstb-dev -)")
  printf '%s\n' "${prefixes[@]}" >"$OUT/libs.txt"
}

build() {
  libs
  # The content the page packs: meshes, piece icons, sounds, the city, made by the desktop build's tools.
  log "making the content with the desktop build's tools"
  scripts/build.sh --target bike_meshes piece_icons city_meshes moto_sounds >/dev/null
  local prefixes path=""
  mapfile -t prefixes <"$OUT/libs.txt"
  local pc=""
  for p in "${prefixes[@]}"; do
    path="$path;$p"
    pc="$pc:$p/lib/pkgconfig:$p/share/pkgconfig"
  done
  path=${path#;}
  pc=${pc#:}
  if [ ! -f "$OUT/game/build.ninja" ]; then
    # CMake's find_package would otherwise pick emscripten's SDL2 stub, which asks for the port.
    PKG_CONFIG_LIBDIR="$pc" emcmake cmake -S . -B "$OUT/game" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$path" -DCMAKE_FIND_ROOT_PATH="$path" -DMOTO_WEB_LIBS="$path" \
      -DMOTO_FAST_MALLOC=OFF -DMOTOGAME_GENERATED_DIR_WEB="$ROOT/build/generated" >/dev/null
  fi
  PKG_CONFIG_LIBDIR="$pc" cmake --build "$OUT/game" -j "$(jobs)" --target motogame_web
  log "built $OUT/dist"
}

serve() {
  [ -f "$OUT/dist/index.html" ] || die "no $OUT/dist/index.html: run scripts/web.sh build first"
  exec node "$ROOT/scripts/web/serve.mjs" "$OUT/dist" "${PORT:-0}"
}

case "${1:-}" in
  build) build ;;
  libs) libs ;;
  serve) serve ;;
  *) echo "usage: scripts/web.sh build|serve|libs" >&2; exit 2 ;;
esac
