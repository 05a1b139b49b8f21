// The services' HTTP server: the connection gate in front of httplib, the
// route wrapper (sign-in, errors, metrics), tokens, the reaper, start and stop.
// The routes themselves are in one file per service (see ServerImpl.h).
#include "services/server/Server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "services/server/Crypto.h"
#include "services/server/ServerImpl.h"

// httplib keeps its handling of one connection private and virtual. The gate
// takes each accepted connection (an override, on the accept loop) and, once
// the request is in, hands it to the library's own handling, named here by its
// exported symbol, since a qualified call to a private member is not allowed.
bool httplibServePlain(httplib::Server* server, socket_t sock) __asm__("_ZN7httplib6Server24process_and_close_socketEi");
// The mangled name carries the class and the parameter types, and the first parameter here takes
// the place of `this`. If a library update renames the member or changes its signature, this
// declaration and the one above must follow.
bool httplibServeTls(httplib::SSLServer* server, socket_t sock) __asm__("_ZN7httplib9SSLServer24process_and_close_socketEi");

namespace moto::services {

namespace {

// Works over both the plain and the TLS server. `gate` has to be set before listening starts, as
// it is used without a null check.
template <class Base>
class GatedServer : public Base {
 public:
  using Base::Base;
  ConnectionGate* gate = nullptr;

 private:
  // Returning true only means the gate has taken the socket; the request is served later through
  // httplibServePlain() or httplibServeTls(). Those name the base class's own body, whereas a
  // virtual call would land here again and readmit the socket.
  bool process_and_close_socket(socket_t sock) override {
    gate->admit(sock);
    return true;
  }
};

// Runs each accepted connection's task at once, on the accept loop: the task
// only gives the connection to the gate.
class GateQueue : public httplib::TaskQueue {
 public:
  explicit GateQueue(ConnectionGate& gate) : gate_(gate) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  // httplib calls this as its accept loop ends, and ServicesServer::stop() stops the gate too, so
  // the gate's stop() has to bear repeated calls.
  void shutdown() override { gate_.stop(); }

 private:
  ConnectionGate& gate_;
};

}  // namespace

// Ends a handler early: route() catches the ApiError and turns it into the JSON reply. Since it
// does not return, the helpers below can use a value right after checking it.
[[noreturn]] void fail(int status, std::string code, std::string message) {
  throw ApiError{status, std::move(code), std::move(message)};
}

std::string errorBody(const std::string& code, const std::string& message) {
  return json{{"error", {{"code", code}, {"message", message}}}}.dump();
}

// An empty body counts as an empty object, so a route whose keys are all optional needs no body,
// and a required key is reported missing by needString() or needInt().
json parseBody(const httplib::Request& req) {
  if (req.body.empty()) return json::object();
  json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded()) fail(400, "bad_json", "the body is not valid JSON");
  if (!j.is_object()) fail(400, "bad_request", "the body must be a JSON object");
  return j;
}

std::string needString(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) fail(400, "bad_request", std::string("'") + key + "' must be a text");
  return it->get<std::string>();
}

// The JSON type decides, not the value: 5 passes, but 5.0 is parsed as a floating-point number and
// refused.
int64_t needInt(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) fail(400, "bad_request", std::string("'") + key + "' must be a whole number");
  return it->get<int64_t>();
}

// Only an absent key gives the default; an explicit null is refused like any other non-boolean.
bool optBool(const json& j, const char* key, bool def) {
  auto it = j.find(key);
  if (it == j.end()) return def;
  if (!it->is_boolean()) fail(400, "bad_request", std::string("'") + key + "' must be true or false");
  return it->get<bool>();
}

std::string newUuid() {
  std::string h = randomHex(16);
  h[12] = '4';  // a version-4 identifier
  static const char* variant = "89ab";
  // The variant digit must be 8, 9, a or b, so the two low bits of a random byte choose it: 0xE6 &
  // 3 is 2, which gives 'a'.
  h[16] = variant[uint8_t(randomBytes(1)[0]) & 3];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

int64_t ServicesServer::Impl::now() const {
  if (cfg.clock) return cfg.clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The domain is part of what is signed but not of the token, so a token made for one purpose fails
// verify() for another. The payload is only encoded, not encrypted: whoever holds the token can
// read it.
std::string ServicesServer::Impl::sign(const std::string& domain, const std::string& payload) const {
  return base64UrlEncode(payload) + "." + base64UrlEncode(hmacSha256(cfg.signingSecret, domain + "\n" + payload));
}

// Returns the payload if this secret signed it for this domain. Any limit written inside the
// payload, such as an expiry, is the caller's to check.
std::optional<std::string> ServicesServer::Impl::verify(const std::string& domain, const std::string& token) const {
  // The base64url alphabet has no dot, so the first one ends the payload.
  auto dot = token.find('.');
  if (dot == std::string::npos || token.size() > 2048) return std::nullopt;
  auto payload = base64UrlDecode(std::string_view(token).substr(0, dot));
  auto mac = base64UrlDecode(std::string_view(token).substr(dot + 1));
  if (!payload || !mac) return std::nullopt;
  if (!constantTimeEqual(*mac, hmacSha256(cfg.signingSecret, domain + "\n" + *payload))) return std::nullopt;
  return payload;
}

void ServicesServer::Impl::route(const char* method, const std::string& pattern, const std::string& name, bool auth, Handler h) {
  // Everything is captured by value because httplib keeps the wrapper long after route() has
  // returned.
  auto wrapped = [this, name, auth, h](const httplib::Request& req, httplib::Response& res) {
    ConnectionGate::requestRead();
    auto t0 = std::chrono::steady_clock::now();
    try {
      Caller c;
      // Inside the try block, so a fail() during sign-in gets the same JSON reply as one in the
      // handler.
      if (auth) c = authenticate(req);
      json out = h(req, res, auth ? &c : nullptr);
      // httplib starts the status at -1, so a handler that sets its own, such as 201 for a new
      // allocation, keeps it.
      if (res.status == -1) res.status = 200;
      if (res.status == 204)
        res.body.clear();
      else
        res.set_content(out.dump(), "application/json");
    } catch (const ApiError& e) {
      // Other exceptions pass through to the handler set in start(), which answers 500 without
      // their detail.
      res.status = e.status;
      if (e.status == 429) res.set_header("Retry-After", "1");
      res.set_content(errorBody(e.code, e.message), "application/json");
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Recorded under the route's fixed name, not the request path: ids in paths would otherwise
    // add a new series for each allocation.
    metrics.record(name, res.status, s);
  };
  std::string m = method;
  if (m == "GET") http->Get(pattern, wrapped);
  else if (m == "POST") http->Post(pattern, wrapped);
  else if (m == "PUT") http->Put(pattern, wrapped);
  else if (m == "PATCH") http->Patch(pattern, wrapped);
  else if (m == "DELETE") http->Delete(pattern, wrapped);
}

void ServicesServer::Impl::routes() {
  healthRoutes();
  adsRoutes();
  authRoutes();
  lobbyRoutes();
  relayRoutes();
}

void ServicesServer::Impl::reapLoop() {
  std::unique_lock lock(reapMutex);
  while (!stopping) {
    reapCv.wait_for(lock, std::chrono::milliseconds(cfg.reapIntervalMs));
    // Tested again after the wait, so a stop does not set off one more pass over the store.
    if (stopping) break;
    // The store may be slow, and stop() needs this mutex to set the flag.
    lock.unlock();
    // An exception that left the thread's function would end the whole process.
    try {
      reapNow();
    } catch (const std::exception&) {
      // A store that is down now is retried at the next tick.
    }
    lock.lock();
  }
}

void ServicesServer::Impl::reapNow() {
  // Both arguments are cut-off times in milliseconds, the second being the one allocationLive()
  // applies. Widening comes before the multiplication because 30 days, 2,592,000,000 ms, exceeds a
  // signed 32-bit int.
  store->reap(now() - int64_t(cfg.lobbyDeleteSeconds) * 1000, now() - int64_t(cfg.allocationIdleSeconds) * 1000);
}

ServicesServer::ServicesServer(ServerConfig config, std::unique_ptr<Store> store) : impl_(std::make_unique<Impl>()) {
  impl_->cfg = std::move(config);
  impl_->store = std::move(store);
  if (impl_->cfg.signingSecret.size() < 16) throw std::invalid_argument("the signing secret is too short");
}

ServicesServer::~ServicesServer() { stop(); }

// The order matters: the gate exists before the server that points to it, and the routes are
// registered and the port bound before the listening thread starts. After a false return, stop()
// or the destructor clears up what was already made.
bool ServicesServer::start(std::string& error) {
  auto& d = *impl_;
  GateLimits limits;
  limits.maxConnections = d.cfg.maxConnections;
  limits.maxPerAddress = d.cfg.maxConnectionsPerAddress;
  limits.requestDeadlineMs = d.cfg.requestDeadlineMs;
  limits.maxBodyBytes = d.cfg.maxBodyBytes;
  limits.workers = d.cfg.threads > 0 ? d.cfg.threads : 1;
  // Either file alone turns TLS on, so a half-filled configuration fails at is_valid() instead of
  // quietly serving plain HTTP.
  limits.tls = !d.cfg.certFile.empty() || !d.cfg.keyFile.empty();
  if (limits.tls) {
    auto s = std::make_unique<GatedServer<httplib::SSLServer>>(d.cfg.certFile.c_str(), d.cfg.keyFile.c_str());
    if (!s->is_valid()) {
      error = "cannot use the certificate " + d.cfg.certFile + " with the key " + d.cfg.keyFile;
      return false;
    }
    auto* raw = s.get();
    // The raw pointer stays good after `s` is moved into d.http, since the move hands over
    // ownership and leaves the object where it is.
    d.gate = std::make_unique<ConnectionGate>(limits, [raw](int sock) { httplibServeTls(raw, sock); });
    s->gate = d.gate.get();
    d.http = std::move(s);
  } else {
    auto s = std::make_unique<GatedServer<httplib::Server>>();
    auto* raw = s.get();
    d.gate = std::make_unique<ConnectionGate>(limits, [raw](int sock) { httplibServePlain(raw, sock); });
    s->gate = d.gate.get();
    d.http = std::move(s);
  }
  // httplib owns and deletes the queue it gets here; the queue only refers to the gate, which Impl
  // owns.
  d.http->new_task_queue = [&d] { return new GateQueue(*d.gate); };
  d.http->set_payload_max_length(d.cfg.maxBodyBytes);
  // One request per connection: a connection waiting for its next request
  // would hold a worker, which only whole requests get. The game's clients
  // open one per call anyway.
  d.http->set_keep_alive_max_count(1);
  d.http->set_keep_alive_timeout(2);
  // Headers and body leave in separate writes: without this, Nagle and delayed
  // acknowledgements hold each reply for tens of milliseconds.
  d.http->set_tcp_nodelay(true);
  d.http->set_read_timeout(10, 0);
  d.http->set_write_timeout(10, 0);
  d.http->set_exception_handler([&d](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    // The detail stays here: a reply never carries a stack, a query or a secret.
    res.status = 500;
    res.set_content(errorBody("internal", "the services failed to answer; try again"), "application/json");
    (void)d;
  });
  d.http->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // httplib calls this for every error status, including replies that route() or the exception
    // handler has already filled in; those keep their own code and message.
    if (!res.body.empty()) return;
    std::string code = res.status == 404   ? "not_found"
                       : res.status == 413 ? "body_too_large"
                       : res.status == 400 ? "bad_request"
                                           : "error";
    std::string message = res.status == 404   ? "no such route"
                          : res.status == 413 ? "the body is larger than allowed"
                                              : "the request was refused";
    res.set_content(errorBody(code, message), "application/json");
  });
  d.routes();
  // Port 0 lets the system choose a free port, and boundPort then holds the real one for port()
  // and url(). Failure on either path ends up as a value of 0 or less.
  d.boundPort = d.cfg.port == 0 ? d.http->bind_to_any_port(d.cfg.bindAddress.c_str())
                                : (d.http->bind_to_port(d.cfg.bindAddress.c_str(), d.cfg.port) ? d.cfg.port : -1);
  if (d.boundPort <= 0) {
    error = "cannot listen on " + d.cfg.bindAddress + ":" + std::to_string(d.cfg.port);
    return false;
  }
  // Handlers read webSocketRelay and webSocketUrl without a lock, so this comes before the
  // listening thread.
  if (!d.startWebSocketRelay(error)) return false;
  d.thread = std::thread([&d] { d.http->listen_after_bind(); });
  // A stop() before the loop runs would be lost, so start() returns once it runs.
  while (!d.http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  d.reaper = std::thread([&d] { d.reapLoop(); });
  if (!d.cfg.relays.empty() && d.cfg.relayCheckIntervalMs > 0)
    d.relayChecker = std::make_unique<RelayChecker>(d.cfg.relays, d.cfg.relayCheckIntervalMs, d.cfg.relayCheckTimeoutMs);
  return true;
}

// Each step checks that its part exists, so this also works after a failed start() and again from
// the destructor.
void ServicesServer::stop() {
  auto& d = *impl_;
  {
    std::lock_guard lock(d.reapMutex);
    // Set under the mutex so that the reaper cannot miss the notification between testing the flag
    // and starting its wait.
    d.stopping = true;
  }
  d.reapCv.notify_all();
  if (d.webSocketRelay) d.webSocketRelay->stop();
  if (d.http) d.http->stop();
  if (d.thread.joinable()) d.thread.join();
  if (d.gate) d.gate->stop();
  // Destroying the checker joins its thread, so this can wait for a node check in progress.
  d.relayChecker.reset();
  if (d.reaper.joinable()) d.reaper.join();
}

int ServicesServer::port() const { return impl_->boundPort; }
std::string ServicesServer::url() const {
  bool tls = !impl_->cfg.certFile.empty();
  std::string host = impl_->cfg.bindAddress == "0.0.0.0" ? "127.0.0.1" : impl_->cfg.bindAddress;
  return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(impl_->boundPort);
}
std::string ServicesServer::webSocketUrl() const { return impl_->webSocketUrl; }
Store& ServicesServer::store() { return *impl_->store; }
void ServicesServer::reapNow() { impl_->reapNow(); }

// Tries the environment variable, then a new file, then the existing file. An empty variable
// counts as unset.
std::string loadOrCreateSecret(const std::string& path, const char* envVar) {
  if (envVar) {
    const char* env = std::getenv(envVar);
    if (env && *env) return env;
  }
  // O_EXCL lets the open itself tell a new file from an existing one, with no gap between a test
  // and the creation; mode 0600 keeps it to the owner.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::string secret = randomHex(32);
    std::string line = secret + "\n";
    // A short write counts as failure, and the file is then removed so that the next start does
    // not take a truncated secret for a real one.
    bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
      ::unlink(path.c_str());
      throw std::runtime_error("cannot write the secret file " + path);
    }
    return secret;
  }
  // An existing file is the one expected failure and leads on to reading it; errno is still the
  // one from open().
  if (errno != EEXIST) throw std::runtime_error("cannot create the secret file " + path + ": " + std::strerror(errno));
  std::ifstream in(path);
  std::string secret;
  // Only the first line counts. Trailing spaces and carriage returns are cut before the length
  // check, so a file saved with Windows line ends gives the same secret.
  if (!in || !std::getline(in, secret)) throw std::runtime_error("cannot read the secret file " + path);
  while (!secret.empty() && (secret.back() == '\r' || secret.back() == ' ')) secret.pop_back();
  if (secret.size() < 16) throw std::runtime_error("the secret in " + path + " is shorter than 16 characters");
  return secret;
}

}  // namespace moto::services
