// A host and four clients in one process over loopback, every player riding
// the test track at town speed (throttle held below 30 km/h, let go above, a
// slow weave on the stick): what each client sends and receives, in kbit/s
// with 28 bytes of IP and UDP headers on every datagram, and the host
// layer's time per network tick beside the host's whole frame per tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "engine/scene/Pointer.h"
#include "engine/ui/FloatingJoystick.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "tests/integration/PeersFixture.h"

using namespace moto;
using namespace moto::peertest;

namespace {

constexpr double kHeader = 28;  // IPv4 + UDP, per datagram

struct Ride {
  World* w;
  bool held = false;
  void frame(float t) {
    auto* bike = game::fisicaandamoto::Owner(*w).get();
    if (!bike) return;
    auto* gas = dynamic_cast<PointerHandler*>(w->find("Forward")->getComponent<game::butoesdoandroid>());
    const bool want = bike->speed() * 3.6f < 30;
    if (want != held) {
      if (want) gas->onPointerDown({7, {}});
      else gas->onPointerUp({7, {}});
      held = want;
    }
    bike->customLeanAxis = 0.3f * std::sin(t * 0.7f);
  }
};

void BM_HostAndFourClients(benchmark::State& state) {
  Peers s;
  World& host = s.host("Host");
  for (int i = 1; i <= 4; ++i) s.client("Rider" + std::to_string(i));
  if (!s.runUntil(10, [&] { return s.everyoneSeesBikes(5); })) {
    state.SkipWithError("the five bikes did not appear on every peer");
    return;
  }
  std::vector<Ride> rides;
  for (auto& w : s.worlds) rides.push_back({w.get()});
  float t = 0;
  auto frame = [&] {
    for (auto& r : rides) r.frame(t);
    t += s.dt;
  };
  for (int i = 0; i < 120; ++i) frame(), s.frame();  // up to speed

  struct Mark {
    net::NetStats st;
  };
  std::vector<net::NetStats> before;
  for (auto& w : s.worlds) before.push_back(Peers::nm(*w).stats());
  double hostFrames = 0;
  const double start = Peers::nm(host).time();
  for (auto _ : state) {
    frame();
    for (size_t i = 0; i < s.worlds.size(); ++i) {
      if (i == 0) {
        auto a = std::chrono::steady_clock::now();
        s.worlds[i]->frame(s.dt);
        hostFrames += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
      } else {
        s.worlds[i]->frame(s.dt);
      }
    }
  }
  const double seconds = Peers::nm(host).time() - start;
  double up = 0, down = 0, upDatagrams = 0, downDatagrams = 0;
  double downTransform = 0, downVariables = 0, upTransform = 0, upVariables = 0;
  const auto transformMsg = static_cast<size_t>(net::proto::Msg::Transform);
  const auto variablesMsg = static_cast<size_t>(net::proto::Msg::Variables);
  for (size_t i = 1; i < s.worlds.size(); ++i) {
    net::NetStats now = Peers::nm(*s.worlds[i]).stats();
    upDatagrams += now.datagramsSent - before[i].datagramsSent;
    downDatagrams += now.datagramsReceived - before[i].datagramsReceived;
    downTransform += now.receivedByType[transformMsg] - before[i].receivedByType[transformMsg];
    downVariables += now.receivedByType[variablesMsg] - before[i].receivedByType[variablesMsg];
    upTransform += now.sentByType[transformMsg] - before[i].sentByType[transformMsg];
    upVariables += now.sentByType[variablesMsg] - before[i].sentByType[variablesMsg];
    up += (now.bytesSent - before[i].bytesSent) + kHeader * (now.datagramsSent - before[i].datagramsSent);
    down += (now.bytesReceived - before[i].bytesReceived) + kHeader * (now.datagramsReceived - before[i].datagramsReceived);
  }
  const double clients = 4, kbit = 8.0 / 1000.0;
  net::NetStats h = Peers::nm(host).stats();
  const double ticks = static_cast<double>(h.ticks - before[0].ticks);
  state.counters["client_up_kbit_s"] = up / clients / seconds * kbit;
  state.counters["client_down_kbit_s"] = down / clients / seconds * kbit;
  state.counters["down_per_remote_bike_kbit_s"] = down / clients / seconds * kbit / 4;
  state.counters["host_layer_ms_per_tick"] = (h.busySeconds - before[0].busySeconds) * 1e3 / ticks;
  state.counters["host_frame_ms_per_tick"] = hostFrames * 1e3 / ticks;
  // Where a client's bytes go, per network tick: datagrams, and the message
  // bytes of the pose and of the variables (the rest is ENet's and IP's).
  const double perClientTick = clients * ticks;
  state.counters["down_datagrams_per_tick"] = downDatagrams / perClientTick;
  state.counters["down_transform_B_per_tick"] = downTransform / perClientTick;
  state.counters["down_variables_B_per_tick"] = downVariables / perClientTick;
  state.counters["down_B_per_tick"] = down / perClientTick;
  state.counters["up_datagrams_per_tick"] = upDatagrams / perClientTick;
  state.counters["up_transform_B_per_tick"] = upTransform / perClientTick;
  state.counters["up_variables_B_per_tick"] = upVariables / perClientTick;
  state.counters["up_B_per_tick"] = up / perClientTick;
  state.counters["bikes"] = static_cast<double>(Peers::bikes(host).size());
}

}  // namespace

// 20 s of riding at 60 frames a second.
BENCHMARK(BM_HostAndFourClients)->Iterations(20 * 60)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
