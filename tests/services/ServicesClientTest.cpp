// The game's client library against a real server: calls run off the main
// thread and resume the awaiting routine on it; failures say which service
// failed and why; calls time out.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <thread>

#include "engine/scene/World.h"
#include "services/client/ServicesClient.h"
#include "tests/services/ServicesFixture.h"

using namespace moto;
using namespace moto::services;
using namespace moto::testing;

namespace {

// The client calls back through `world`, so a result reaches a routine only while a test steps
// frames with `runUntil`. Clients are locals of each test and so are gone before `world` and the
// fixture's server are destroyed.
class Client : public ServicesFixture {
 protected:
  World world;
  // An empty `url` means the fixture's own server, so a client with no address at all can't be had
  // from here; the last test builds its `ServicesClient` directly for that. The callback captures
  // `this`, so a client must not outlive the fixture.
  std::unique_ptr<ServicesClient> client(const std::string& url = "", int timeoutMs = 5000) {
    ServicesClientOptions o;
    o.timeoutMs = timeoutMs;
    return std::make_unique<ServicesClient>(url.empty() ? server->url() : url,
                                            [this](std::function<void()> fn) { world.post(std::move(fn)); }, o);
  }
  // Steps frames until `done` or 10 s have passed.
  void runUntil(const bool& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // `done` refers to the caller's flag, which the routine sets while a frame runs, so each pass
    // sees the new value. The deadline turns a routine that never resumes into a failed check
    // instead of a hang.
    while (!done && std::chrono::steady_clock::now() < end) {
      world.frame(1.0f / 60);
      // Each pass advances the world by 1/60 s but takes about a millisecond of real time, which
      // leaves the client's own threads room to work.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A failure escaping a routine ends it with an error line.
    for (auto& e : world.log().errors()) ADD_FAILURE() << e;
  }
};

// Host and guest are separate clients and so separate players, which lets the guest's query show
// what a non-member may see of the host's lobby.
TEST_P(Client, ARoutineSignsInHostsAndListsResumingOnTheMainThread) {
  auto host = client(), guest = client();
  bool done = false;
  std::vector<std::thread::id> resumedOn;
  std::string lobbyId;
  QueryResponse seen;
  // A coroutine lambda reaches its captures through the closure object, so the closure must live
  // as long as the routine runs. Keeping it in a named local does that; calling a temporary lambda
  // would leave the captures dangling after the first suspension.
  auto routine = [&]() -> Routine {
    co_await host->signInAnonymously();
    resumedOn.push_back(std::this_thread::get_id());
    CreateLobbyOptions o;
    // One key of each visibility: the guest's query, made before joining, must return VERSION
    // without START_KEY, and the lobby it gets by joining must hold START_KEY.
    o.data = {{"START_KEY", {"JOIN42", DataVisibility::Member}}, {"VERSION", {"0.1.0", DataVisibility::Public}}};
    const std::string name = "Sala";
    Lobby l = co_await host->createLobby(name, 5, o);
    lobbyId = l.id;
    resumedOn.push_back(std::this_thread::get_id());
    co_await guest->signInAnonymously();
    QueryLobbiesOptions q;
    q.filters = {{QueryFilter::Field::AvailableSlots, "0", QueryFilter::Op::GT}};
    q.order = {{true}};
    seen = co_await guest->queryLobbies(q);
    Lobby joined = co_await guest->joinLobbyById(l.id);
    EXPECT_EQ(joined.data["START_KEY"].value, "JOIN42");
    EXPECT_EQ((co_await guest->getJoinedLobbies()).size(), 1u);
    const std::string guestId = guest->playerId();
    co_await guest->removePlayer(l.id, guestId);
    co_await host->sendHeartbeatPing(l.id);
    co_await host->deleteLobby(l.id);
    resumedOn.push_back(std::this_thread::get_id());
    done = true;
  };
  world.routines().start(routine(), nullptr, "test");
  runUntil(done);
  // Stops here if the routine did not finish, since `seen` and `resumedOn` would then be empty or
  // partial.
  ASSERT_TRUE(done);
  for (auto id : resumedOn) EXPECT_EQ(id, std::this_thread::get_id());
  // Must be fatal: the checks below index `results[0]`.
  ASSERT_EQ(seen.results.size(), 1u);
  EXPECT_EQ(seen.results[0].id, lobbyId);
  EXPECT_EQ(seen.results[0].data.count("START_KEY"), 0u);
  EXPECT_EQ(seen.results[0].data["VERSION"].value, "0.1.0");
  EXPECT_TRUE(seen.continuationToken.empty());

  // The session token signs the same player in on the next start.
  auto again = client();
  // The token has to be set before the sign-in, which is what should pick it up; a matching player
  // id then shows that no new player was made.
  again->setSessionToken(host->sessionToken());
  auto signIn = again->signInAnonymously();
  bool finished = false;
  auto wait = [&]() -> Routine {
    co_await signIn;
    finished = true;
  };
  world.routines().start(wait(), nullptr, "test");
  runUntil(finished);
  EXPECT_EQ(again->playerId(), host->playerId());
}

TEST_P(Client, FailuresNameTheServiceAndTheReason) {
  auto c = client();
  std::string lobbyKind, lobbyCode, relayCode;
  // `relayCaught` records that the exception had the relay type. Any other type would escape the
  // routine, leave `done` false and be reported by `runUntil`.
  bool relayCaught = false, done = false;
  const std::string lobbyId = "00ff", joinCode = "AAAAAA";
  auto routine = [&]() -> Routine {
    try {
      // No lobby with this id was created either, so the expected `not_signed_in` also shows which
      // failure wins.
      co_await c->joinLobbyById(lobbyId);  // not signed in yet
    } catch (const LobbyServiceError& e) {
      lobbyCode = e.errorCode();
      lobbyKind = e.kind();
    }
    co_await c->signInAnonymously();
    try {
      co_await c->joinAllocation(joinCode);
    } catch (const RelayServiceError& e) {
      relayCaught = true;
      relayCode = e.errorCode();
    }
    done = true;
  };
  world.routines().start(routine(), nullptr, "test");
  runUntil(done);
  EXPECT_EQ(lobbyKind, "lobby");
  EXPECT_EQ(lobbyCode, "not_signed_in");
  EXPECT_TRUE(relayCaught);
  EXPECT_EQ(relayCode, "join_code_not_found");
}

// The calls that take several exchanges: an access token that ran out is
// renewed from the session and the call made again; a join made before the
// host has told its relayed address waits for it.
TEST_P(Client, AnExpiredTokenIsRenewedAndAJoinWaitsForTheHostsRelay) {
  auto host = client(), guest = client();
  bool done = false;
  std::string joinedAllocation, hostAllocation;
  int relayedPort = 0;
  auto routine = [&]() -> Routine {
    co_await host->signInAnonymously();
    co_await guest->signInAnonymously();
    advance(3600 * 1000);  // past every access token's life, within the session's
    Allocation a = co_await host->createAllocation(4);
    hostAllocation = a.allocationId;
    const std::string name = "Sala";
    CreateLobbyOptions o;
    Lobby l = co_await host->createLobby(name, 4, o);
    co_await guest->joinLobbyById(l.id);
    auto join = guest->joinAllocation(a.joinCode);
    WaitForSecondsRealtime meanwhile{0.3f};
    co_await meanwhile;
    EXPECT_FALSE(join.done());
    const std::string relayedHost = "127.0.0.1";
    co_await host->reportRelayedAddress(a.allocationId, relayedHost, 40000);
    JoinAllocation j = co_await join;
    joinedAllocation = j.allocationId;
    relayedPort = j.hostRelayedPort;
    done = true;
  };
  world.routines().start(routine(), nullptr, "test");
  runUntil(done);
  ASSERT_TRUE(done);
  EXPECT_EQ(joinedAllocation, hostAllocation);
  EXPECT_EQ(relayedPort, 40000);
}

// A TCP port that accepts connections and never answers.
struct SilentServer {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  std::string url;
  SilentServer() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  ~SilentServer() { ::close(fd); }
};

TEST_P(Client, UnconfiguredUnreachableAndSilentServicesFail) {
  SilentServer silent;
  const std::string& silentUrl = silent.url;
  std::string closedUrl = "http://127.0.0.1:" + std::to_string(freeLoopbackPort(false));

  struct Case {
    std::string url, code;
  } cases[] = {{"", "not_configured"},          {closedUrl, "unreachable"}, {silentUrl, "timeout"},
               // httplib throws on these on the worker, which used to end the game.
               {"ws://127.0.0.1:7350", "bad_url"}, {"ftp://127.0.0.1", "bad_url"}};
  for (auto& c : cases) {
    ServicesClientOptions o;
    o.timeoutMs = 300;
    ServicesClient svc(c.url, [this](std::function<void()> fn) { world.post(std::move(fn)); }, o);
    auto call = svc.createAllocation(5);
    bool done = false;
    std::string code;
    auto routine = [&]() -> Routine {
      try {
        co_await svc.signInAnonymously();
        co_await call;
      } catch (const ServiceError& e) {
        code = e.errorCode();
      }
      done = true;
    };
    world.routines().start(routine(), nullptr, "test");
    runUntil(done);
    EXPECT_TRUE(done) << c.url;
    EXPECT_EQ(code, c.code) << c.url;
    // Hosting tells a relay failure from the others, even when nothing is configured.
    if (c.url.empty()) {
      EXPECT_THROW(call.get(), RelayServiceError);
    }
  }
}

TEST_P(Client, ClosingTheClientCancelsTheCallInFlightAndEveryQueuedOneAtOnce) {
  SilentServer silent;
  ServicesClientOptions o;
  o.timeoutMs = 10000;
  o.workers = 1;
  auto svc = std::make_unique<ServicesClient>(silent.url, [this](std::function<void()> fn) { world.post(std::move(fn)); }, o);
  std::vector<Async<void>> calls;
  for (int i = 0; i < 3; ++i) calls.push_back(svc->signInAnonymously());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first is waiting on the server
  const auto t0 = std::chrono::steady_clock::now();
  svc.reset();
  const double closeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Quitting must not wait out the 10 s time-out (the bound leaves room for a loaded machine).
  EXPECT_LT(closeSeconds, 0.5);
  for (int i = 0; i < 3; ++i) world.frame(1.0f / 60);
  for (auto& c : calls) {
    ASSERT_TRUE(c.done()) << "a dropped call would leave its awaiter waiting forever";
    std::string code;
    try {
      c.get();
    } catch (const ServiceError& e) {
      code = e.errorCode();
    }
    EXPECT_EQ(code, "cancelled");
  }
}

TEST(ServicesUrl, OnlyHttpAddressesWithoutPathsAreTaken) {
  for (const char* good : {"http://127.0.0.1:7350", "https://services.example.org", "http://[::1]:80/", "http://a-b.c"})
    EXPECT_EQ(ServicesClient::urlProblem(good), "") << good;
  for (const char* bad : {"ws://127.0.0.1:7350", "ftp://h", "127.0.0.1:7350", "http://", "http://h:0", "http://h:99999",
                          "http://h/v1", "http://user@h", "http://h:80x", "HTTP://h", "http://h?q"})
    EXPECT_NE(ServicesClient::urlProblem(bad), "") << bad;
}

// This suite runs on SQLite alone, so the fixture's Postgres branch is not taken here.
INSTANTIATE_TEST_SUITE_P(Stores, Client, ::testing::Values(StoreKind::Sqlite), storeName);

}  // namespace
