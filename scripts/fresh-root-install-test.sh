#!/usr/bin/env bash
# Installs the packages scripts/package.sh made into a fresh Debian 12 root (made
# by mmdebstrap, minbase) the way a user does, `apt install ./*.deb`, and checks
# what was installed: `motogame --version` says the packages' version, the game
# rides headless from the installed files, and moto-services started the way its
# unit starts it (the installed configuration file, its state folder) answers
# /healthz, a sign-in and a lobby list. Systemd does not run in a chroot, so the
# program is started by hand with the unit's command line.
#
#   sudo scripts/fresh-root-install-test.sh [--dir DIR] [--keep] [DEB-FOLDER]
#
# DEB-FOLDER defaults to build/ (after scripts/package.sh). Needs mmdebstrap and
# root on the machine that runs it, like scripts/fresh-root-test.sh.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
args=("$@")
dir=""
keep=0
debs="$src/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fresh-root-install-test.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
    *) debs=$1; shift ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "fresh-root-install-test.sh: run as root (chroot and mount need it)" >&2; exit 2; }
command -v mmdebstrap >/dev/null || { echo "fresh-root-install-test.sh: needs mmdebstrap (apt-get install mmdebstrap)" >&2; exit 2; }
# No mount outlives the script: it runs in a mount namespace of its own.
if [ -z "${FRESH_ROOT_NAMESPACE:-}" ]; then
  exec unshare --mount --propagation private env FRESH_ROOT_NAMESPACE=1 "$0" "${args[@]}"
fi
shopt -s nullglob
packages=("$debs"/motogame_*.deb "$debs"/motogame-data_*.deb "$debs"/moto-services_*.deb)
[ ${#packages[@]} -eq 3 ] || { echo "fresh-root-install-test.sh: want one each of motogame, motogame-data and moto-services .deb in $debs (scripts/package.sh)" >&2; exit 2; }
version=$(dpkg-deb --field "${packages[0]}" Version)

[ -n "$dir" ] || dir=$(mktemp -d /var/tmp/motogame-install-root.XXXXXX)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
root="$dir/root"
cleanup() {
  local rc=$? p m
  set +e
  if [ -d "$root" ]; then
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -KILL "${p#/proc/}" 2>/dev/null
    done
    sleep 0.5
    for m in $(awk -v r="$root/" 'index($2, r) == 1 {print $2}' /proc/self/mounts | sort -r); do
      umount -l "$m" 2>/dev/null
    done
    if [ "$keep" -eq 0 ] && ! grep -q " $root/" /proc/self/mounts; then rm -rf "$root"; fi
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "fresh-root-install-test: making a Debian 12 root (mmdebstrap, minbase) in $root"
rm -rf "$root"
mmdebstrap --quiet --variant=minbase bookworm "$root" >"$dir/mmdebstrap.log" 2>&1 ||
  { cat "$dir/mmdebstrap.log" >&2; exit 1; }
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$root/root/debs"
cp "${packages[@]}" "$root/root/debs/"
for m in proc sys dev tmp run; do mkdir -p "$root/$m"; done
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mount -t tmpfs -o mode=755 tmpfs "$root/run"

cat >"$root/root/check.sh" <<'CHECKS'
set -euo pipefail
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }

got=$(/usr/games/motogame --version)
check "motogame --version says '$got'" '[ "$got" = "motogame $VERSION" ]'
got=$(moto-services --version)
check "moto-services --version says '$got'" '[ "$got" = "moto-services $VERSION" ]'

cd /tmp
printf '0 keydown Up\n' > throttle.txt
/usr/games/motogame --headless --scene TestTrack --frames 180 --profile /tmp/profile --script throttle.txt --report r.json
check "the game rode headless from the installed files" \
  'grep -Eq "\"from\": *\"installed\"" r.json && grep -Eq "\"errors\": *\[\]" r.json'

# As the unit starts it: the installed configuration file, systemd's state folder.
mkdir -p -m 700 /var/lib/moto-services
STATE_DIRECTORY=/var/lib/moto-services moto-services --config /etc/moto-services/moto-services.conf \
  >/tmp/services.log 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q "listening on" /tmp/services.log && break; sleep 0.1; done
http() {  # http METHOD PATH [BODY [TOKEN]]: the whole reply
  local body=${3:-} auth=""
  [ -z "${4:-}" ] || auth="Authorization: Bearer $4"$'\r\n'
  exec 3<>/dev/tcp/127.0.0.1/7350
  printf '%s %s HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %s\r\n%s\r\n%s' \
    "$1" "$2" "${#body}" "$auth" "$body" >&3
  cat <&3
  exec 3<&-
}
check "/healthz answers 200" 'http GET /healthz | head -n 1 | grep -q " 200 "'
token=$(http POST /v1/auth/anonymous '{}' | sed -n 's/.*"accessToken":"\([^"]*\)".*/\1/p')
check "a sign-in gives an access token" '[ -n "$token" ]'
check "a lobby is made" 'http POST /v1/lobbies '"'"'{"name":"Sala","maxPlayers":4}'"'"' "$token" | head -n 1 | grep -q " 201 "'
check "the lobby list holds it" 'http POST /v1/lobbies/query "{}" "$token" | grep -q "\"name\":\"Sala\""'
check "the secrets were made with mode 0600" \
  '[ "$(stat -c %a /var/lib/moto-services/secret /var/lib/moto-services/turn-secret | sort -u)" = 600 ]'
kill -TERM "$pid"
wait "$pid" || true
exit "$fail"
CHECKS

run_in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive VERSION="$version" "$@"
}
echo "fresh-root-install-test: apt install ./*.deb (version $version), then the checks (log: $dir/install.log)"
set +e
run_in_root bash -c 'apt-get update -qq && apt-get install -y -qq ./root/debs/*.deb' >"$dir/install.log" 2>&1 </dev/null
rc=$?
if [ $rc -eq 0 ]; then
  # The checks in a network namespace of their own, loopback only: the services'
  # fixed port 7350 and the game's 27015 are then never this machine's.
  export -f run_in_root
  export root version
  unshare --net bash -c 'ip link set lo up && run_in_root bash /root/check.sh' >>"$dir/install.log" 2>&1 </dev/null
  rc=$?
fi
set -e
grep -E "^(ok|FAILED): " "$dir/install.log" || tail -n 30 "$dir/install.log"
echo "fresh-root-install-test: $([ $rc -eq 0 ] && echo passed || echo "FAILED ($rc)")"
exit "$rc"
