#include "services/client/ServicesClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#ifdef __EMSCRIPTEN__
#include "engine/platform/BrowserFetch.h"
#else
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <thread>
#endif

// A call is a chain of HTTP exchanges (sign in again after an expired token,
// retry while a relay is not ready), written once as continuations over an
// Exchanger. On the desktop each call runs on a worker thread whose exchanger
// answers before send() returns, so the chain runs straight through there; in
// the browser there are no threads and the page's fetch answers in a later
// event on the main thread, so the chain runs a link per answer. Either way the
// call's result is posted to the main thread.

namespace moto::services {

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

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
  return "GT";
}

json dataJson(const DataObject& d) {
  return {{"value", d.value}, {"visibility", d.visibility == DataVisibility::Member ? "member" : "public"}};
}

// Reads a reply field; a reply of the wrong shape is the services' fault, reported as such.
template <class T>
T field(const json& j, const char* key, const std::string& kind) {
  auto it = j.find(key);
  if (it == j.end()) raise(kind, 0, "bad_reply", std::string("the services' reply lacks '") + key + "'");
  try {
    return it->get<T>();
  } catch (const json::exception&) {
    raise(kind, 0, "bad_reply", std::string("the services' reply has a wrong '") + key + "'");
  }
}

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
  json data = field<json>(j, "data", "lobby");
  for (auto& [k, v] : data.items())
    l.data[k] = {field<std::string>(v, "value", "lobby"),
                 v.value("visibility", "public") == "member" ? DataVisibility::Member : DataVisibility::Public};
  return l;
}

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

std::string webSocketUrlOf(const json& j) {
  auto it = j.find("webSocketRelay");
  if (it == j.end() || !it->is_object()) return {};
  return field<std::string>(*it, "url", "relay");
}

struct Reply {
  int status = 0;
  json body;
};

// One exchange as the transport saw it.
struct RawReply {
  enum class Failure { None, Timeout, Unreachable, Cancelled };
  Failure failure = Failure::None;
  int status = 0;
  std::string body;
  std::string detail;
};

// Where a call's exchanges go. `done` and `then` run exactly once, unless the
// client closes first (the call is then failed with "cancelled" by the client).
class Exchanger {
 public:
  virtual ~Exchanger() = default;
  virtual void send(const std::string& method, const std::string& path, const std::string& bearer,
                    const std::optional<std::string>& body, std::function<void(RawReply)> done) = 0;
  // Runs `then` after `ms`; a client closing meanwhile fails the call with "cancelled" (of `kind`).
  virtual void after(const std::string& kind, int ms, std::function<void()> then) = 0;
};

[[noreturn]] void raiseCancelled(const std::string& kind) {
  raise(kind, 0, "cancelled", "the call was cancelled: the online services client closed");
}

}  // namespace

struct ServicesClient::Impl : std::enable_shared_from_this<ServicesClient::Impl> {
  std::string baseUrl;
  std::string urlProblem;  // set: every call fails with "bad_url" (nothing is sent)
  Post post;
  ServicesClientOptions options;

  // Sign-in state: written by the calls (on workers on the desktop), read by the main thread.
  mutable std::mutex authMutex;
  std::string playerId, sessionToken, accessToken;
  Clock::time_point accessExpires{};

  // Set once the client closes: calls in flight give up at their next step.
  std::atomic<bool> cancelled{false};
  std::atomic<int> pending{0};  // calls made and not yet ended

  // One call under way: its chain's state. Kept alive by the continuations that
  // wait for its next answer.
  struct Flow : std::enable_shared_from_this<Flow> {
    Flow(std::shared_ptr<Impl> i, std::string k) : impl(std::move(i)), kind(std::move(k)) {}
    std::shared_ptr<Impl> impl;
    std::string kind;
    Exchanger* x = nullptr;
    bool settled = false;
    std::function<void(std::exception_ptr)> rejectResult;  // fails the call's Async; on the main thread

    // Ends the call once; `complete` runs on the main thread.
    void settle(std::function<void()> complete) {
      if (settled) return;
      settled = true;
      auto keep = shared_from_this();
      impl->ended(*this);
      impl->post(std::move(complete));
    }
    void fail(std::exception_ptr e) {
      auto reject = rejectResult;
      settle([reject, e] { reject(e); });
    }
    // Runs one link of the chain; what it throws fails the call.
    template <class F>
    void guard(F&& f) {
      try {
        f();
      } catch (...) {
        fail(std::current_exception());
      }
    }

    using Then = std::function<void(Reply)>;

    // One exchange; failures become errors of `errorKind`.
    void exchange(const std::string& errorKind, const std::string& method, const std::string& path,
                  std::optional<json> body, bool auth, Then then) {
      std::string bearer;
      if (auth) {
        std::lock_guard lock(impl->authMutex);
        if (impl->accessToken.empty()) raise(errorKind, 401, "not_signed_in", "the player is not signed in");
        bearer = impl->accessToken;
      }
      if (impl->cancelled) raiseCancelled(errorKind);
      std::optional<std::string> text;
      if (body) text = body->dump();
      auto me = shared_from_this();
      x->send(method, path, bearer, text, [me, errorKind, then](RawReply raw) {
        me->guard([&] { then(me->impl->interpret(errorKind, raw)); });
      });
    }

    // A fresh access token from the session token, before it runs out.
    void refreshIfDue(bool force, std::function<void()> then) {
      std::string session;
      {
        std::lock_guard lock(impl->authMutex);
        if (!impl->sessionToken.empty() && !impl->accessToken.empty() &&
            (force || Clock::now() + std::chrono::seconds(60) >= impl->accessExpires))
          session = impl->sessionToken;
      }
      if (session.empty()) return then();
      auto me = shared_from_this();
      exchange("auth", "POST", "/v1/auth/refresh", json{{"sessionToken", session}}, false, [me, then](Reply r) {
        if (r.status != 200) failFrom("auth", r);
        me->impl->applySignIn(r.body, false);
        then();
      });
    }

    // An authenticated call with one retry after an expired token. A refusal
    // fails the call unless `refusalsToo`, which hands every answer on.
    void authed(const std::string& method, const std::string& path, std::optional<json> body, Then then,
                bool refusalsToo = false) {
      auto me = shared_from_this();
      auto check = [me, then, refusalsToo](Reply r) {
        if (!refusalsToo && (r.status < 200 || r.status >= 300)) failFrom(me->kind, r);
        then(std::move(r));
      };
      refreshIfDue(false, [me, method, path, body, check] {
        me->exchange(me->kind, method, path, body, true, [me, method, path, body, check](Reply r) {
          if (r.status == 401 && r.body.is_object() && r.body.contains("error") && r.body["error"].is_object() &&
              r.body["error"].value("code", "") == "token_expired") {
            me->refreshIfDue(true, [me, method, path, body, check] { me->exchange(me->kind, method, path, body, true, check); });
            return;
          }
          check(std::move(r));
        });
      });
    }

    void after(int ms, std::function<void()> then) {
      auto me = shared_from_this();
      x->after(kind, ms, [me, then] { me->guard(then); });
    }
  };

  template <class T>
  struct DoneOf {
    using type = std::function<void(T)>;
  };
  template <class T>
  using Done = typename DoneOf<T>::type;

  Reply interpret(const std::string& kind, const RawReply& raw) {
    using F = RawReply::Failure;
    if (raw.failure == F::Cancelled || (raw.failure != F::None && cancelled)) raiseCancelled(kind);
    if (raw.failure == F::Timeout)
      raise(kind, 0, "timeout",
            "the online services did not answer within " + std::to_string(options.timeoutMs / 1000.0).substr(0, 4) +
                " s (" + raw.detail + ")");
    if (raw.failure == F::Unreachable)
      raise(kind, 0, "unreachable", "cannot reach the online services at " + baseUrl + " (" + raw.detail + ")");
    Reply reply;
    reply.status = raw.status;
    if (!raw.body.empty()) {
      reply.body = json::parse(raw.body, nullptr, false);
      if (reply.body.is_discarded()) raise(kind, raw.status, "bad_reply", "the online services sent a reply that is not JSON");
    }
    return reply;
  }

  [[noreturn]] static void failFrom(const std::string& kind, const Reply& r) {
    std::string code = "error", message = "the online services refused the request (HTTP " + std::to_string(r.status) + ")";
    if (r.body.is_object() && r.body.contains("error") && r.body["error"].is_object()) {
      code = r.body["error"].value("code", code);
      message = r.body["error"].value("message", message);
    }
    raise(kind, r.status, code, message);
  }

  void applySignIn(const json& j, bool fresh) {
    std::lock_guard lock(authMutex);
    playerId = field<std::string>(j, "playerId", "auth");
    if (fresh) sessionToken = field<std::string>(j, "sessionToken", "auth");
    accessToken = field<std::string>(j, "accessToken", "auth");
    accessExpires = Clock::now() + std::chrono::seconds(field<int>(j, "expiresIn", "auth"));
  }

  // Starts a call: `work` begins its chain and calls `done` with the result.
  template <class T, class Work>
  Async<T> run(const std::string& kind, Work work) {
    Async<T> result;
    if (baseUrl.empty() || !urlProblem.empty()) {
      try {
        if (!urlProblem.empty()) raise(kind, 0, "bad_url", urlProblem);
        raise(kind, 0, "not_configured", "online play is not configured: start the game with --services URL");
      } catch (...) {
        result.reject(std::current_exception());
      }
      return result;
    }
    auto flow = std::make_shared<Flow>(shared_from_this(), kind);
    flow->rejectResult = [result](std::exception_ptr e) mutable { result.reject(e); };
    std::weak_ptr<Flow> weak = flow;
    Done<T> done;
    if constexpr (std::is_void_v<T>) {
      done = [weak, result]() mutable {
        if (auto f = weak.lock()) f->settle([result]() mutable { result.resolve(); });
      };
    } else {
      done = [weak, result](T v) mutable {
        auto value = std::make_shared<T>(std::move(v));
        if (auto f = weak.lock()) f->settle([result, value]() mutable { result.resolve(std::move(*value)); });
      };
    }
    ++pending;
    begin(flow, [flow, work, done](Flow& f) { work(f, done); });
    return result;
  }

  void ended(Flow& f);
  static void tryJoin(const std::shared_ptr<Flow>& f, const json& body, Clock::time_point deadline,
                      const Done<JoinAllocation>& done);
  void begin(const std::shared_ptr<Flow>& flow, std::function<void(Flow&)> start);
  void startWorkers();
  void stop();

#ifdef __EMSCRIPTEN__
  // The page's fetch: answers arrive on the main thread, in later events.
  struct Fetcher : Exchanger {
    std::weak_ptr<Impl> impl;
    std::set<int> fetches, timers;  // under way, cancelled when the client closes

    void send(const std::string& method, const std::string& path, const std::string& bearer,
              const std::optional<std::string>& body, std::function<void(RawReply)> done) override {
      auto self = impl.lock();
      browser::FetchRequest q;
      q.method = method;
      q.url = self->baseUrl + path;
      if (body) {
        q.hasBody = true;
        q.body = *body;
        q.headers.emplace_back("Content-Type", "application/json");
      }
      if (!bearer.empty()) q.headers.emplace_back("Authorization", "Bearer " + bearer);
      q.timeoutMs = self->options.timeoutMs;
      auto id = std::make_shared<int>(0);
      std::weak_ptr<Impl> weak = impl;
      *id = browser::startFetch(q, [weak, id, done](browser::FetchReply a) {
        if (auto s = weak.lock()) s->fetcher.fetches.erase(*id);
        RawReply raw;
        using F = browser::FetchReply::Failure;
        raw.failure = a.failure == F::None      ? RawReply::Failure::None
                      : a.failure == F::Timeout ? RawReply::Failure::Timeout
                                                : RawReply::Failure::Unreachable;
        raw.status = a.status;
        raw.body = std::move(a.body);
        raw.detail = a.detail;
        done(std::move(raw));
      });
      fetches.insert(*id);
    }

    void after(const std::string&, int ms, std::function<void()> then) override {
      auto id = std::make_shared<int>(0);
      std::weak_ptr<Impl> weak = impl;
      *id = browser::startTimer(ms, [weak, id, then] {
        if (auto s = weak.lock()) s->fetcher.timers.erase(*id);
        then();
      });
      timers.insert(*id);
    }
  };
  Fetcher fetcher;
  std::set<std::shared_ptr<Flow>> active;  // calls under way; failed with "cancelled" on closing
  bool stopping = false;
#else
  // A queued call: its work on a worker's connection, and how it fails when the client closes first.
  struct Job {
    std::function<void(httplib::Client&)> run;
    std::function<void()> cancel;
  };
  std::mutex queueMutex;
  std::condition_variable queueCv;
  std::deque<Job> queue;
  bool stopping = false;
  std::vector<httplib::Client*> connections;  // the workers', under queueMutex
  std::vector<std::thread> workers;

  // A worker's connection: it answers before send() returns, so a call's
  // whole chain runs on the worker.
  struct Connection : Exchanger {
    Impl& impl;
    httplib::Client& http;
    Connection(Impl& i, httplib::Client& h) : impl(i), http(h) {}

    void send(const std::string& method, const std::string& path, const std::string& bearer,
              const std::optional<std::string>& body, std::function<void(RawReply)> done) override {
      httplib::Headers headers;
      if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
      const std::string text = body ? *body : std::string();
      httplib::Result r = method == "GET"      ? http.Get(path, headers)
                          : method == "DELETE" ? http.Delete(path, headers, text, "application/json")
                          : method == "PUT"    ? http.Put(path, headers, text, "application/json")
                          : method == "PATCH"  ? http.Patch(path, headers, text, "application/json")
                                               : http.Post(path, headers, text, "application/json");
      RawReply raw;
      if (!r) {
        auto e = r.error();
        raw.failure = impl.cancelled ? RawReply::Failure::Cancelled
                      : (e == httplib::Error::Read || e == httplib::Error::Write || e == httplib::Error::ConnectionTimeout)
                          ? RawReply::Failure::Timeout
                          : RawReply::Failure::Unreachable;
        raw.detail = httplib::to_string(e);
      } else {
        raw.status = r->status;
        raw.body = std::move(r->body);
      }
      done(std::move(raw));
    }

    void after(const std::string& kind, int ms, std::function<void()> then) override {
      {
        std::unique_lock lock(impl.queueMutex);
        if (impl.queueCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return impl.stopping; })) raiseCancelled(kind);
      }
      then();
    }
  };

  void work() {
    httplib::Client http(baseUrl);
    auto t = std::chrono::milliseconds(options.timeoutMs);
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
      std::lock_guard lock(queueMutex);
      connections.push_back(&http);
    }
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
        queueCv.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      try {
        job.run(http);
      } catch (...) {
        // A job reports its own failures; one that cannot (no memory to post
        // its completion) must not take the worker down with it.
      }
    }
  }
#endif
};

template <>
struct ServicesClient::Impl::DoneOf<void> {
  using type = std::function<void()>;
};

void ServicesClient::Impl::ended(Flow& f) {
  --pending;
#ifdef __EMSCRIPTEN__
  active.erase(f.shared_from_this());
#else
  (void)f;
#endif
}

#ifdef __EMSCRIPTEN__

void ServicesClient::Impl::startWorkers() { fetcher.impl = weak_from_this(); }

void ServicesClient::Impl::begin(const std::shared_ptr<Flow>& flow, std::function<void(Flow&)> start) {
  flow->x = &fetcher;
  if (stopping) {
    flow->guard([&] { raiseCancelled(flow->kind); });
    return;
  }
  active.insert(flow);
  flow->guard([&] { start(*flow); });
}

// Closing: fetches and timers under way are dropped, every call fails with "cancelled".
void ServicesClient::Impl::stop() {
  stopping = true;
  cancelled = true;
  for (int id : fetcher.fetches) browser::cancelFetch(id);
  for (int id : fetcher.timers) browser::cancelTimer(id);
  fetcher.fetches.clear();
  fetcher.timers.clear();
  for (auto& f : std::vector<std::shared_ptr<Flow>>(active.begin(), active.end()))
    f->guard([&] { raiseCancelled(f->kind); });
  active.clear();
}

#else

void ServicesClient::Impl::startWorkers() {
  for (int i = 0; i < std::max(1, options.workers); ++i)
    workers.emplace_back([this] {
      // Nothing may leave a worker: an exception here would end the game.
      try {
        work();
      } catch (...) {
      }
    });
}

void ServicesClient::Impl::begin(const std::shared_ptr<Flow>& flow, std::function<void(Flow&)> start) {
  std::weak_ptr<Impl> weak = weak_from_this();
  auto job = [weak, flow, start](httplib::Client& http) {
    auto self = weak.lock();
    if (!self) return;
    Connection connection(*self, http);
    flow->x = &connection;
    flow->guard([&] { start(*flow); });
    flow->x = nullptr;
  };
  auto cancel = [flow] { flow->guard([&] { raiseCancelled(flow->kind); }); };
  {
    std::lock_guard lock(queueMutex);
    if (!stopping) {
      queue.push_back({std::move(job), std::move(cancel)});
      queueCv.notify_one();
      return;
    }
  }
  cancel();
}

// Closing: queued calls fail at once with "cancelled", requests in flight
// have their connections shut so they end now rather than at their time-out.
void ServicesClient::Impl::stop() {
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

#endif

ServicesClient::ServicesClient(std::string baseUrl, Post post, ServicesClientOptions options)
    : impl_(std::make_shared<Impl>()) {
  while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
  impl_->baseUrl = std::move(baseUrl);
  impl_->post = std::move(post);
  impl_->options = options;
  if (!impl_->baseUrl.empty()) impl_->urlProblem = urlProblem(impl_->baseUrl);
  if (!impl_->baseUrl.empty() && impl_->urlProblem.empty()) impl_->startWorkers();
}

std::string ServicesClient::urlProblem(const std::string& url) {
  // httplib takes anything for a host and throws on other schemes; this is what it serves well.
  static const std::regex form(R"(^(https?)://([A-Za-z0-9.-]{1,253}|\[[0-9A-Fa-f:.]{2,45}\])(:([0-9]{1,5}))?/?$)");
  std::smatch m;
  auto shown = url.size() > 80 ? url.substr(0, 80) + "..." : url;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
    return "the services' address must start with http:// or https://, not '" + shown + "'";
  if (!std::regex_match(url, m, form))
    return "the services' address is http(s)://HOST or http(s)://HOST:PORT, not '" + shown + "'";
  if (m[4].matched) {
    long port = std::stol(m[4].str());
    if (port < 1 || port > 65535) return "the port in the services' address must be 1 to 65535, not '" + shown + "'";
  }
  return "";
}

ServicesClient::~ServicesClient() { impl_->stop(); }

bool ServicesClient::configured() const { return !impl_->baseUrl.empty(); }
int ServicesClient::pendingCalls() const { return impl_->pending.load(); }
const std::string& ServicesClient::baseUrl() const { return impl_->baseUrl; }

bool ServicesClient::isSignedIn() const {
  std::lock_guard lock(impl_->authMutex);
  return !impl_->accessToken.empty();
}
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
void ServicesClient::setSessionToken(const std::string& token) {
  std::lock_guard lock(impl_->authMutex);
  impl_->sessionToken = token;
}

Async<void> ServicesClient::signInAnonymously() {
  return impl_->run<void>("auth", [](Impl::Flow& f, Impl::Done<void> done) {
    std::string session;
    {
      std::lock_guard lock(f.impl->authMutex);
      session = f.impl->sessionToken;
    }
    json body = json::object();
    if (!session.empty()) body["sessionToken"] = session;
    auto me = f.shared_from_this();
    auto signedIn = [me, done](Reply r) {
      if (r.status != 200) Impl::failFrom("auth", r);
      me->impl->applySignIn(r.body, true);
      done();
    };
    f.exchange("auth", "POST", "/v1/auth/anonymous", body, false, [me, session, signedIn](Reply r) {
      if (r.status == 401 && !session.empty()) {
        // A session the services no longer know (a reset store): sign in as a new player.
        me->exchange("auth", "POST", "/v1/auth/anonymous", json::object(), false, signedIn);
        return;
      }
      signedIn(std::move(r));
    });
  });
}

Async<Lobby> ServicesClient::createLobby(const std::string& name, int maxPlayers, const CreateLobbyOptions& options) {
  json body = {{"name", name}, {"maxPlayers", maxPlayers}, {"isPrivate", options.isPrivate}, {"data", json::object()}};
  for (auto& [k, v] : options.data) body["data"][k] = dataJson(v);
  return impl_->run<Lobby>("lobby", [body](Impl::Flow& f, Impl::Done<Lobby> done) {
    f.authed("POST", "/v1/lobbies", body, [done](Reply r) { done(lobbyFrom(r.body)); });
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
  if (!o.continuationToken.empty()) body["continuationToken"] = o.continuationToken;
  return impl_->run<QueryResponse>("lobby", [body](Impl::Flow& f, Impl::Done<QueryResponse> done) {
    f.authed("POST", "/v1/lobbies/query", body, [done](Reply r) {
      QueryResponse out;
      for (auto& l : field<json>(r.body, "results", "lobby")) out.results.push_back(lobbyFrom(l));
      if (r.body.contains("continuationToken") && r.body["continuationToken"].is_string())
        out.continuationToken = r.body["continuationToken"].get<std::string>();
      done(std::move(out));
    });
  });
}

namespace {
// Lobby and allocation ids go into paths: anything but our own id alphabet is refused here.
bool safeId(const std::string& id) {
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; });
}

template <class T, class E>
Async<T> refused(E e) {
  Async<T> a;
  a.fail(std::move(e));
  return a;
}
}  // namespace

Async<Lobby> ServicesClient::getLobby(const std::string& lobbyId) {
  if (!safeId(lobbyId))
    return refused<Lobby>(LobbyServiceError("lobby", 404, "lobby_not_found", "no lobby has the id '" + lobbyId + "'"));
  return impl_->run<Lobby>("lobby", [lobbyId](Impl::Flow& f, Impl::Done<Lobby> done) {
    f.authed("GET", "/v1/lobbies/" + lobbyId, std::nullopt, [done](Reply r) { done(lobbyFrom(r.body)); });
  });
}

Async<Lobby> ServicesClient::joinLobbyById(const std::string& lobbyId) {
  if (!safeId(lobbyId))
    return refused<Lobby>(LobbyServiceError("lobby", 404, "lobby_not_found", "no lobby has the id '" + lobbyId + "'"));
  return impl_->run<Lobby>("lobby", [lobbyId](Impl::Flow& f, Impl::Done<Lobby> done) {
    f.authed("POST", "/v1/lobbies/" + lobbyId + "/join", json::object(), [done](Reply r) { done(lobbyFrom(r.body)); });
  });
}

Async<void> ServicesClient::sendHeartbeatPing(const std::string& lobbyId) {
  if (!safeId(lobbyId)) return refused<void>(LobbyServiceError("lobby", 404, "lobby_not_found", "no lobby has that id"));
  return impl_->run<void>("lobby", [lobbyId](Impl::Flow& f, Impl::Done<void> done) {
    f.authed("POST", "/v1/lobbies/" + lobbyId + "/heartbeat", json::object(), [done](Reply) { done(); });
  });
}

Async<void> ServicesClient::deleteLobby(const std::string& lobbyId) {
  if (!safeId(lobbyId)) return refused<void>(LobbyServiceError("lobby", 404, "lobby_not_found", "no lobby has that id"));
  return impl_->run<void>("lobby", [lobbyId](Impl::Flow& f, Impl::Done<void> done) {
    f.authed("DELETE", "/v1/lobbies/" + lobbyId, std::nullopt, [done](Reply) { done(); });
  });
}

Async<Lobby> ServicesClient::updateLobby(const std::string& lobbyId, const UpdateLobbyOptions& o) {
  if (!safeId(lobbyId)) return refused<Lobby>(LobbyServiceError("lobby", 404, "lobby_not_found", "no lobby has that id"));
  json body = json::object();
  if (o.name) body["name"] = *o.name;
  if (o.maxPlayers) body["maxPlayers"] = *o.maxPlayers;
  if (o.isPrivate) body["isPrivate"] = *o.isPrivate;
  if (!o.data.empty()) {
    body["data"] = json::object();
    for (auto& [k, v] : o.data) body["data"][k] = v ? dataJson(*v) : json(nullptr);
  }
  return impl_->run<Lobby>("lobby", [lobbyId, body](Impl::Flow& f, Impl::Done<Lobby> done) {
    f.authed("PATCH", "/v1/lobbies/" + lobbyId, body, [done](Reply r) { done(lobbyFrom(r.body)); });
  });
}

Async<void> ServicesClient::removePlayer(const std::string& lobbyId, const std::string& playerId) {
  if (!safeId(lobbyId) || !safeId(playerId))
    return refused<void>(LobbyServiceError("lobby", 404, "lobby_not_found", "no lobby or player has that id"));
  return impl_->run<void>("lobby", [lobbyId, playerId](Impl::Flow& f, Impl::Done<void> done) {
    f.authed("DELETE", "/v1/lobbies/" + lobbyId + "/players/" + playerId, std::nullopt, [done](Reply) { done(); });
  });
}

Async<std::vector<std::string>> ServicesClient::getJoinedLobbies() {
  return impl_->run<std::vector<std::string>>("lobby", [](Impl::Flow& f, Impl::Done<std::vector<std::string>> done) {
    f.authed("GET", "/v1/players/me/lobbies", std::nullopt,
             [done](Reply r) { done(field<std::vector<std::string>>(r.body, "lobbies", "lobby")); });
  });
}

Async<Allocation> ServicesClient::createAllocation(int maxConnections) {
  json body = {{"maxConnections", maxConnections}};
  return impl_->run<Allocation>("relay", [body](Impl::Flow& f, Impl::Done<Allocation> done) {
    f.authed("POST", "/v1/allocations", body, [done](Reply r) {
      Allocation a;
      a.allocationId = field<std::string>(r.body, "allocationId", "relay");
      a.joinCode = field<std::string>(r.body, "joinCode", "relay");
      a.maxConnections = field<int>(r.body, "maxConnections", "relay");
      relayFrom(r.body, a.relay, a.credentials);
      a.webSocketUrl = webSocketUrlOf(r.body);
      done(std::move(a));
    });
  });
}

Async<std::string> ServicesClient::getJoinCode(const std::string& allocationId) {
  if (!safeId(allocationId))
    return refused<std::string>(RelayServiceError("relay", 404, "allocation_not_found", "no allocation has that id"));
  return impl_->run<std::string>("relay", [allocationId](Impl::Flow& f, Impl::Done<std::string> done) {
    f.authed("GET", "/v1/allocations/" + allocationId + "/joincode", std::nullopt,
             [done](Reply r) { done(field<std::string>(r.body, "joinCode", "relay")); });
  });
}

// One try at joining; the host publishes its lobby before its relay address is
// known, so "relay_not_ready" is tried again shortly, until the time-out.
void ServicesClient::Impl::tryJoin(const std::shared_ptr<Flow>& f, const json& body, Clock::time_point deadline,
                                   const Done<JoinAllocation>& done) {
  auto me = f;
  f->authed(
      "POST", "/v1/allocations/join", body,
      [me, body, deadline, done](Reply r) {
        if (r.status < 200 || r.status >= 300) {
          const bool notReady = r.body.is_object() && r.body.contains("error") && r.body["error"].is_object() &&
                                r.body["error"].value("code", "") == "relay_not_ready";
          if (!notReady || Clock::now() > deadline) failFrom("relay", r);
          me->after(100, [me, body, deadline, done] { tryJoin(me, body, deadline, done); });
          return;
        }
        JoinAllocation a;
        a.allocationId = field<std::string>(r.body, "allocationId", "relay");
        relayFrom(r.body, a.relay, a.credentials);
        if (r.body.contains("hostRelayed")) {
          json h = field<json>(r.body, "hostRelayed", "relay");
          a.hostRelayedHost = field<std::string>(h, "host", "relay");
          a.hostRelayedPort = field<int>(h, "port", "relay");
        }
        a.webSocketUrl = webSocketUrlOf(r.body);
        if (a.hostRelayedHost.empty() && a.webSocketUrl.empty())
          raise("relay", 0, "bad_reply", "the services named no way to reach the host");
        done(std::move(a));
      },
      true);
}

Async<JoinAllocation> ServicesClient::joinAllocation(const std::string& joinCode) {
  json body = {{"joinCode", joinCode}};
  return impl_->run<JoinAllocation>("relay", [body](Impl::Flow& f, Impl::Done<JoinAllocation> done) {
    Impl::tryJoin(f.shared_from_this(), body, Clock::now() + std::chrono::milliseconds(f.impl->options.timeoutMs), done);
  });
}

Async<void> ServicesClient::reportRelayedAddress(const std::string& allocationId, const std::string& host, int port) {
  if (!safeId(allocationId))
    return refused<void>(RelayServiceError("relay", 404, "allocation_not_found", "no allocation has that id"));
  json body = {{"host", host}, {"port", port}};
  return impl_->run<void>("relay", [allocationId, body](Impl::Flow& f, Impl::Done<void> done) {
    f.authed("PUT", "/v1/allocations/" + allocationId + "/relayed", body, [done](Reply) { done(); });
  });
}

Async<void> ServicesClient::deleteAllocation(const std::string& allocationId) {
  if (!safeId(allocationId))
    return refused<void>(RelayServiceError("relay", 404, "allocation_not_found", "no allocation has that id"));
  return impl_->run<void>("relay", [allocationId](Impl::Flow& f, Impl::Done<void> done) {
    f.authed("DELETE", "/v1/allocations/" + allocationId, std::nullopt, [done](Reply) { done(); });
  });
}

}  // namespace moto::services
