// The services check their relays: a coturn node that dies is seen within a
// few checks, said in /healthz and /metrics, and given out no more; the rooms
// on it are told their relay is down.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "services/server/Coturn.h"
#include "services/server/Crypto.h"
#include "services/server/RelayChecker.h"
#include "tests/services/ServicesFixture.h"

using namespace moto;
using namespace moto::testing;

namespace {

// Runs real coturn processes on loopback and watches how the services treat them, on the SQLite
// store. Coturn makes a certificate, starts the process and hands out the node (port and
// fingerprint) that goes into the server's relay list. Checks run on a timer, so the tests poll
// /healthz with healthWhen until a change shows, then read metrics and try allocations. Each kill
// must come after an allocation or health answer has shown the relay working, or the later
// refusals would prove nothing.
struct Coturn {
  std::filesystem::path dir;
  std::string fingerprint;
  services::CoturnProcess process;
  std::string error;
  // The directory comes first because the certificate and key are written into it, and both before
  // the process, which is given their paths. On false, error is what the tests print.
  bool start(const std::filesystem::path& in, const std::string& secret) {
    dir = in;
    std::filesystem::create_directories(dir);
    fingerprint = services::makeSelfSignedCertificate((dir / "cert.pem").string(), (dir / "key.pem").string(), "relay");
    services::CoturnOptions o;
    o.secret = secret;
    o.certFile = (dir / "cert.pem").string();
    o.keyFile = (dir / "key.pem").string();
    o.dir = dir.string();
    return process.start(o, error);
  }
  // Call after start() has succeeded: port and fingerprint are set there.
  services::RelayNode node() const { return {"127.0.0.1", process.dtlsPort(), fingerprint}; }
};

class RelayHealth : public ServicesFixture {
 protected:
  // Waits until /healthz says `until` of it, within `seconds`.
  json healthWhen(const std::function<bool(const json&)>& until, int seconds) {
    json h;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Asks at least once, even with 0 seconds. On timeout it returns the last answer rather than
    // failing, so a caller that needs the condition tests it again.
    do {
      h = api->call("GET", "/healthz").body;
      if (until(h)) return h;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return h;
  }
};

TEST_P(RelayHealth, ACheckIsAHandshakeWithThePinnedCertificateAndABindingAnswer) {
  Coturn a;
  ASSERT_TRUE(a.start(dir / "a", "secret-a")) << a.error;
  std::string problem;
  EXPECT_TRUE(services::RelayChecker::check(a.node(), 3000, problem)) << problem;
  // Same live relay, other fingerprint: the refusal must come from the pin, which the word
  // "pinned" in the problem confirms.
  auto wrongPin = a.node();
  wrongPin.fingerprint = "sha-256 00:11";
  EXPECT_FALSE(services::RelayChecker::check(wrongPin, 3000, problem));
  EXPECT_NE(problem.find("pinned"), std::string::npos) << problem;
  services::RelayNode closed{"127.0.0.1", services::freeLoopbackPort(true), ""};
  EXPECT_FALSE(services::RelayChecker::check(closed, 3000, problem));
  EXPECT_FALSE(problem.empty());
}

TEST_P(RelayHealth, ADeadRelayIsSeenSaidAndGivenOutNoMore) {
  const std::string secret = "relay-health-secret";
  Coturn a, b;
  ASSERT_TRUE(a.start(dir / "a", secret)) << a.error;
  ASSERT_TRUE(b.start(dir / "b", secret)) << b.error;
  auto c = config();
  c.turnSecret = secret;
  c.relays = {a.node(), b.node()};
  // Short, so that a 10-second wait spans many intervals (10000 / 200 = 50).
  c.relayCheckIntervalMs = 200;
  c.relayCheckTimeoutMs = 1000;
  start(c);

  // Asks for "checked" on both relays as well as "ok", so the test goes on from real check
  // results.
  auto allUp = [](const json& h) {
    return h.value("status", "") == "ok" && h["relays"].size() == 2 && h["relays"][0].contains("checked") &&
           h["relays"][1].contains("checked");
  };
  json h = healthWhen(allUp, 10);
  ASSERT_TRUE(allUp(h)) << h.dump();

  Player host = signIn(), joiner = signIn();
  Reply alloc = api->call("POST", "/v1/allocations", {{"maxConnections", 3}}, host.token);
  ASSERT_EQ(alloc.status, 201) << alloc.body.dump();
  const std::string id = alloc.body["allocationId"], code = alloc.body["joinCode"];
  ASSERT_EQ(api->call("PUT", "/v1/allocations/" + id + "/relayed", {{"host", "127.0.0.1"}, {"port", 40001}}, host.token)
                .status,
            204);
  std::string lobby = createLobby(host, "Sala");
  ASSERT_EQ(api->call("POST", "/v1/lobbies/" + lobby + "/join", json(), joiner.token).status, 200);
  // Joining works while the relay lives, so the refusal of the same call below is due to its
  // death.
  ASSERT_EQ(api->call("POST", "/v1/allocations/join", {{"joinCode", code}}, joiner.token).status, 200);

  // The room's relay dies.
  const int port = alloc.body["relay"]["port"];
  // The service picked the relay; both have the same host, so the port tells which one.
  Coturn& dead = port == a.process.dtlsPort() ? a : b;
  Coturn& alive = port == a.process.dtlsPort() ? b : a;
  ::kill(dead.process.pid(), SIGKILL);
  dead.process.stop();  // reaps it
  // /healthz lists relays in the order of c.relays: a is 0, b is 1.
  const size_t deadIndex = &dead == &a ? 0 : 1;
  auto deadSeen = [&](const json& j) { return j["relays"].size() == 2 && j["relays"][deadIndex]["up"] == false; };
  h = healthWhen(deadSeen, 10);
  ASSERT_TRUE(deadSeen(h)) << h.dump();
  EXPECT_EQ(h["status"], "relay down");
  EXPECT_EQ(h["relays"][1 - deadIndex]["up"], true);
  EXPECT_FALSE(h["relays"][deadIndex].value("problem", "").empty()) << h.dump();
  httplib::Client raw(server->url());
  auto m = raw.Get("/metrics");
  ASSERT_TRUE(m);
  EXPECT_NE(m->body.find("moto_relay_up{relay=\"127.0.0.1:" + std::to_string(port) + "\"} 0"), std::string::npos)
      << m->body;
  EXPECT_NE(m->body.find("moto_relay_up{relay=\"127.0.0.1:" + std::to_string(alive.process.dtlsPort()) + "\"} 1"),
            std::string::npos)
      << m->body;

  // Its room is told; new rooms go to the relay that answers.
  EXPECT_EQ(errorCode(api->call("GET", "/v1/allocations/" + id + "/joincode", json(), host.token)), "relay_unavailable");
  EXPECT_EQ(errorCode(api->call("POST", "/v1/allocations/join", {{"joinCode", code}}, joiner.token)),
            "relay_unavailable");
  // Four in a row, since a single allocation could land on the live relay by chance.
  for (int i = 0; i < 4; ++i) {
    Reply r = api->call("POST", "/v1/allocations", {{"maxConnections", 2}}, signIn().token);
    ASSERT_EQ(r.status, 201) << r.body.dump();
    EXPECT_EQ(r.body["relay"]["port"], alive.process.dtlsPort());
  }

  // With no relay answering, hosting is refused with the reason.
  ::kill(alive.process.pid(), SIGKILL);
  alive.process.stop();
  h = healthWhen([](const json& j) { return j["relays"][0]["up"] == false && j["relays"][1]["up"] == false; }, 10);
  EXPECT_EQ(errorCode(api->call("POST", "/v1/allocations", {{"maxConnections", 2}}, host.token)), "relay_unavailable");
}

INSTANTIATE_TEST_SUITE_P(Stores, RelayHealth, ::testing::Values(StoreKind::Sqlite), storeName);

}  // namespace
