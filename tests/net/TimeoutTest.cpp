// The ENet transport's time-outs on real loopback sockets, in wall-clock time
// (ENet's own clock): a peer that falls silent is gone after the time-out
// (10 s unless set), and a connection that never comes up fails after it too.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/Transport.h"

using namespace moto::net;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Polls `t` until a Disconnected event or `limit` seconds.
bool waitForDisconnect(Transport& t, double limit, Transport* alsoServe = nullptr) {
  const auto start = Clock::now();
  TransportEvent e;
  while (secondsSince(start) < limit) {
    while (t.poll(e))
      if (e.type == TransportEvent::Type::Disconnected) return true;
    if (alsoServe)
      while (alsoServe->poll(e)) {
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A UDP port on loopback that nothing answers on.
uint16_t silentPort() {
  auto t = makeEnetTransport();
  std::string error;
  EXPECT_TRUE(t->listen("127.0.0.1", 0, 1, error)) << error;
  const uint16_t port = t->port();
  t->close();
  return port;
}

}  // namespace

TEST(EnetTimeout, APeerThatFallsSilentIsGoneAfterTenSeconds) {
  auto host = makeEnetTransport();
  auto client = makeEnetTransport();
  std::string error;
  ASSERT_TRUE(host->listen("127.0.0.1", 0, 4, error)) << error;
  ASSERT_TRUE(client->connect("127.0.0.1", host->port(), error)) << error;
  // Up, and some traffic both ways.
  bool up[2] = {false, false};
  TransportEvent e;
  const auto start = Clock::now();
  PeerId atHost = 0;
  while (!(up[0] && up[1]) && secondsSince(start) < 5) {
    while (host->poll(e))
      if (e.type == TransportEvent::Type::Connected) up[0] = true, atHost = e.peer;
    while (client->poll(e))
      if (e.type == TransportEvent::Type::Connected) up[1] = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(up[0] && up[1]);
  for (int i = 0; i < 20; ++i) {
    host->send(atHost, Channel::Reliable, {1, 2, 3});
    host->flush();
    while (client->poll(e)) {
    }
    while (host->poll(e)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The client vanishes (no more polls, no acknowledgements) while the host
  // keeps sending to it.
  const auto silent = Clock::now();
  bool gone = false;
  while (!gone && secondsSince(silent) < 20) {
    host->send(atHost, Channel::Reliable, {4, 5, 6});
    host->flush();
    while (host->poll(e)) gone = gone || e.type == TransportEvent::Type::Disconnected;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double noticed = secondsSince(silent);
  ASSERT_TRUE(gone);
  EXPECT_GE(noticed, 9.0);
  EXPECT_LE(noticed, 11.0);
}

TEST(EnetTimeout, AHostThatNeverAnswersFailsTheConnectionAfterTheTimeOut) {
  auto client = makeEnetTransport();
  client->setTimeoutMs(3000);
  std::string error;
  ASSERT_TRUE(client->connect("127.0.0.1", silentPort(), error)) << error;
  const auto start = Clock::now();
  ASSERT_TRUE(waitForDisconnect(*client, 10));
  EXPECT_GE(secondsSince(start), 2.5);
  EXPECT_LE(secondsSince(start), 4.0);
}
