// The round trip of a small ENet message through the coturn relay over DTLS,
// beside the same round trip over ENet directly, in one run on loopback. A
// client sends a 64-byte reliable message, the host echoes it, the client
// times the answer; one message in flight at a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "net/RelayTransport.h"
#include "net/Transport.h"
#include "tests/net/RelayFixture.h"

using namespace moto::net;

namespace {

// One thread drives both ends through pumpUntil. connectBoth fills in the two peer ids, so
// roundTrips may send only after it has returned true.
struct Pair {
  std::unique_ptr<Transport> host, client;
  PeerId atHost = 0, atClient = 0;
  bool ok = false;

  // Polls the host, then the client, over and over without sleeping, so no sleep is counted in the
  // measured time. It returns as soon as `on` says true, leaving later events for the next call,
  // or false once `ms` have passed.
  bool pumpUntil(const std::function<bool(TransportEvent&, bool fromHost)>& on, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    TransportEvent e;
    while (std::chrono::steady_clock::now() < end) {
      while (host->poll(e))
        if (on(e, true)) return true;
      // Flushed after each drain so that whatever the callback queued goes out before the other
      // end is polled.
      host->flush();
      while (client->poll(e))
        if (on(e, false)) return true;
      client->flush();
    }
    return false;
  }

  bool connectBoth() {
    bool h = false, c = false;
    // The two Connected events may come in either order and in different passes, so each sets its
    // own flag and the wait ends only when both are set.
    pumpUntil(
        [&](TransportEvent& e, bool fromHost) {
          if (e.type == TransportEvent::Type::Connected) (fromHost ? h : c) = true;
          if (e.type == TransportEvent::Type::Connected) (fromHost ? atHost : atClient) = e.peer;
          return h && c;
        },
        8000);
    return ok = h && c;
  }
};

void roundTrips(benchmark::State& state, Pair& p) {
  std::vector<uint8_t> msg(64, 42);
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    p.client->send(p.atClient, Channel::Reliable, msg);
    p.client->flush();
    bool back = p.pumpUntil(
        [&](TransportEvent& e, bool fromHost) {
          if (e.type != TransportEvent::Type::Data) return false;
          // The host's copy is echoed and answered with false, which keeps the pump running; only
          // the copy that reaches the client ends the round trip.
          if (fromHost) {
            p.host->send(p.atHost, Channel::Reliable, e.data);
            p.host->flush();
            return false;
          }
          return true;
        },
        2000);
    if (!back) {
      state.SkipWithError("a message did not come back");
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  // The percentiles are read by index from the sorted times: 1000 samples give 500 and 990, a
  // single one gives 0 for both.
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_DirectRoundTrip(benchmark::State& state) {
  Pair p;
  p.host = makeEnetTransport();
  p.client = makeEnetTransport();
  std::string error;
  p.host->listen("127.0.0.1", 0, 4, error);
  p.client->connect("127.0.0.1", p.host->port(), error);
  if (!p.connectBoth()) {
    state.SkipWithError("no connection");
    return;
  }
  roundTrips(state, p);
}

void BM_RelayRoundTrip(benchmark::State& state) {
  moto::testing::Relay relay;
  if (!relay.start()) {
    state.SkipWithError(relay.error.c_str());
    return;
  }
  Pair p;
  std::string host;
  uint16_t port = 0;
  RelaySettings hs = relay.settings("host");
  hs.onRelayReady = [&](const std::string& h, uint16_t pt) {
    host = h;
    port = pt;
  };
  p.host = makeRelayTransport(hs);
  std::string error;
  p.host->listen("", 0, 4, error);
  TransportEvent e;
  // The port stays 0 until onRelayReady has run, so it doubles as the ready flag. The client is
  // made after this wait because its settings need the relayed address.
  for (int i = 0; i < 4000 && !port; ++i) {
    p.host->poll(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  RelaySettings cs = relay.settings("client");
  cs.peerHost = host;
  cs.peerPort = port;
  p.client = makeRelayTransport(cs);
  p.client->connect("", 0, error);
  if (!port || !p.connectBoth()) {
    state.SkipWithError("no connection through the relay");
    return;
  }
  roundTrips(state, p);
}

}  // namespace

// Wall time, because CPU time would leave out the waiting and the work done outside this process.
BENCHMARK(BM_DirectRoundTrip)->MinTime(2)->UseRealTime();
BENCHMARK(BM_RelayRoundTrip)->MinTime(2)->UseRealTime();
BENCHMARK_MAIN();
