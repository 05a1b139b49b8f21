/*
 * Runs a fresh server for each test and gives the test a caller for it. SetUp makes a scratch
 * directory, and a database for Postgres, before start() opens the store, brings the server up and
 * points api at its url. A test that needs other limits edits the result of config() and calls
 * start() again, which swaps server and api but reopens the same file or database. The server
 * reads the time through clockMs, so advance() moves it without waiting.
 */
#pragma once
// A real moto-services server on a free loopback port, on either store, with a
// clock the test moves by hand; and a small JSON-over-HTTP caller.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "services/server/Server.h"
#include "tests/services/PgCluster.h"

namespace moto::testing {

using nlohmann::json;

enum class StoreKind { Sqlite, Postgres };

// Becomes the last part of the test's name, as in Stores/SlowClients.X/Sqlite, where GoogleTest
// takes only letters, digits and underscores.
inline std::string storeName(const ::testing::TestParamInfo<StoreKind>& p) {
  return p.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

// A status of 0 means that no HTTP answer came, for example when the connection was refused or the
// read ran past 10 s.
struct Reply {
  int status = 0;
  json body;
};

class Api {
 public:
  explicit Api(const std::string& url) : http_(url) { http_.set_read_timeout(10, 0); }
  Reply call(const std::string& method, const std::string& path, const json& body = json(),
             const std::string& token = "") {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    // A null body goes out as empty text, while json::object() goes out as {}; signIn() sends the
    // latter.
    std::string text = body.is_null() ? "" : body.dump();
    return raw(method, path, text, h);
  }
  Reply raw(const std::string& method, const std::string& path, const std::string& text, const httplib::Headers& h) {
    httplib::Result r = method == "GET"      ? http_.Get(path, h)
                        : method == "DELETE" ? http_.Delete(path, h, text, "application/json")
                        : method == "PATCH"  ? http_.Patch(path, h, text, "application/json")
                        : method == "PUT"    ? http_.Put(path, h, text, "application/json")
                                             : http_.Post(path, h, text, "application/json");
    Reply out;
    if (!r) return out;
    out.status = r->status;
    // Parsing without exceptions turns a body that is not JSON into a discarded value.
    out.body = json::parse(r->body, nullptr, false);
    return out;
  }

 private:
  httplib::Client http_;
};

struct Player {
  std::string id, session, token;
};

class ServicesFixture : public ::testing::TestWithParam<StoreKind> {
 protected:
  // Atomic because the test thread moves it while server threads may be reading it.
  std::atomic<int64_t> clockMs{1'800'000'000'000};
  std::filesystem::path dir;
  std::unique_ptr<services::ServicesServer> server;
  std::unique_ptr<Api> api;
  std::string dbUrl;

  services::ServerConfig config() {
    services::ServerConfig c;
    c.signingSecret = "test-signing-secret-0123456789";
    c.turnSecret = "test-turn-secret";
    c.relays = {{"127.0.0.1", 3478, ""}, {"127.0.0.2", 3478, ""}};
    c.threads = 4;
    c.clock = [this] { return clockMs.load(); };
    c.reapIntervalMs = 3600 * 1000;  // the tests reap by hand
    c.relayCheckIntervalMs = 0;      // the relays above are only addresses
    // Generous limits: the abuse test sets its own.
    c.signInBurst = 1000;
    c.playerBurst = 1000;
    c.maxLobbiesPerPlayer = 100;
    return c;
  }

  std::unique_ptr<services::Store> openStore() {
    if (GetParam() == StoreKind::Sqlite) return services::openSqliteStore((dir / "services.sqlite").string());
    return services::openPostgresStore(dbUrl, 2);
  }

  void SetUp() override {
    // The process id keeps parallel test runs apart and the counter keeps the tests of one process
    // apart: the first test of process 4321 gets moto-services-4321-1.
    dir = std::filesystem::temp_directory_path() /
          ("moto-services-" + std::to_string(::getpid()) + "-" + std::to_string(++counter()));
    std::filesystem::create_directories(dir);
    if (GetParam() == StoreKind::Postgres) {
      auto& pg = PgCluster::shared();
      ASSERT_TRUE(pg.ok()) << pg.error();
      dbUrl = pg.newDatabase();
      ASSERT_FALSE(dbUrl.empty());
    }
    start(config());
  }

  void start(services::ServerConfig c) {
    // The old server goes first, so that two never have the same store open.
    server.reset();
    server = std::make_unique<services::ServicesServer>(c, openStore());
    std::string error;
    ASSERT_TRUE(server->start(error)) << error;
    api = std::make_unique<Api>(server->url());
  }

  void TearDown() override {
    // The server must let go of the store before its directory is deleted; the error_code overload
    // keeps a failed delete from throwing.
    api.reset();
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  static int& counter() {
    static int n = 0;
    return n;
  }

  void advance(int64_t ms) { clockMs += ms; }

  Player signIn() {
    Reply r = api->call("POST", "/v1/auth/anonymous", json::object());
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return {r.body.value("playerId", ""), r.body.value("sessionToken", ""), r.body.value("accessToken", "")};
  }

  json lobbyBody(const std::string& name, int max = 5) {
    return {{"name", name},
            {"maxPlayers", max},
            {"data",
             {{"START_KEY", {{"value", "ABC234"}, {"visibility", "member"}}},
              {"VERSION", {{"value", "0.1.0"}, {"visibility", "public"}}}}}};
  }

  std::string createLobby(const Player& p, const std::string& name, int max = 5) {
    Reply r = api->call("POST", "/v1/lobbies", lobbyBody(name, max), p.token);
    EXPECT_EQ(r.status, 201) << r.body.dump();
    return r.body.value("id", "");
  }

  // Gives "" when the body is not an object or has no error entry, so a test's comparison fails
  // instead of throwing.
  static std::string errorCode(const Reply& r) {
    return r.body.is_object() && r.body.contains("error") ? r.body["error"].value("code", "") : "";
  }
};

}  // namespace moto::testing
