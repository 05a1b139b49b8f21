// Lobby queries per second and their latency against moto-services with
// 10 000 lobbies, its HTTP stack held to one worker thread, on SQLite and on
// PostgreSQL, beside a bare cpp-httplib endpoint answering a page of the same
// size on one worker thread (the stack's own limit). One keep-alive connection
// asks query after query, as fast as the answers come.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

#include "services/server/Crypto.h"
#include "services/server/Server.h"
#include "tests/services/PgCluster.h"

using namespace moto::services;
using nlohmann::json;

namespace {

constexpr int kLobbies = 10000;

const std::string kQuery =
    R"({"count":10,"filters":[{"field":"AvailableSlots","op":"GT","value":"0"}],"order":[{"field":"Created","asc":true}]})";

struct Stack {
  std::unique_ptr<ServicesServer> server;
  std::string token;
};

std::unique_ptr<Store> fill(std::unique_ptr<Store> store) {
  // Straight into the store: the benchmark times queries, not set-up.
  int64_t t0 = 1'800'000'000'000;
  store->createPlayer("bench-host", "bench-session-hash", t0);
  for (int i = 0; i < kLobbies; ++i) {
    LobbyRow l;
    l.id = randomHex(16);
    l.hostId = "bench-host";
    l.name = "Sala " + std::to_string(i);
    l.maxPlayers = 5;
    l.data = R"({"VERSION":{"value":"0.1.0","visibility":"public"},"START_KEY":{"value":"ABC234","visibility":"member"}})";
    l.createdMs = t0 + i;
    store->insertLobby(l);
  }
  return store;
}

Stack& stack(bool postgres) {
  static std::unique_ptr<Stack> stacks[2];
  auto& s = stacks[postgres];
  if (s) return *s;
  s = std::make_unique<Stack>();
  ServerConfig cfg;
  cfg.signingSecret = "bench-signing-secret-0123456789";
  cfg.turnSecret = "t";
  cfg.threads = 1;
  cfg.playerRequestsPerSecond = 1e9;
  cfg.playerBurst = 1e9;
  // Every lobby keeps its heartbeat for the run.
  cfg.clock = [] { return int64_t(1'800'000'000'000 + kLobbies); };
  std::unique_ptr<Store> store;
  if (postgres) {
    auto& pg = moto::testing::PgCluster::shared();
    if (!pg.ok()) return *s;
    store = openPostgresStore(pg.newDatabase(), 1);
  } else {
    auto path = std::filesystem::temp_directory_path() / ("moto-bench-" + std::to_string(::getpid()) + ".sqlite");
    std::filesystem::remove(path);
    store = openSqliteStore(path.string());
  }
  s->server = std::make_unique<ServicesServer>(cfg, fill(std::move(store)));
  std::string error;
  if (!s->server->start(error)) {
    s->server.reset();
    return *s;
  }
  httplib::Client c(s->server->url());
  auto r = c.Post("/v1/auth/anonymous", "{}", "application/json");
  s->token = json::parse(r->body)["accessToken"];
  return *s;
}

void measure(benchmark::State& state, const std::string& url, const std::string& path, const httplib::Headers& h) {
  httplib::Client c(url);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  std::vector<double> ms;
  ms.reserve(1 << 16);
  size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.Post(path, h, kQuery, "application/json");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!r || r->status != 200) {
      state.SkipWithError("a query failed");
      break;
    }
    bytes = r->body.size();
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
  state.counters["reply_bytes"] = double(bytes);
  state.counters["queries_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BareEndpoint(benchmark::State& state) {
  // A page of ten lobbies as moto-services writes it, from memory.
  static std::string page;
  static httplib::Server bare;
  static int port = 0;
  if (!port) {
    auto& s = stack(false);
    if (!s.server) {
      state.SkipWithError("no server");
      return;
    }
    httplib::Client c(s.server->url());
    page = c.Post("/v1/lobbies/query", {{"Authorization", "Bearer " + s.token}}, kQuery, "application/json")->body;
    bare.new_task_queue = [] { return new httplib::ThreadPool(1); };
    bare.set_keep_alive_max_count(1000000);
    bare.set_tcp_nodelay(true);
    bare.Post("/v1/lobbies/query", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page, "application/json");
    });
    port = bare.bind_to_any_port("127.0.0.1");
    std::thread([] { bare.listen_after_bind(); }).detach();
    while (!bare.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  measure(state, "http://127.0.0.1:" + std::to_string(port), "/v1/lobbies/query", {});
}

void BM_LobbyQuery(benchmark::State& state) {
  bool pg = state.range(0) == 1;
  state.SetLabel(pg ? "postgresql" : "sqlite");
  auto& s = stack(pg);
  if (!s.server) {
    state.SkipWithError(pg ? "no PostgreSQL cluster" : "no server");
    return;
  }
  // Each page is made fresh: the query walks the index from the oldest lobby.
  measure(state, s.server->url(), "/v1/lobbies/query", {{"Authorization", "Bearer " + s.token}});
}

}  // namespace

BENCHMARK(BM_BareEndpoint)->MinTime(3)->UseRealTime();
BENCHMARK(BM_LobbyQuery)->Arg(0)->Arg(1)->MinTime(3)->UseRealTime();
BENCHMARK_MAIN();
