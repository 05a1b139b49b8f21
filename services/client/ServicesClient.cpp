/*
 * Carries sign-in, lobby and relay calls to the online services on background threads. A public
 * method builds its request and queues a job through Impl::run; a worker sends it with its own
 * HTTP client, reads the reply and hands the outcome to `post`, which settles the returned Async.
 * The tokens are shared by the workers under authMutex, and lobby and relay calls need a completed
 * sign-in. Failures travel as exceptions inside a job and reach the caller as a rejection.
 * Destroying the client cancels queued calls, breaks off those in flight and joins the workers.
 */
#include "services/client/ServicesClient.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

namespace moto::services {

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// Turns `kind` into the exception type: "relay" and "lobby" have their own, any other word becomes
// AuthError. Status 0 marks a failure found on this side rather than an HTTP status.
// joinAllocation catches by type, so relay calls must pass "relay".
[[noreturn]] void raise(const std::string& kind, int status, const std::string& code, const std::string& message) {
  if (kind == "relay") throw RelayServiceError(kind, status, code, message);
  if (kind == "lobby") throw LobbyServiceError(kind, status, code, message);
  throw AuthError(kind, status, code, message);
}

const char* opName(QueryFilter::Op op) {
  switch (op) {
    case QueryFilter::Op::EQ: return "EQ";
    case QueryFilter::Op::NE: return "NE";
    case QueryFilter::Op::LT: return "LT";
    case QueryFilter::Op::LE: return "LE";
    case QueryFilter::Op::GT: return "GT";
    case QueryFilter::Op::GE: return "GE";
  }
  // Reached only by a value outside the enum; the switch returns for each named operator.
  return "GT";
}

json dataJson(const DataObject& d) {
  return {{"value", d.value}, {"visibility", d.visibility == DataVisibility::Member ? "member" : "public"}};
}

// Reads a reply field; a reply of the wrong shape is the services' fault, reported as such.
template <class T>
T field(const json& j, const char* key, const std::string& kind) {
  // find() on something that is not an object gives end(), so an array, or the null left by an
  // empty reply, is also reported as a missing field.
  auto it = j.find(key);
  if (it == j.end()) raise(kind, 0, "bad_reply", std::string("the services' reply lacks '") + key + "'");
  try {
    return it->get<T>();
  } catch (const json::exception&) {
    raise(kind, 0, "bad_reply", std::string("the services' reply has a wrong '") + key + "'");
  }
}

// Any missing or mistyped required field rejects the whole lobby, so callers never see one half
// filled.
Lobby lobbyFrom(const json& j) {
  Lobby l;
  l.id = field<std::string>(j, "id", "lobby");
  l.name = field<std::string>(j, "name", "lobby");
  l.hostId = field<std::string>(j, "hostId", "lobby");
  l.maxPlayers = field<int>(j, "maxPlayers", "lobby");
  l.availableSlots = field<int>(j, "availableSlots", "lobby");
  l.isPrivate = field<bool>(j, "isPrivate", "lobby");
  l.created = field<int64_t>(j, "created", "lobby");
  for (auto& p : field<json>(j, "players", "lobby")) l.players.push_back({field<std::string>(p, "id", "lobby")});
  // items() only refers to the object it is called on, so the data needs a name that outlives the
  // loop.
  json data = field<json>(j, "data", "lobby");
  // field() runs first and reports an entry that is not an object before value() is called on it.
  // A visibility that is absent or not "member" counts as public.
  for (auto& [k, v] : data.items())
    l.data[k] = {field<std::string>(v, "value", "lobby"),
                 v.value("visibility", "public") == "member" ? DataVisibility::Member : DataVisibility::Public};
  return l;
}

// Shared by createAllocation and joinAllocation, whose replies carry the same "relay" and
// "credentials" objects. Only the fingerprint may be missing; it is then empty.
void relayFrom(const json& j, RelayNodeInfo& node, RelayCredentials& cred) {
  json r = field<json>(j, "relay", "relay");
  node.host = field<std::string>(r, "host", "relay");
  node.port = field<int>(r, "port", "relay");
  node.fingerprint = r.value("fingerprint", "");
  json c = field<json>(j, "credentials", "relay");
  cred.username = field<std::string>(c, "username", "relay");
  cred.password = field<std::string>(c, "password", "relay");
  cred.expires = field<int64_t>(c, "expires", "relay");
}

// No "webSocketRelay" object means an empty result, which joinAllocation takes as "no such route".
// An object without a url is a bad reply.
std::string webSocketUrlOf(const json& j) {
  auto it = j.find("webSocketRelay");
  if (it == j.end() || !it->is_object()) return {};
  return field<std::string>(*it, "url", "relay");
}

}  // namespace

// Held by shared_ptr so that jobs can keep weak references to it. baseUrl, urlProblem, post and
// options are set before the workers start and are read without a lock.
struct ServicesClient::Impl : std::enable_shared_from_this<ServicesClient::Impl> {
  std::string baseUrl;
  std::string urlProblem;  // set: every call fails with "bad_url" (no worker runs)
  Post post;
  ServicesClientOptions options;

  // Sign-in state: written by workers, read by the main thread.
  mutable std::mutex authMutex;
  // The session token buys new access tokens; the access token is what goes into the Authorization
  // header and runs out at accessExpires.
  std::string playerId, sessionToken, accessToken;
  Clock::time_point accessExpires{};

  // A queued call: its work, and how it fails when the client closes first.
  struct Job {
    std::function<void(httplib::Client&)> run;
    std::function<void()> cancel;
  };
  std::mutex queueMutex;
  std::condition_variable queueCv;
  std::deque<Job> queue;
  // Guarded by queueMutex because the condition variable waits on it. `cancelled` is set along
  // with it but is atomic, so exchange can test it without that mutex.
  bool stopping = false;
  // Set once the client closes: calls in flight give up at their next step.
  std::atomic<bool> cancelled{false};
  // Raised when a call is queued and lowered once, either when its job ends or when it is
  // cancelled while still queued.
  std::atomic<int> pending{0};  // calls queued or under way
  std::vector<httplib::Client*> connections;  // the workers', under queueMutex
  std::vector<std::thread> workers;

  void startWorkers() {
    // At least one worker runs, even for a setting of 0 or less; otherwise queued calls would
    // never be answered.
    for (int i = 0; i < std::max(1, options.workers); ++i)
      workers.emplace_back([this] {
        // Nothing may leave a worker: an exception here would end the game.
        try {
          work();
        } catch (...) {
        }
      });
  }

  void work() {
    httplib::Client http(baseUrl);
    auto t = std::chrono::milliseconds(options.timeoutMs);
    // The time-out is split into whole seconds and leftover microseconds: 2500 ms gives 2 s and
    // 500 * 1000 = 500000 us.
    http.set_connection_timeout(std::chrono::duration_cast<std::chrono::seconds>(t).count(),
                                (options.timeoutMs % 1000) * 1000);
    http.set_read_timeout(options.timeoutMs / 1000, (options.timeoutMs % 1000) * 1000);
    http.set_write_timeout(options.timeoutMs / 1000, (options.timeoutMs % 1000) * 1000);
    // The server gives each open connection a thread of its own: a game that
    // calls every few seconds must not hold one while it idles.
    http.set_keep_alive(false);
    http.set_tcp_nodelay(true);
    if (!options.caFile.empty()) http.set_ca_cert_path(options.caFile.c_str());
    {
      // Registered so that stop() can shut this connection from another thread.
      std::lock_guard lock(queueMutex);
      connections.push_back(&http);
    }
    // Declared after http and so destroyed before it: the pointer leaves the list while the client
    // still exists, and stop() cannot touch a dead one.
    struct Leave {
      Impl& impl;
      httplib::Client* http;
      ~Leave() {
        std::lock_guard lock(impl.queueMutex);
        std::erase(impl.connections, http);
      }
    } leave{*this, &http};
    for (;;) {
      Job job;
      {
        std::unique_lock lock(queueMutex);
        // The condition is tested under the lock, so a job queued before the wait begins is not
        // missed and a spurious wake-up does no harm.
        queueCv.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      // The queue lock is released by now, so a slow request does not keep other workers or
      // callers from the queue.
      try {
        job.run(http);
      } catch (...) {
        // A job reports its own failures; one that cannot (no memory to post
        // its completion) must not take the worker down with it.
      }
    }
  }

  // Closing: queued calls fail at once with "cancelled", requests in flight
  // have their connections shut so they end now rather than at their time-out.
  void stop() {
    // Jobs are swapped out under the lock, so none is both run and cancelled. `cancelled` is set
    // before the connections are shut, which lets the requests that break off report "cancelled"
    // instead of a network error. The joins come last and must finish before Impl goes away,
    // because the worker threads hold a plain pointer to it.
    std::deque<Job> dropped;
    {
      std::lock_guard lock(queueMutex);
      stopping = true;
      cancelled = true;
      dropped.swap(queue);
      for (httplib::Client* c : connections) c->stop();
    }
    queueCv.notify_all();
    for (Job& j : dropped) j.cancel();
    for (auto& w : workers)
      if (w.joinable()) w.join();
  }

  [[noreturn]] static void raiseCancelled(const std::string& kind) {
    raise(kind, 0, "cancelled", "the call was cancelled: the online services client closed");
  }

  struct Reply {
    int status = 0;
    json body;
  };

  // One HTTP exchange; failures become errors of `kind`.
  Reply exchange(httplib::Client& http, const std::string& kind, const std::string& method, const std::string& path,
                 const json* body, bool auth) {
    // Returns any HTTP status to the caller and throws only when there is no sign-in, no reply or
    // no valid JSON. The auth lock covers just the copy of the token, not the network call. A
    // method other than GET, DELETE, PUT or PATCH is sent as POST.
    httplib::Headers headers;
    if (auth) {
      std::lock_guard lock(authMutex);
      if (accessToken.empty()) raise(kind, 401, "not_signed_in", "the player is not signed in");
      headers.emplace("Authorization", "Bearer " + accessToken);
    }
    if (cancelled) raiseCancelled(kind);
    std::string text = body ? body->dump() : std::string();
    httplib::Result r = method == "GET"      ? http.Get(path, headers)
                        : method == "DELETE" ? http.Delete(path, headers, text, "application/json")
                        : method == "PUT"    ? http.Put(path, headers, text, "application/json")
                        : method == "PATCH"  ? http.Patch(path, headers, text, "application/json")
                                             : http.Post(path, headers, text, "application/json");
    if (!r) {
      // Checked again because stop() shutting the connection looks like an ordinary network
      // failure here.
      if (cancelled) raiseCancelled(kind);
      auto e = r.error();
      // Failed reads and writes are reported as time-outs along with slow connects; the rest
      // becomes "unreachable". The limit is cut to four characters: 2500 ms prints as "2.50".
      if (e == httplib::Error::Read || e == httplib::Error::Write || e == httplib::Error::ConnectionTimeout)
        raise(kind, 0, "timeout",
              "the online services did not answer within " + std::to_string(options.timeoutMs / 1000.0).substr(0, 4) +
                  " s (" + httplib::to_string(e) + ")");
      raise(kind, 0, "unreachable", "cannot reach the online services at " + baseUrl + " (" + httplib::to_string(e) + ")");
    }
    Reply reply;
    reply.status = r->status;
    // An empty body leaves reply.body null, which suits calls whose result is ignored. The false
    // argument makes parse return a discarded value instead of throwing.
    if (!r->body.empty()) {
      reply.body = json::parse(r->body, nullptr, false);
      if (reply.body.is_discarded()) raise(kind, r->status, "bad_reply", "the online services sent a reply that is not JSON");
    }
    return reply;
  }

  // Does not return: it throws with the code and message of the reply's "error" object, or with
  // general ones where those are missing.
  void failFrom(const std::string& kind, const Reply& r) {
    std::string code = "error", message = "the online services refused the request (HTTP " + std::to_string(r.status) + ")";
    if (r.body.is_object() && r.body.contains("error") && r.body["error"].is_object()) {
      code = r.body["error"].value("code", code);
      message = r.body["error"].value("message", message);
    }
    raise(kind, r.status, code, message);
  }

  // `fresh` is true after a sign-in, whose reply must bring a session token; a refresh keeps the
  // one already held. The expiry uses the steady clock, so changing the system time does not shift
  // it.
  void applySignIn(const json& j, bool fresh) {
    std::lock_guard lock(authMutex);
    playerId = field<std::string>(j, "playerId", "auth");
    if (fresh) sessionToken = field<std::string>(j, "sessionToken", "auth");
    accessToken = field<std::string>(j, "accessToken", "auth");
    accessExpires = Clock::now() + std::chrono::seconds(field<int>(j, "expiresIn", "auth"));
  }

  // A fresh access token from the session token, before it runs out.
  void refreshIfDue(httplib::Client& http, bool force) {
    // Without both tokens it returns quietly and leaves it to exchange to report "not_signed_in".
    // Otherwise a token is renewed within 60 s of its end: one valid for 3600 s is renewed from
    // second 3540 on. `force` skips that test. The session token is copied so the lock is not held
    // during the request.
    std::string session;
    {
      std::lock_guard lock(authMutex);
      if (sessionToken.empty() || accessToken.empty()) return;
      if (!force && Clock::now() + std::chrono::seconds(60) < accessExpires) return;
      session = sessionToken;
    }
    json body = {{"sessionToken", session}};
    Reply r = exchange(http, "auth", "POST", "/v1/auth/refresh", &body, false);
    if (r.status != 200) failFrom("auth", r);
    applySignIn(r.body, false);
  }

  // An authenticated call with one retry after an expired token.
  Reply authed(httplib::Client& http, const std::string& kind, const std::string& method, const std::string& path,
               const json* body) {
    // Every lobby and relay call goes through here. The early refresh avoids most expiries; the
    // retry covers a token the services reject anyway. It happens once, so a second 401 ends in
    // failFrom. `body` is sent twice then and must stay valid until this returns.
    refreshIfDue(http, false);
    Reply r = exchange(http, kind, method, path, body, true);
    if (r.status == 401 && r.body.is_object() && r.body["error"].value("code", "") == "token_expired") {
      refreshIfDue(http, true);
      r = exchange(http, kind, method, path, body, true);
    }
    if (r.status < 200 || r.status >= 300) failFrom(kind, r);
    return r;
  }

  // Queues `work` for a worker and returns at once. Its value, or whatever it throws, is wrapped
  // in a closure and given to `post`, so the Async is settled wherever `post` runs it and not by
  // the worker itself.
  template <class T, class Work>
  Async<T> run(const std::string& kind, Work work) {
    Async<T> result;
    if (baseUrl.empty() || !urlProblem.empty()) {
      // Thrown and caught on the spot to get an exception_ptr of the type that fits `kind`. No
      // workers run in this state, so a queued job would wait forever.
      try {
        if (!urlProblem.empty()) raise(kind, 0, "bad_url", urlProblem);
        raise(kind, 0, "not_configured", "online play is not configured: start the game with --services URL");
      } catch (...) {
        result.reject(std::current_exception());
      }
      return result;
    }
    // Weak, because the queue belongs to Impl: a shared pointer inside a queued job would keep
    // Impl alive through itself.
    std::weak_ptr<Impl> weak = weak_from_this();
    auto cancel = [weak, result, kind]() mutable {
      auto self = weak.lock();
      if (!self) return;
      std::exception_ptr e;
      try {
        raiseCancelled(kind);
      } catch (...) {
        e = std::current_exception();
      }
      self->post([result, e]() mutable { result.reject(e); });
    };
    auto job = [weak, result, work, kind](httplib::Client& http) mutable {
      auto self = weak.lock();
      if (!self) return;
      // Lowers the count on every way out of the job. It runs after the post below, so
      // pendingCalls() does not drop before the outcome has been handed over.
      struct Done {
        std::atomic<int>& pending;
        ~Done() { --pending; }
      } counted{self->pending};
      std::function<void()> complete;
      try {
        if constexpr (std::is_void_v<T>) {
          work(*self, http);
          complete = [result]() mutable { result.resolve(); };
        } else {
          // std::function needs a copyable closure; the shared_ptr lets the closure be copied
          // without copying the value, which is moved out at the end.
          auto value = std::make_shared<T>(work(*self, http));
          complete = [result, value]() mutable { result.resolve(std::move(*value)); };
        }
      } catch (...) {
        auto e = std::current_exception();
        complete = [result, e]() mutable { result.reject(e); };
      }
      self->post(std::move(complete));
    };
    {
      // Testing `stopping` and queueing under one lock means that a call is either seen by stop()
      // or refused here, never left in a queue nobody serves.
      std::lock_guard lock(queueMutex);
      if (stopping) {
        cancel();
        return result;
      }
      // Counted before a worker can see the job, so the count cannot fall below zero. A cancelled
      // job never runs and has to take itself off the count.
      ++pending;
      queue.push_back({std::move(job), [this, cancel]() mutable {
                         --pending;
                         cancel();
                       }});
    }
    queueCv.notify_one();
    return result;
  }
};

ServicesClient::ServicesClient(std::string baseUrl, Post post, ServicesClientOptions options)
    : impl_(std::make_shared<Impl>()) {
  while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
  impl_->baseUrl = std::move(baseUrl);
  impl_->post = std::move(post);
  impl_->options = options;
  if (!impl_->baseUrl.empty()) impl_->urlProblem = urlProblem(impl_->baseUrl);
  if (!impl_->baseUrl.empty() && impl_->urlProblem.empty()) impl_->startWorkers();
}

// Returns an empty string for a usable address, otherwise a message to show. The address is quoted
// in it cut to 80 bytes, with control and non-ASCII bytes as '?'.
std::string ServicesClient::urlProblem(const std::string& url) {
  // httplib takes anything for a host and throws on other schemes; this is what it serves well.
  static const std::regex form(R"(^(https?)://([A-Za-z0-9.-]{1,253}|\[[0-9A-Fa-f:.]{2,45}\])(:([0-9]{1,5}))?/?$)");
  std::smatch m;
  auto shown = url.size() > 80 ? url.substr(0, 80) + "..." : url;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  // Tested apart from the pattern so that a wrong scheme gets its own message.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
    return "the services' address must start with http:// or https://, not '" + shown + "'";
  if (!std::regex_match(url, m, form))
    return "the services' address is http(s)://HOST or http(s)://HOST:PORT, not '" + shown + "'";
  if (m[4].matched) {
    // The pattern allows at most five digits, so stol cannot overflow. It still lets 0 and 99999
    // through, which the range test refuses.
    long port = std::stol(m[4].str());
    if (port < 1 || port > 65535) return "the port in the services' address must be 1 to 65535, not '" + shown + "'";
  }
  return "";
}

// impl_ is still held while stop() runs, so the weak references in queued jobs resolve and their
// cancellations get posted.
ServicesClient::~ServicesClient() { impl_->stop(); }

// True for an unusable address as well; calls then fail with "bad_url" rather than
// "not_configured".
bool ServicesClient::configured() const { return !impl_->baseUrl.empty(); }
int ServicesClient::pendingCalls() const { return impl_->pending.load(); }
const std::string& ServicesClient::baseUrl() const { return impl_->baseUrl; }

// Tells whether an access token is held, not whether it is still valid. Setting a session token
// alone does not sign in.
bool ServicesClient::isSignedIn() const {
  std::lock_guard lock(impl_->authMutex);
  return !impl_->accessToken.empty();
}
// This and the two token getters return copies, since a worker may replace the strings at any
// time.
std::string ServicesClient::playerId() const {
  std::lock_guard lock(impl_->authMutex);
  return impl_->playerId;
}
std::string ServicesClient::accessToken() const {
  std::lock_guard lock(impl_->authMutex);
  return impl_->accessToken;
}
std::string ServicesClient::sessionToken() const {
  std::lock_guard lock(impl_->authMutex);
  return impl_->sessionToken;
}
// Takes effect at the next signInAnonymously, which sends the token to resume that player, or at
// the next refresh if already signed in.
void ServicesClient::setSessionToken(const std::string& token) {
  std::lock_guard lock(impl_->authMutex);
  impl_->sessionToken = token;
}

Async<void> ServicesClient::signInAnonymously() {
  return impl_->run<void>("auth", [](Impl& s, httplib::Client& http) {
    std::string session;
    {
      std::lock_guard lock(s.authMutex);
      session = s.sessionToken;
    }
    json body = json::object();
    // With no session token the object stays empty, which asks for a new player.
    if (!session.empty()) body["sessionToken"] = session;
    auto r = s.exchange(http, "auth", "POST", "/v1/auth/anonymous", &body, false);
    if (r.status == 401 && !session.empty()) {
      // A session the services no longer know (a reset store): sign in as a new player.
      body = json::object();
      r = s.exchange(http, "auth", "POST", "/v1/auth/anonymous", &body, false);
    }
    if (r.status != 200) s.failFrom("auth", r);
    // Stores the session token from the reply too, so after the fallback above the rejected one is
    // gone.
    s.applySignIn(r.body, true);
  });
}

Async<Lobby> ServicesClient::createLobby(const std::string& name, int maxPlayers, const CreateLobbyOptions& options) {
  json body = {{"name", name}, {"maxPlayers", maxPlayers}, {"isPrivate", options.isPrivate}, {"data", json::object()}};
  for (auto& [k, v] : options.data) body["data"][k] = dataJson(v);
  // The body is captured by value because the job runs later on another thread, when the caller's
  // arguments may be gone.
  return impl_->run<Lobby>("lobby", [body](Impl& s, httplib::Client& http) {
    return lobbyFrom(s.authed(http, "lobby", "POST", "/v1/lobbies", &body).body);
  });
}

Async<QueryResponse> ServicesClient::queryLobbies(const QueryLobbiesOptions& o) {
  json body = {{"count", o.count}, {"skip", o.skip}, {"sampleResults", o.sampleResults}};
  json filters = json::array(), order = json::array();
  for (auto& f : o.filters)
    filters.push_back({{"field", f.field == QueryFilter::Field::AvailableSlots ? "AvailableSlots" : "MaxPlayers"},
                       {"op", opName(f.op)},
                       {"value", f.value}});
  for (auto& ord : o.order) order.push_back({{"field", "Created"}, {"asc", ord.asc}});
  body["filters"] = filters;
  body["order"] = order;
  // Sent only when the caller passes one. In the reply a missing or null token leaves
  // out.continuationToken empty.
  if (!o.continuationToken.empty()) body["continuationToken"] = o.continuationToken;
  return impl_->run<QueryResponse>("lobby", [body](Impl& s, httplib::Client& http) {
    json j = s.authed(http, "lobby", "POST", "/v1/lobbies/query", &body).body;
    QueryResponse out;
    for (auto& l : field<json>(j, "results", "lobby")) out.results.push_back(lobbyFrom(l));
    if (j.contains("continuationToken") && j["continuationToken"].is_string())
      out.continuationToken = j["continuationToken"].get<std::string>();
    return out;
  });
}

namespace {
// Lobby and allocation ids go into paths: anything but our own id alphabet is refused here.
bool safeId(const std::string& id) {
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; });
}
}  // namespace

Async<Lobby> ServicesClient::getLobby(const std::string& lobbyId) {
  // An id that cannot be valid fails like an unknown lobby, without a request or a sign-in check.
  // The other methods that take an id do the same.
  if (!safeId(lobbyId)) {
    Async<Lobby> a;
    a.fail(LobbyServiceError("lobby", 404, "lobby_not_found", "no lobby has the id '" + lobbyId + "'"));
    return a;
  }
  return impl_->run<Lobby>("lobby", [lobbyId](Impl& s, httplib::Client& http) {
    return lobbyFrom(s.authed(http, "lobby", "GET", "/v1/lobbies/" + lobbyId, nullptr).body);
  });
}

Async<Lobby> ServicesClient::joinLobbyById(const std::string& lobbyId) {
  if (!safeId(lobbyId)) {
    Async<Lobby> a;
    a.fail(LobbyServiceError("lobby", 404, "lobby_not_found", "no lobby has the id '" + lobbyId + "'"));
    return a;
  }
  return impl_->run<Lobby>("lobby", [lobbyId](Impl& s, httplib::Client& http) {
    json empty = json::object();
    return lobbyFrom(s.authed(http, "lobby", "POST", "/v1/lobbies/" + lobbyId + "/join", &empty).body);
  });
}

Async<void> ServicesClient::sendHeartbeatPing(const std::string& lobbyId) {
  if (!safeId(lobbyId)) {
    Async<void> a;
    a.fail(LobbyServiceError("lobby", 404, "lobby_not_found", "no lobby has that id"));
    return a;
  }
  return impl_->run<void>("lobby", [lobbyId](Impl& s, httplib::Client& http) {
    json empty = json::object();
    s.authed(http, "lobby", "POST", "/v1/lobbies/" + lobbyId + "/heartbeat", &empty);
  });
}

Async<void> ServicesClient::deleteLobby(const std::string& lobbyId) {
  if (!safeId(lobbyId)) {
    Async<void> a;
    a.fail(LobbyServiceError("lobby", 404, "lobby_not_found", "no lobby has that id"));
    return a;
  }
  return impl_->run<void>("lobby", [lobbyId](Impl& s, httplib::Client& http) {
    s.authed(http, "lobby", "DELETE", "/v1/lobbies/" + lobbyId, nullptr);
  });
}

Async<Lobby> ServicesClient::updateLobby(const std::string& lobbyId, const UpdateLobbyOptions& o) {
  if (!safeId(lobbyId)) {
    Async<Lobby> a;
    a.fail(LobbyServiceError("lobby", 404, "lobby_not_found", "no lobby has that id"));
    return a;
  }
  json body = json::object();
  // Only fields that are set are sent, so one left out differs from one set to false or 0.
  if (o.name) body["name"] = *o.name;
  if (o.maxPlayers) body["maxPlayers"] = *o.maxPlayers;
  if (o.isPrivate) body["isPrivate"] = *o.isPrivate;
  if (!o.data.empty()) {
    body["data"] = json::object();
    // A key without a value is sent as JSON null, which is not the same as leaving the key out.
    for (auto& [k, v] : o.data) body["data"][k] = v ? dataJson(*v) : json(nullptr);
  }
  return impl_->run<Lobby>("lobby", [lobbyId, body](Impl& s, httplib::Client& http) {
    return lobbyFrom(s.authed(http, "lobby", "PATCH", "/v1/lobbies/" + lobbyId, &body).body);
  });
}

Async<void> ServicesClient::removePlayer(const std::string& lobbyId, const std::string& playerId) {
  // Both ids become path segments, so both are checked.
  if (!safeId(lobbyId) || !safeId(playerId)) {
    Async<void> a;
    a.fail(LobbyServiceError("lobby", 404, "lobby_not_found", "no lobby or player has that id"));
    return a;
  }
  return impl_->run<void>("lobby", [lobbyId, playerId](Impl& s, httplib::Client& http) {
    s.authed(http, "lobby", "DELETE", "/v1/lobbies/" + lobbyId + "/players/" + playerId, nullptr);
  });
}

Async<std::vector<std::string>> ServicesClient::getJoinedLobbies() {
  return impl_->run<std::vector<std::string>>("lobby", [](Impl& s, httplib::Client& http) {
    return field<std::vector<std::string>>(s.authed(http, "lobby", "GET", "/v1/players/me/lobbies", nullptr).body,
                                           "lobbies", "lobby");
  });
}

Async<Allocation> ServicesClient::createAllocation(int maxConnections) {
  json body = {{"maxConnections", maxConnections}};
  return impl_->run<Allocation>("relay", [body](Impl& s, httplib::Client& http) {
    json j = s.authed(http, "relay", "POST", "/v1/allocations", &body).body;
    Allocation a;
    a.allocationId = field<std::string>(j, "allocationId", "relay");
    a.joinCode = field<std::string>(j, "joinCode", "relay");
    a.maxConnections = field<int>(j, "maxConnections", "relay");
    relayFrom(j, a.relay, a.credentials);
    a.webSocketUrl = webSocketUrlOf(j);
    return a;
  });
}

Async<std::string> ServicesClient::getJoinCode(const std::string& allocationId) {
  if (!safeId(allocationId)) {
    Async<std::string> a;
    a.fail(RelayServiceError("relay", 404, "allocation_not_found", "no allocation has that id"));
    return a;
  }
  return impl_->run<std::string>("relay", [allocationId](Impl& s, httplib::Client& http) {
    return field<std::string>(s.authed(http, "relay", "GET", "/v1/allocations/" + allocationId + "/joincode", nullptr).body,
                              "joinCode", "relay");
  });
}

Async<JoinAllocation> ServicesClient::joinAllocation(const std::string& joinCode) {
  json body = {{"joinCode", joinCode}};
  return impl_->run<JoinAllocation>("relay", [body](Impl& s, httplib::Client& http) {
    // Counts from when a worker picks the job up, not from the call, and limits the retries below.
    // A single request keeps its own time-out.
    auto deadline = Clock::now() + std::chrono::milliseconds(s.options.timeoutMs);
    for (;;) {
      try {
        json j = s.authed(http, "relay", "POST", "/v1/allocations/join", &body).body;
        JoinAllocation a;
        a.allocationId = field<std::string>(j, "allocationId", "relay");
        relayFrom(j, a.relay, a.credentials);
        if (j.contains("hostRelayed")) {
          json h = field<json>(j, "hostRelayed", "relay");
          a.hostRelayedHost = field<std::string>(h, "host", "relay");
          a.hostRelayedPort = field<int>(h, "port", "relay");
        }
        a.webSocketUrl = webSocketUrlOf(j);
        // One way to the host is enough. This error is caught by the handler below too, but its
        // code differs from "relay_not_ready", so it is thrown on at once.
        if (a.hostRelayedHost.empty() && a.webSocketUrl.empty())
          raise("relay", 0, "bad_reply", "the services named no way to reach the host");
        return a;
      } catch (const RelayServiceError& e) {
        // The host publishes its lobby before its relay address is known; wait for it.
        if (e.errorCode() != "relay_not_ready" || Clock::now() > deadline) throw;
        // Pauses 100 ms between tries and keeps this worker busy meanwhile. Waiting on the queue's
        // condition variable instead of sleeping lets stop() end the pause early, and the call
        // then fails as cancelled.
        std::unique_lock lock(s.queueMutex);
        if (s.queueCv.wait_for(lock, std::chrono::milliseconds(100), [&] { return s.stopping; }))
          Impl::raiseCancelled("relay");
      }
    }
  });
}

Async<void> ServicesClient::reportRelayedAddress(const std::string& allocationId, const std::string& host, int port) {
  if (!safeId(allocationId)) {
    Async<void> a;
    a.fail(RelayServiceError("relay", 404, "allocation_not_found", "no allocation has that id"));
    return a;
  }
  json body = {{"host", host}, {"port", port}};
  return impl_->run<void>("relay", [allocationId, body](Impl& s, httplib::Client& http) {
    s.authed(http, "relay", "PUT", "/v1/allocations/" + allocationId + "/relayed", &body);
  });
}

Async<void> ServicesClient::deleteAllocation(const std::string& allocationId) {
  if (!safeId(allocationId)) {
    Async<void> a;
    a.fail(RelayServiceError("relay", 404, "allocation_not_found", "no allocation has that id"));
    return a;
  }
  return impl_->run<void>("relay", [allocationId](Impl& s, httplib::Client& http) {
    s.authed(http, "relay", "DELETE", "/v1/allocations/" + allocationId, nullptr);
  });
}

}  // namespace moto::services
