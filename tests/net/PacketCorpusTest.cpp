// The fuzz target's corpus, replayed with the ordinary build: every packet in
// bench/fuzz/corpus reaches a host and a client, and both run on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench/fuzz/PacketHarness.h"

TEST(PacketCorpus, EveryRecordedPacketLeavesHostAndClientRunning) {
  moto::fuzz::PacketHarness h;
  ASSERT_TRUE(h.host().get<moto::net::NetworkManager>().isHost());
  ASSERT_TRUE(h.client().get<moto::net::NetworkManager>().isConnectedClient());
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(MOTO_FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    h.feed(bytes.data(), bytes.size());
    ++files;
  }
  EXPECT_GE(files, 10);
  EXPECT_TRUE(h.host().get<moto::net::NetworkManager>().isHost());
  EXPECT_TRUE(h.client().get<moto::net::NetworkManager>().isListening());
}
