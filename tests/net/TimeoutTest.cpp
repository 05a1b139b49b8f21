// The ENet transport's time-outs on real loopback sockets, in wall-clock time
// (ENet's own clock): a peer that falls silent is gone after the time-out
// (10 s unless set), and a connection that never comes up fails after it too.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

// A UDP hop on loopback between one client and a host that can swallow every
// datagram for a while, as a link that goes dark does.
class DarkableLink {
 public:
  explicit DarkableLink(uint16_t hostPort) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    host_ = a;
    host_.sin_port = htons(hostPort);
    thread_ = std::thread([this] { run(); });
  }
  ~DarkableLink() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  void setDark(bool dark) { dark_ = dark; }

 private:
  void run() {
    sockaddr_in client{};
    bool haveClient = false;
    uint8_t buf[2048];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0 || dark_) continue;
      const bool fromHost = from.sin_port == host_.sin_port;
      if (!fromHost) client = from, haveClient = true;
      if (fromHost && !haveClient) continue;
      const sockaddr_in& to = fromHost ? client : host_;
      sendto(fd_, buf, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  sockaddr_in host_{};
  std::atomic<bool> dark_{false}, stop_{false};
  std::thread thread_;
};

}  // namespace

// A reliable message lost in an outage misses its doubling resends for longer
// than the time-out, while the link has long been back and the other side's
// steady unreliable traffic gets through: the peers must stay connected.
TEST(EnetTimeout, ALinkBackFromAnOutageKeepsThePeersThoughAReliableMessageIsStillResending) {
  auto host = makeEnetTransport();
  auto client = makeEnetTransport();
  std::string error;
  ASSERT_TRUE(host->listen("127.0.0.1", 0, 4, error)) << error;
  DarkableLink link(host->port());
  ASSERT_TRUE(client->connect("127.0.0.1", link.port(), error)) << error;
  TransportEvent e;
  PeerId atHost = 0, atClient = 0;
  bool dropped = false, arrived = false;
  auto serve = [&] {
    while (host->poll(e)) {
      if (e.type == TransportEvent::Type::Connected) atHost = e.peer;
      if (e.type == TransportEvent::Type::Disconnected) dropped = true;
    }
    while (client->poll(e)) {
      if (e.type == TransportEvent::Type::Connected) atClient = e.peer;
      if (e.type == TransportEvent::Type::Disconnected) dropped = true;
      if (e.type == TransportEvent::Type::Data && e.channel == Channel::Reliable && e.data == std::vector<uint8_t>{7})
        arrived = true;
    }
  };
  const auto start = Clock::now();
  while ((atHost == 0 || atClient == 0) && secondsSince(start) < 5) {
    serve();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(atHost != 0 && atClient != 0);
  // The host's one reliable message goes out into a dark link; it stays dark
  // for 9 s (under the 10 s time-out), then both sides keep talking as riders
  // send their poses, twenty times a second.
  link.setDark(true);
  host->send(atHost, Channel::Reliable, {7});
  host->flush();
  const auto dark = Clock::now();
  while (!dropped && !(arrived && secondsSince(dark) >= 11) && secondsSince(dark) < 25) {
    if (secondsSince(dark) >= 9) link.setDark(false);
    host->send(atHost, Channel::Unreliable, {1});
    client->send(atClient, Channel::Unreliable, {2});
    host->flush();
    client->flush();
    serve();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(dropped) << "a peer was dropped " << secondsSince(dark) << " s after the outage began";
  EXPECT_TRUE(arrived) << "the reliable message never arrived after the link came back";
}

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
