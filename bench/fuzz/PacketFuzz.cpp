// libFuzzer target: every packet a peer may receive, on the host and on a
// client (see PacketHarness.h). Built and run by bench/fuzz/run.sh.
#include <cstddef>
#include <cstdint>

#include "bench/fuzz/PacketHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: at exit the thread's own caches go before a static
  // would, and tearing two Worlds down then reads freed memory.
  static auto* harness = new moto::fuzz::PacketHarness;
  harness->feed(data, size);
  return 0;
}
