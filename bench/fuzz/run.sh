#!/usr/bin/env bash
# Fuzzes every packet a peer can receive (bench/fuzz/PacketFuzz.cpp) with
# libFuzzer and AddressSanitizer, in a clang build of its own (build-fuzz/),
# starting from bench/fuzz/corpus. New inputs go to build-fuzz/corpus; a
# crash leaves its input in build-fuzz/ and stops the run.
#   bench/fuzz/run.sh [SECONDS]   (default 300)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-300}"

need=()
for p in clang libfuzzer-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "fuzz: installing ${need[*]}"
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -g -O1"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOTO_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" >/dev/null
cmake --build build-fuzz --target packet_fuzz -j "$(nproc)"
mkdir -p build-fuzz/corpus
cp -n bench/fuzz/corpus/* build-fuzz/corpus/ 2>/dev/null || true
cd build-fuzz
./bench/fuzz/packet_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 corpus
