#!/usr/bin/env bash
# The windowed start of the city: `motogame --scene City --frames 1` in a 1280x720 window under
# Xvfb (one server for the whole run), RUNS times for each binary given, the binaries in turns.
# Prints the medians of the process's wall time (start to exit, the teardown included) and, from the run report's "start"
# section where the binary writes one, the window opened, the scene loaded and the first frame
# shown (ms from main).
#   bench/game/start_bench.sh [-n RUNS] [-q QUALITY] BIN [BIN...]
set -euo pipefail
# One X server for every run, so that its start is not counted.
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$@"; fi
runs=7
quality=0
while getopts "n:q:" o; do
  case $o in
    n) runs=$OPTARG ;;
    q) quality=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-q QUALITY] BIN [BIN...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-n RUNS] [-q QUALITY] BIN [BIN...]" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for ((i = 0; i < runs; i++)); do
  k=0
  for bin in "$@"; do
    rm -rf "$tmp/profile"
    start=$(date +%s%N)
    "$bin" --scene City --frames 1 --quality "$quality" \
      --profile "$tmp/profile" --report "$tmp/report.json" >/dev/null 2>&1
    end=$(date +%s%N)
    python3 - "$tmp/report.json" "$(( (end - start) / 1000 ))" >>"$tmp/runs.$k" <<'EOF'
import json, sys
start = json.load(open(sys.argv[1])).get("start", {})
print(int(sys.argv[2]) / 1000, *[start.get(k) for k in ("windowMs", "sceneMs", "firstFrameMs")])
EOF
    k=$((k + 1))
  done
done
k=0
for bin in "$@"; do
  python3 - "$bin" "$tmp/runs.$k" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[2])]
def med(i):
    v = [float(r[i]) for r in rows if r[i] != "None"]
    return f"{statistics.median(v):.0f} ms" if v else "-"
print(f"{sys.argv[1]}: process {med(0)}, window {med(1)}, scene {med(2)}, first frame {med(3)} "
      f"(medians of {len(rows)})")
EOF
  k=$((k + 1))
done
