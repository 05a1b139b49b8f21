#!/usr/bin/env bash
# Runs ./test the way a new machine does: in a fresh Debian 12 root made by
# mmdebstrap (the minimal "minbase" set, nothing of ours installed), with a clean
# clone of this repository copied in, as root. It checks that scripts/deps.sh
# installs every program the build, the packaging and the tests call.
#
#   sudo scripts/fresh-root-test.sh [--ref REF] [--dir DIR] [--keep] [--no-cache] [-- CTEST-ARGS...]
#
#   --ref REF    what to test (default HEAD of this clone; its committed state, not the work tree)
#   --dir DIR    where the root is made (default a new folder under /var/tmp); removed at the end
#   --keep       keep the root (and its build) after the run
#   --no-cache   build with an empty compiler cache; by default the compiler
#                cache of earlier runs of this script (DIR/../motogame-fresh-root-ccache)
#                is lent to the root: it only saves compile time
#   JOBS=N       build jobs inside the root (default 4)
#
# Needs, on the machine that runs it (not on the root, and not for ./test):
# mmdebstrap (apt-get install mmdebstrap), git, and root for chroot and mount.
# The root gets /proc, /sys, /dev (with /dev/pts and /dev/shm), tmpfs /tmp and /run,
# the host's resolv.conf, and a policy-rc.d that stops package scripts from
# starting daemons (PostgreSQL, coturn) as on any chroot or container image.
# It all runs in a private mount namespace (unshare), so no mount outlives it;
# mounts are also undone, and left-over processes inside the root ended, on any exit.
# Prints ctest's summary; exits with ./test's status.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
args=("$@")
ref=HEAD
dir=""
keep=0
cache=1
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ref) ref=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-cache) cache=0; shift ;;
    --) shift; ctest_args=("$@"); break ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "fresh-root-test.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "fresh-root-test.sh: run as root (chroot and mount need it)" >&2; exit 2; }
# Everything runs in a mount namespace of its own: whatever is mounted below
# the root (by this script or by a test: network namespaces under /run/netns)
# goes away with it, however the script ends.
if [ -z "${FRESH_ROOT_NAMESPACE:-}" ]; then
  exec unshare --mount --propagation private env FRESH_ROOT_NAMESPACE=1 "$0" "${args[@]}"
fi
command -v mmdebstrap >/dev/null || { echo "fresh-root-test.sh: needs mmdebstrap (apt-get install mmdebstrap)" >&2; exit 2; }
commit=$(git -C "$src" rev-parse --verify "$ref^{commit}")

[ -n "$dir" ] || dir=$(mktemp -d /var/tmp/motogame-fresh-root.XXXXXX)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
root="$dir/root"
cachedir="$(dirname "$dir")/motogame-fresh-root-ccache"
log="$dir/test.log"
mounted=()

cleanup() {
  local rc=$?
  set +e
  # Whatever ./test left running inside the root (a server a killed test did
  # not stop) would hold the mounts: end those processes, by id.
  if [ -d "$root" ]; then
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -KILL "${p#/proc/}" 2>/dev/null
    done
    sleep 0.5
  fi
  local i m
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[$i]}" 2>/dev/null || umount -lR "${mounted[$i]}"
  done
  # Anything else mounted below the root, deepest first.
  for m in $(awk -v r="$root/" 'index($2, r) == 1 {print $2}' /proc/self/mounts | sort -r); do
    umount -l "$m" 2>/dev/null
  done
  if [ "$keep" -eq 0 ] && [ -d "$root" ]; then
    # Nothing may still be mounted below the root before it is removed.
    if ! grep -q " $root/" /proc/self/mounts; then rm -rf "$root"; fi
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mnt() {  # mnt TARGET MOUNT-ARGS...: mounts and remembers it for the cleanup
  local target=$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

echo "fresh-root-test: making a Debian 12 root (mmdebstrap, minbase) in $root"
rm -rf "$root"
mmdebstrap --quiet --variant=minbase bookworm "$root" >"$dir/mmdebstrap.log" 2>&1 ||
  { cat "$dir/mmdebstrap.log" >&2; exit 1; }

printf '#!/bin/sh\n# No daemons start from package scripts in this root.\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

echo "fresh-root-test: copying a clean clone of $commit"
git clone --quiet --no-local "$src" "$root/root/motogame"
git -C "$root/root/motogame" checkout --quiet --detach "$commit"

# The root is a mount point of its own, as / is on a machine: `ip netns exec`
# (the network-namespace tests) makes / a slave mount and fails otherwise.
mnt "$root" --bind "$root"
mnt "$root/proc" -t proc proc
mnt "$root/sys" -t sysfs sysfs
mnt "$root/dev" --rbind /dev
mount --make-rslave "$root/dev"
mnt "$root/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev tmpfs
mnt "$root/tmp" -t tmpfs -o mode=1777,nosuid tmpfs
mnt "$root/run" -t tmpfs -o mode=755,nosuid,nodev tmpfs
if [ "$cache" -eq 1 ]; then
  mkdir -p "$cachedir"
  mnt "$root/root/.cache/ccache" --bind "$cachedir"
fi

echo "fresh-root-test: running ./test inside (log: $log)"
set +e
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 CI=true JOBS="${JOBS:-4}" \
  bash -c 'cd /root/motogame && ./test "$@"' test "${ctest_args[@]}" >"$log" 2>&1 </dev/null
rc=$?
set -e

echo "fresh-root-test: ./test exited with $rc; its summary:"
# ctest's closing lines: the pass count and, when some failed, their names.
awk '/tests passed, .* tests failed out of/ {p = 1} p' "$log" | grep -v '^Errors while running CTest' || tail -n 30 "$log"
exit "$rc"
