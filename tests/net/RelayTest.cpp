// The relay transport against a real coturn over DTLS: ENet datagrams both
// ways through the host's relayed address, and the failures a player meets
// (bad credentials, a relay that is not the pinned one, a relay that is gone).
#include <thread>

#include "net/Stun.h"
#include "net/Transport.h"
#include "tests/net/RelayFixture.h"

using namespace moto;
using namespace moto::net;
using moto::testing::Relay;

namespace {

// Drives a host and a client transport from one thread through a relay started for the test. Ends
// owns both transports and holds what their callbacks report, while pump polls and flushes them in
// turn until a condition holds, so nothing here moves unless pump runs. connectPair goes first in
// the tests that need a link: the host listens, its relayed address arrives through a callback,
// and the client is given that address as its peer. The tests then send data, stop the relay or
// spoil one setting. The last test checks STUN encoding in memory, without a relay.
struct Ends {
  std::unique_ptr<Transport> host, client;
  std::string relayedHost, hostFailure, clientFailure;
  uint16_t relayedPort = 0;

  // Polls both until `done` or 8 s; collects the events.
  template <class Done>
  bool pump(Done done, std::vector<TransportEvent>* hostEvents = nullptr,
            std::vector<TransportEvent>* clientEvents = nullptr) {
    // Eight seconds outlast the 5000 ms set-up timeout in the fixture's settings, so a slow
    // failure is reported before pump gives up.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < end) {
      TransportEvent e;
      // Either end may be null, as in the set-up failure cases. Events are drained even when no
      // list is given, and are then lost to later calls.
      if (host)
        while (host->poll(e))
          if (hostEvents) hostEvents->push_back(e);
      if (client)
        while (client->poll(e))
          if (clientEvents) clientEvents->push_back(e);
      if (host) host->flush();
      if (client) client->flush();
      // Tested after both ends were polled and flushed, so one round runs even if the condition
      // already held on entry.
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
};

// The callbacks keep a reference to ends, so it must stay in place for as long as the transport
// may call them.
RelaySettings hostSettings(Relay& r, Ends& ends) {
  RelaySettings s = r.settings("host");
  s.onRelayReady = [&ends](const std::string& h, uint16_t p) {
    ends.relayedHost = h;
    ends.relayedPort = p;
  };
  s.onRelayFailed = [&ends](const std::string& m) { ends.hostFailure = m; };
  return s;
}

bool any(const std::vector<TransportEvent>& v, TransportEvent::Type t) {
  return std::any_of(v.begin(), v.end(), [t](auto& e) { return e.type == t; });
}

// A host on the relay and a client connected to it through its relayed address.
void connectPair(Relay& relay, Ends& ends, PeerId& atHost, PeerId& atClient) {
  std::string error;
  ends.host = makeRelayTransport(hostSettings(relay, ends));
  // Success here does not yet give an address; that arrives through onRelayReady, which the next
  // wait looks for.
  ASSERT_TRUE(ends.host->listen("", 0, 8, error)) << error;
  // A reported failure ends the wait too, so the next assertion shows its message instead of a
  // bare timeout after 8 s.
  ASSERT_TRUE(ends.pump([&] { return ends.relayedPort != 0 || !ends.hostFailure.empty(); })) << "no relayed address";
  ASSERT_EQ(ends.hostFailure, "");
  EXPECT_EQ(ends.relayedHost, "127.0.0.1");
  RelaySettings cs = relay.settings("client");
  cs.peerHost = ends.relayedHost;
  cs.peerPort = ends.relayedPort;
  cs.onRelayFailed = [&ends](const std::string& m) { ends.clientFailure = m; };
  ends.client = makeRelayTransport(cs);
  // The arguments are placeholders: the target comes from peerHost and peerPort in the settings.
  ASSERT_TRUE(ends.client->connect("ignored", 1, error)) << error;
  std::vector<TransportEvent> he, ce;
  ASSERT_TRUE(ends.pump([&] { return any(he, TransportEvent::Type::Connected) && any(ce, TransportEvent::Type::Connected); },
                        &he, &ce))
      << ends.clientFailure;
  atHost = he[0].peer;
  atClient = ce[0].peer;
}

TEST(Relay, EnetDatagramsCrossTheRelayBothWaysOnBothChannels) {
  Relay relay;
  ASSERT_TRUE(relay.start()) << relay.error;
  Ends ends;
  PeerId atHost = 0, atClient = 0;
  connectPair(relay, ends, atHost, atClient);
  // A failed ASSERT in connectPair leaves only that function, so the test must stop here itself or
  // go on with null transports or zero peer ids.
  if (HasFatalFailure()) return;
  std::vector<TransportEvent> he, ce;
  // The sizes, 1100 and 3 bytes, together with the channel tell the messages apart in got.
  std::vector<uint8_t> big(1100, 7), small = {1, 2, 3};
  ends.client->send(atClient, Channel::Reliable, big);
  ends.client->send(atClient, Channel::Unreliable, small);
  ends.host->send(atHost, Channel::Reliable, small);
  he.clear();
  ce.clear();
  auto got = [](std::vector<TransportEvent>& v, Channel ch, size_t n) {
    return std::any_of(v.begin(), v.end(), [&](auto& e) {
      return e.type == TransportEvent::Type::Data && e.channel == ch && e.data.size() == n;
    });
  };
  ASSERT_TRUE(ends.pump(
      [&] { return got(he, Channel::Reliable, 1100) && got(he, Channel::Unreliable, 3) && got(ce, Channel::Reliable, 3); },
      &he, &ce));
  EXPECT_EQ(ends.clientFailure, "");

  // The host going away reaches the client as a disconnection.
  ends.host->close();
  // Emptied so that the wait below can be met only by an event that comes after the close.
  ce.clear();
  EXPECT_TRUE(ends.pump([&] { return any(ce, TransportEvent::Type::Disconnected); }, nullptr, &ce));
}

TEST(Relay, SetUpFailuresAreReportedAndAClientLearnsTheHostIsUnreachable) {
  Relay relay;
  ASSERT_TRUE(relay.start()) << relay.error;
  // Each case spoils one part of otherwise working settings; says is a fragment expected inside
  // the failure message, so the words around it may change.
  struct Case {
    std::string what;
    std::function<void(RelaySettings&)> change;
    std::string says;
  } cases[] = {
      {"a wrong password", [](RelaySettings& s) { s.password = "wrong"; }, "credentials are not valid"},
      {"another certificate", [](RelaySettings& s) { s.fingerprint = "sha-256 00:11"; }, "not the one pinned"},
      {"no certificate authority vouches for it", [](RelaySettings& s) { s.fingerprint.clear(); }, "secure connection"},
      {"nothing on that port",
       [](RelaySettings& s) {
         s.serverPort = uint16_t(services::freeLoopbackPort(true));
         // Shortened from 5000 ms, since this case has to wait for the timeout to run out.
         s.setupTimeoutMs = 800;
       },
       "did not answer"},
  };
  for (auto& c : cases) {
    RelaySettings s = relay.settings("client");
    // No host is started here; the address merely completes the settings, as set-up fails before a
    // peer matters.
    s.peerHost = "127.0.0.1";
    s.peerPort = 40000;
    c.change(s);
    std::string failure;
    // failure is declared before ends, so it outlives the transport whose callback writes to it.
    s.onRelayFailed = [&](const std::string& m) { failure = m; };
    Ends ends;
    ends.client = makeRelayTransport(s);
    std::string error;
    // connect returns true even with settings that cannot work; the failure comes later, through
    // the callback and the events.
    ASSERT_TRUE(ends.client->connect("", 0, error));
    std::vector<TransportEvent> ce;
    ASSERT_TRUE(ends.pump([&] { return ce.size() >= 2; }, nullptr, &ce)) << c.what;
    EXPECT_NE(failure.find(c.says), std::string::npos) << c.what << ": " << failure;
    // Even a failed set-up must give Connected and then Disconnected, in that order, so code that
    // follows events sees the connection end.
    EXPECT_EQ(ce[0].type, TransportEvent::Type::Connected) << c.what;
    EXPECT_EQ(ce[1].type, TransportEvent::Type::Disconnected) << c.what;
  }
}

TEST(Relay, ALostRelayIsReportedAtBothEnds) {
  Relay relay;
  ASSERT_TRUE(relay.start()) << relay.error;
  Ends ends;
  PeerId atHost = 0, atClient = 0;
  connectPair(relay, ends, atHost, atClient);
  if (HasFatalFailure()) return;
  // Keeps the client's timeout well inside the 8 s that pump waits.
  ends.client->setTimeoutMs(1500);
  // The Relay destructor calls stop again, so a second stop must do no harm.
  relay.coturn.stop();
  // ENet's pings meet the dead relay; the client's connection then times out.
  std::vector<TransportEvent> ce;
  EXPECT_TRUE(ends.pump([&] { return !ends.hostFailure.empty() && !ends.clientFailure.empty() &&
                                     any(ce, TransportEvent::Type::Disconnected); },
                        nullptr, &ce))
      << "host: " << ends.hostFailure << " client: " << ends.clientFailure;
}

TEST(Stun, DecodingRefusesWhatIsNotAMessage) {
  using namespace stun;
  auto tid = newTransactionId();
  // The protocol number 17, UDP, belongs in the first of the attribute's four bytes, hence the
  // shift: 17 << 24 is 0x11000000.
  auto bytes = Builder(Allocate, Request, tid).u32(RequestedTransport, 17u << 24).text(Username, "u").finish("key");
  auto m = parse(bytes);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->method, Allocate);
  EXPECT_EQ(m->cls, Request);
  EXPECT_EQ(m->text(Username), "u");
  EXPECT_TRUE(integrityOk(bytes, *m, "key"));
  EXPECT_FALSE(integrityOk(bytes, *m, "other"));
  Address a{0x7F000001, 40001};
  auto withPeer = Builder(Data, Indication, tid).xorAddress(XorPeerAddress, a).finish();
  EXPECT_EQ(parse(withPeer)->xorAddress(XorPeerAddress), a);
  // Every truncation and a length that points past the end are refused.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(parse(std::span(bytes.data(), n))) << n;
  auto lying = bytes;
  // The header takes 20 bytes and the attribute's type bytes 20 and 21, so byte 23 is the low byte
  // of its length, which goes from 4 to 255.
  lying[23] = 0xFF;  // the first attribute claims more than there is
  EXPECT_FALSE(parse(lying));
  auto frame = channelData(0x4001, std::vector<uint8_t>{9, 8});
  EXPECT_EQ(parseChannelData(frame)->channel, 0x4001);
  // Byte 3 is the low byte of the frame's length: it now claims 9 bytes where the payload has 2.
  frame[3] = 9;
  EXPECT_FALSE(parseChannelData(frame));
}

}  // namespace
