// A hostile client for the flood figures in bench/README.md: it joins a game
// hosting on loopback as a real client (its own World on the test track), and
// once its bike is there sends one kind of message the game's own checks never
// would, as fast as it can, for a bounded time and count:
//   ragdoll   SpawnRagdollServerRpc on its own bike, rider on the bike
//   chat      a new chat line in each message
//   maneuver  a maneuver index past the list
//   despawn   DespawnRagdollServerRpc naming the host's ragdolls
// It prints one JSON line: what it sent, and whether the host dropped it.
//   hostile_flood PORT KIND [SECONDS=3] [MAX_MESSAGES=200000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/platform/Preferences.h"
#include "game/online/VortaRelay.h"
#include "game/rider/mlkcaido.h"
#include "net/NetValue.h"
#include "net/NetworkVariable.h"
#include "tests/integration/PeersFixture.h"

using namespace moto;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hostile_flood PORT ragdoll|chat|maneuver|despawn [SECONDS] [MAX_MESSAGES]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string kind = argv[2];
  const double seconds = argc > 3 ? std::atof(argv[3]) : 3.0;
  const long maxMessages = argc > 4 ? std::atol(argv[4]) : 200000;
  if (port <= 0 || port > 65535 || seconds <= 0 || seconds > 60 || maxMessages <= 0 ||
      (kind != "ragdoll" && kind != "chat" && kind != "maneuver" && kind != "despawn")) {
    std::fprintf(stderr, "hostile_flood: bad arguments\n");
    return 2;
  }
  peertest::Peers s;
  s.port = static_cast<uint16_t>(port);
  World& w = s.client("Flood");
  auto& nm = peertest::Peers::nm(w);
  // Joined, with its own bike, in real time.
  const auto start = Clock::now();
  game::fisicaandamoto* bike = nullptr;
  while (Clock::now() - start < std::chrono::seconds(15)) {
    s.frame();
    if (nm.isConnectedClient()) bike = peertest::Peers::bikeOf(w, nm.localClientId());
    if (bike) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  if (!bike) {
    std::fprintf(stderr, "hostile_flood: no bike of its own on the host at port %d\n", port);
    return 1;
  }
  net::NetworkObject* o = bike->networkObject();
  const auto& bs = o->behaviours();
  uint32_t crashIndex = 0;
  for (size_t i = 0; i < bs.size(); ++i)
    if (dynamic_cast<game::mlkcaido*>(bs[i])) crashIndex = static_cast<uint32_t>(i);
  const auto& vars = o->variables();
  uint64_t chatSlot = 0, maneuverSlot = 0;
  for (size_t i = 0; i < vars.size(); ++i) {
    const std::string n = vars[i]->name();
    if (n == "message" && chatSlot == 0) chatSlot = i;
    if (n == "active" && maneuverSlot == 0) maneuverSlot = i;
  }
  const Vector3 at = bike->transform().position();
  auto message = [&](long n, net::ByteWriter& packet) {
    net::ByteWriter m;
    if (kind == "ragdoll" || kind == "despawn") {
      m.varU(o->networkObjectId());
      m.varU(crashIndex);
      if (kind == "ragdoll") {
        m.varU(game::mlkcaido::kSpawnRagdollServerRpc);
        net::netWrite(m, at);
        net::netWrite(m, Quaternion::identity());
        m.varI(static_cast<int64_t>(nm.localClientId()));
      } else {
        m.varU(game::mlkcaido::kDespawnRagdollServerRpc);
        m.varI(0);
      }
      net::proto::appendMessage(packet, net::proto::Msg::Rpc, m);
      return;
    }
    m.varU(o->networkObjectId());
    m.varU(1);
    if (kind == "chat") {
      m.varU(chatSlot);
      m.text("flood line " + std::to_string(n));
    } else {
      m.varU(maneuverSlot);
      m.varI(1000 + n % 1000);
    }
    net::proto::appendMessage(packet, net::proto::Msg::Variables, m);
  };
  // Straight onto the connection, past the game's own checks and pace.
  long sent = 0;
  const auto floodStart = Clock::now();
  bool dropped = false;
  while (Clock::now() - floodStart < std::chrono::duration<double>(seconds) && sent < maxMessages) {
    if (!nm.isConnectedClient()) {
      dropped = true;
      break;
    }
    for (int p = 0; p < 4 && sent < maxMessages; ++p) {
      net::ByteWriter packet;
      while (packet.size() < 1000 && sent < maxMessages) message(sent++, packet);
      nm.transport()->send(1, net::Channel::Reliable, packet.data());
    }
    s.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  const double took = std::chrono::duration<double>(Clock::now() - floodStart).count();
  // A second more to hear whether the host closed the connection.
  for (auto end = Clock::now() + std::chrono::seconds(1); !dropped && Clock::now() < end;) {
    s.frame();
    dropped = !nm.isConnectedClient();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  std::printf("{\"kind\": \"%s\", \"sent\": %ld, \"seconds\": %.2f, \"dropped\": %s}\n", kind.c_str(), sent, took,
              dropped ? "true" : "false");
  return 0;
}
