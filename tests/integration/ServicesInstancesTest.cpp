// Two moto-services processes as an operator runs them: one PostgreSQL, one
// coturn, the same secret files. What one instance makes (lobbies, tokens,
// relay credentials) holds through the other; the request rate limits are each
// instance's own, as services/README.md says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "net/Transport.h"
#include "services/server/Crypto.h"
#include "tests/net/RelayFixture.h"
#include "tests/services/PgCluster.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A file that cannot be opened yields empty text rather than an error, so the log can be polled
// before the child process has created it.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One moto-services process on a free loopback port; stopped (SIGTERM) with the object.
struct Instance {
  // Stays at or below zero when no child was started. The destructor must skip those values, since
  // kill() on -1 or 0 would signal a whole set of processes, not one child.
  pid_t pid = -1;
  // Receives the child's stdout and stderr together; the start-up address is read from it, and the
  // test prints it when an instance does not come up.
  fs::path out;
  // Left empty when the process does not announce an address in time, so the test must check it
  // before the first call.
  std::string url;
  Instance(const fs::path& dir, const std::string& name, const std::vector<std::string>& options) {
    out = dir / (name + ".txt");
    // Port 0 lets the system choose a free port, so two instances never compete for one; the real
    // port is read back from the log. Each name also gets its own data directory.
    std::vector<std::string> args = {MOTO_SERVICES_BIN, "--listen", "127.0.0.1:0", "--data", (dir / name).string()};
    args.insert(args.end(), options.begin(), options.end());
    pid = ::fork();
    if (pid == 0) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> argv;
      // These pointers borrow the strings in args, which must stay unchanged until execv replaces
      // the process image.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // The match keeps iterators into text, so it is only usable until text is assigned again.
    std::smatch m;
    const std::regex listening("listening on (http://127\\.0\\.0\\.1:[0-9]+)");
    std::string text;
    // Waits at most 500 times 20 ms, about 10 seconds, and stops as soon as the address appears.
    for (int i = 0; i < 500 && !std::regex_search(text, m, listening); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      text = slurp(out);
    }
    if (std::regex_search(text, m, listening)) url = m[1];
  }
  ~Instance() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Waiting after the signal reaps the child and makes sure it has exited before the test
    // deletes its directory.
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  struct Reply {
    // Remains 0 when no HTTP response arrived at all, which no expected status equals.
    int status = 0;
    json body;
  };
  // Any method other than GET and PUT is sent as POST. A null body goes out as empty text, while
  // json::object() goes out as "{}"; GET ignores the body.
  Reply call(const std::string& method, const std::string& path, const json& body, const std::string& token) const {
    httplib::Client http(url);
    http.set_read_timeout(10, 0);
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    const std::string text = body.is_null() ? "" : body.dump();
    auto r = method == "GET" ? http.Get(path, h) : method == "PUT" ? http.Put(path, h, text, "application/json")
                                                                     : http.Post(path, h, text, "application/json");
    Reply out;
    if (!r) return out;
    out.status = r->status;
    // With exceptions off, an empty or non-JSON answer, such as that of a 204, gives a discarded
    // value instead of throwing.
    out.body = json::parse(r->body, nullptr, false);
    return out;
  }
  std::string signIn() const { return call("POST", "/v1/auth/anonymous", json::object(), "").body.value("accessToken", ""); }
};

// Fills in what host and guest have in common; the caller adds the callbacks and, for the guest,
// the peer address.
moto::net::RelaySettings relaySettings(const json& relay, const json& credentials) {
  moto::net::RelaySettings s;
  s.serverHost = relay["host"];
  s.serverPort = uint16_t(relay["port"].get<int>());
  s.fingerprint = relay.value("fingerprint", "");
  s.username = credentials["username"];
  s.password = credentials["password"];
  // Shorter than the 8 seconds pump waits, so a setup that times out can be reported before the
  // pump gives up.
  s.setupTimeoutMs = 5000;
  return s;
}

TEST(ServicesInstances, TwoOnOnePostgresAndOneCoturnServeAsOne) {
  auto& pg = moto::testing::PgCluster::shared();
  ASSERT_TRUE(pg.ok()) << pg.error();
  // Both instances share this database. The exact counts below, one listed lobby and then a limit
  // of two, need it to start without lobbies.
  const std::string db = pg.newDatabase();
  ASSERT_FALSE(db.empty());
  moto::testing::Relay relay;
  ASSERT_TRUE(relay.start()) << relay.error;

  fs::path dir = fs::temp_directory_path() / ("moto-instances-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The deployment's two secret files, copied to every instance (here: shared).
  {
    // Each temporary stream closes at the end of its statement, so the file is complete before its
    // permissions change and the instances read it.
    std::ofstream(dir / "secret") << moto::services::randomHex(32) << "\n";
    std::ofstream(dir / "turn-secret") << relay.secret << "\n";
    fs::permissions(dir / "secret", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir / "turn-secret", fs::perms::owner_read | fs::perms::owner_write);
  }
  // Keeps what follows the first space: "x AB:CD" becomes "AB:CD". Without a space, npos + 1 wraps
  // to 0 and the whole string is kept.
  const std::string fingerprint = relay.fingerprint.substr(relay.fingerprint.find(' ') + 1);
  const std::vector<std::string> options = {
      "--db", db, "--secret-file", (dir / "secret").string(), "--turn-secret-file", (dir / "turn-secret").string(),
      "--relay", "127.0.0.1:" + std::to_string(relay.coturn.dtlsPort()) + "@" + fingerprint, "--max-lobbies", "2",
      "--rate", "2"};
  {
    // The enclosing block ends both processes before the directory is removed.
    Instance a(dir, "a", options), b(dir, "b", options);
    ASSERT_FALSE(a.url.empty()) << slurp(a.out);
    ASSERT_FALSE(b.url.empty()) << slurp(b.out);

    // A lobby made through one is listed, joined and kept alive through the
    // other, with access tokens each made by the other instance.
    const std::string host = a.signIn(), guest = b.signIn();
    ASSERT_FALSE(host.empty());
    ASSERT_FALSE(guest.empty());
    auto made = a.call("POST", "/v1/lobbies", {{"name", "Sala"}, {"maxPlayers", 4}}, host);
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const std::string id = made.body["id"];
    auto listed = b.call("POST", "/v1/lobbies/query", json::object(), guest);
    ASSERT_EQ(listed.status, 200) << listed.body.dump();
    ASSERT_EQ(listed.body["results"].size(), 1u);
    EXPECT_EQ(listed.body["results"][0]["id"], id);
    EXPECT_EQ(b.call("POST", "/v1/lobbies/" + id + "/join", json::object(), guest).status, 200);
    EXPECT_EQ(b.call("POST", "/v1/lobbies/" + id + "/heartbeat", json::object(), host).status, 204);
    EXPECT_EQ(a.call("GET", "/v1/lobbies/" + id, json(), guest).body["players"].size(), 2u);

    // The lobby limit is the store's: the third lobby is refused whichever
    // instance it goes through. A continuation token made by one pages on the other.
    ASSERT_EQ(b.call("POST", "/v1/lobbies", {{"name", "Dois"}, {"maxPlayers", 4}}, host).status, 201);
    // One lobby was made through each instance, so a limit counted per instance would still let
    // this one in.
    auto third = a.call("POST", "/v1/lobbies", {{"name", "Tres"}, {"maxPlayers", 4}}, host);
    EXPECT_EQ(third.status, 409);
    EXPECT_EQ(third.body["error"]["code"], "lobby_limit");
    auto page = a.call("POST", "/v1/lobbies/query", {{"count", 1}}, guest);
    ASSERT_EQ(page.status, 200) << page.body.dump();
    ASSERT_TRUE(page.body["continuationToken"].is_string()) << page.body.dump();
    auto next = b.call("POST", "/v1/lobbies/query", {{"count", 1}, {"continuationToken", page.body["continuationToken"]}},
                       guest);
    ASSERT_EQ(next.status, 200) << next.body.dump();
    ASSERT_EQ(next.body["results"].size(), 1u);
    // A different id shows that the second instance continued the listing rather than starting it
    // over.
    EXPECT_NE(next.body["results"][0]["id"], page.body["results"][0]["id"]);

    // Relay credentials from either instance work with the one coturn: the
    // host relays with A's, the guest reaches it with B's.
    auto alloc = a.call("POST", "/v1/allocations", {{"maxConnections", 2}}, host);
    ASSERT_EQ(alloc.status, 201) << alloc.body.dump();
    std::string relayedHost, failure;
    uint16_t relayedPort = 0;
    moto::net::RelaySettings hs = relaySettings(alloc.body["relay"], alloc.body["credentials"]);
    hs.onRelayReady = [&](const std::string& h, uint16_t p) {
      relayedHost = h;
      relayedPort = p;
    };
    hs.onRelayFailed = [&](const std::string& m) { failure = m; };
    auto hostEnd = moto::net::makeRelayTransport(hs);
    std::string error;
    ASSERT_TRUE(hostEnd->listen("", 0, 4, error)) << error;
    // Drives both ends from this one thread until done() holds or 8 seconds pass. Events are
    // drained even when the matching vector is null, and client may be null while only the host
    // exists.
    auto pump = [&](auto done, std::vector<moto::net::TransportEvent>* he, std::vector<moto::net::TransportEvent>* ce,
                    moto::net::Transport* client) {
      for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8); std::chrono::steady_clock::now() < end;) {
        moto::net::TransportEvent e;
        while (hostEnd->poll(e))
          if (he) he->push_back(e);
        if (client)
          while (client->poll(e))
            if (ce) ce->push_back(e);
        hostEnd->flush();
        if (client) client->flush();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return false;
    };
    // A failure also ends the wait, so refused credentials show up at once in the next check.
    ASSERT_TRUE(pump([&] { return relayedPort != 0 || !failure.empty(); }, nullptr, nullptr, nullptr));
    ASSERT_EQ(failure, "") << "the relay refused A's credentials";
    const std::string allocation = alloc.body["allocationId"];
    // The host's relayed address has to be stored before the guest joins, because the join reply
    // hands it on as hostRelayed.
    ASSERT_EQ(a.call("PUT", "/v1/allocations/" + allocation + "/relayed", {{"host", relayedHost}, {"port", relayedPort}},
                     host)
                  .status,
              204);
    auto joined = b.call("POST", "/v1/allocations/join", {{"joinCode", alloc.body["joinCode"]}}, guest);
    ASSERT_EQ(joined.status, 200) << joined.body.dump();
    moto::net::RelaySettings cs = relaySettings(joined.body["relay"], joined.body["credentials"]);
    cs.peerHost = joined.body["hostRelayed"]["host"];
    cs.peerPort = uint16_t(joined.body["hostRelayed"]["port"].get<int>());
    cs.onRelayFailed = [&](const std::string& m) { failure = m; };
    auto clientEnd = moto::net::makeRelayTransport(cs);
    ASSERT_TRUE(clientEnd->connect("ignored", 1, error)) << error;
    std::vector<moto::net::TransportEvent> he, ce;
    auto connected = [](const std::vector<moto::net::TransportEvent>& v) {
      return std::any_of(v.begin(), v.end(), [](auto& e) { return e.type == moto::net::TransportEvent::Type::Connected; });
    };
    EXPECT_TRUE(pump([&] { return connected(he) && connected(ce); }, &he, &ce, clientEnd.get()))
        << "the guest did not reach the host through the relay with B's credentials: " << failure;

    // Each instance keeps its own rate limit (2 a second, bursts of 6): a
    // player held back by one is still served by the other.
    int refusedByA = 0;
    // Sent at once, at most six of the ten fit the burst and at least four are refused. Slower
    // calls regain two a second, so only one refusal is required.
    for (int i = 0; i < 10; ++i)
      if (a.call("GET", "/v1/players/me/lobbies", json(), guest).status == 429) ++refusedByA;
    EXPECT_GT(refusedByA, 0);
    EXPECT_EQ(b.call("GET", "/v1/players/me/lobbies", json(), guest).status, 200);
  }
  // A failed ASSERT returns before this point, which leaves the instances' logs on disk.
  fs::remove_all(dir);
}

}  // namespace
