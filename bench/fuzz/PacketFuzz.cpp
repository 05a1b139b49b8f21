// libFuzzer target: every packet a peer may receive, on the host and on a
// client (see PacketHarness.h). Built and run by bench/fuzz/run.sh.
#include <cstddef>
#include <cstdint>

#include "bench/fuzz/PacketHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static moto::fuzz::PacketHarness harness;
  harness.feed(data, size);
  return 0;
}
