// A room in the city: one host World (its owned bike and 30 pedestrians in
// JogoCena) and the other players' Worlds in the same process, joined over
// real loopback sockets, every player riding at town speed with a slow weave.
// What a frame of the host costs, and of one client, with the room of five the
// game allows and with sixteen (raised here only), and what a client receives
// per remote bike. Frames are timed in the thread's CPU time (beside the wall
// time), so a loaded machine's waits do not count.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>

#include "engine/scene/Pointer.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "game/world/BotHuman.h"
#include "game/world/passos.h"
#include "tests/integration/PeersFixture.h"

using namespace moto;
using namespace moto::peertest;

namespace {

constexpr double kHeader = 28;  // IPv4 + UDP, per datagram
constexpr int kPedestrians = 30;

double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Ride {
  World* w;
  bool held = false;
  void frame(float t) {
    auto* bike = game::fisicaandamoto::Owner(*w).get();
    if (!bike) return;
    GameObject* forward = w->find("Forward");
    if (!forward) return;
    auto* gas = dynamic_cast<PointerHandler*>(forward->getComponent<game::butoesdoandroid>());
    if (!gas) return;
    const bool want = bike->speed() * 3.6f < 30;
    if (want != held) {
      if (want) gas->onPointerDown({7, {}});
      else gas->onPointerUp({7, {}});
      held = want;
    }
    bike->customLeanAxis = 0.3f * std::sin(t * 0.7f);
  }
};

// Every World keeps 30 pedestrians about, spawned quickly at the start.
void crowd(World& w, bool quick) {
  if (auto* p = w.findObjectOfType<game::passos>()) {
    p->maxBots = kPedestrians;
    p->tempoParaSpawn = quick ? 0 : 3;
  }
}

void BM_Room(benchmark::State& state) {
  const int players = static_cast<int>(state.range(0));
  Peers s;
  s.scene = "JogoCena";
  s.loaded = [&](World& w) {
    w.get<net::NetworkManager>().settings().maxPlayers = players;
    crowd(w, true);
  };
  World& host = s.host("Host");
  for (int i = 1; i < players; ++i) s.client("Rider" + std::to_string(i));
  if (!s.runUntil(60, [&] { return s.everyoneSeesBikes(static_cast<size_t>(players)); })) {
    state.SkipWithError("the bikes did not appear on every peer");
    return;
  }
  std::vector<Ride> rides;
  for (auto& w : s.worlds) rides.push_back({w.get()});
  float t = 0;
  auto frame = [&] {
    for (auto& r : rides) r.frame(t);
    t += s.dt;
  };
  for (int i = 0; i < 180; ++i) frame(), s.frame();  // up to speed, the crowd out
  for (auto& w : s.worlds) crowd(*w, false);

  std::vector<net::NetStats> before;
  for (auto& w : s.worlds) before.push_back(Peers::nm(*w).stats());
  double hostWall = 0, hostCpu = 0, clientWall = 0, clientCpu = 0, frames = 0;
  const double start = Peers::nm(host).time();
  for (auto _ : state) {
    frame();
    for (size_t i = 0; i < s.worlds.size(); ++i) {
      if (i <= 1) {
        auto a = std::chrono::steady_clock::now();
        double c = threadSeconds();
        s.worlds[i]->frame(s.dt);
        double cpu = threadSeconds() - c;
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
        (i == 0 ? hostCpu : clientCpu) += cpu;
        (i == 0 ? hostWall : clientWall) += wall;
      } else {
        s.worlds[i]->frame(s.dt);
      }
    }
    ++frames;
  }
  const double seconds = Peers::nm(host).time() - start;
  double down = 0;
  for (size_t i = 1; i < s.worlds.size(); ++i) {
    net::NetStats now = Peers::nm(*s.worlds[i]).stats();
    down += (now.bytesReceived - before[i].bytesReceived) + kHeader * (now.datagramsReceived - before[i].datagramsReceived);
  }
  const double clients = players - 1, kbit = 8.0 / 1000.0;
  state.counters["host_frame_ms"] = hostCpu * 1e3 / frames;
  state.counters["host_frame_wall_ms"] = hostWall * 1e3 / frames;
  state.counters["client_frame_ms"] = clientCpu * 1e3 / frames;
  state.counters["client_frame_wall_ms"] = clientWall * 1e3 / frames;
  state.counters["down_per_remote_bike_kbit_s"] = down / clients / seconds * kbit / clients;
  state.counters["bikes"] = static_cast<double>(Peers::bikes(host).size());
  state.counters["pedestrians"] = static_cast<double>(host.findObjectsOfType<game::BotHuman>().size());
}

}  // namespace

// 20 s of riding at 60 frames a second, in the room of five and of sixteen.
BENCHMARK(BM_Room)->Arg(5)->Arg(16)->Iterations(20 * 60)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
