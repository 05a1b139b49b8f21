/*
 * Probes relay nodes from one background thread and publishes the results for other threads to
 * read. Impl::loop() calls check() for one node after another, and up() and health() read what it
 * stored under the same mutex. check() itself is static and keeps nothing between calls: it opens
 * a connected UDP socket, then hands the handshake, the write and the reads to drive(), which
 * repeats each non-blocking step until it finishes or a shared deadline passes. The reason for a
 * failure travels back through `problem`.
 */
#include "services/server/RelayChecker.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/core/Fingerprint.h"

namespace moto::services {

namespace {

using Clock = std::chrono::steady_clock;

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The digest covers the whole encoded certificate, so a renewed certificate needs a new pin even
// if its key stays the same.
std::string fingerprintOf(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  X509_digest(cert, EVP_sha256(), md, &len);
  return sha256FingerprintText(md, len);
}

// Owns the descriptor and both OpenSSL objects, so each early return in check() releases whatever
// exists by then. The descriptor is closed last because the SSL object's BIO still refers to it.
struct Dtls {
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  ~Dtls() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
    if (fd >= 0) ::close(fd);
  }
};

// Runs an SSL step until it completes, fails or the deadline passes; DTLS
// resends its own lost flights on its timer.
template <class Step>
bool drive(Dtls& d, Clock::time_point deadline, Step step, std::string& problem, const char* what) {
  for (;;) {
    int rc = step();
    if (rc > 0) return true;
    int err = SSL_get_error(d.ssl, rc);
    // The UDP socket is connected, so an ICMP "port unreachable" comes back as this errno and ends
    // the check well before the deadline.
    if (err == SSL_ERROR_SYSCALL && errno == ECONNREFUSED) {
      problem = "nothing listens there";
      return false;
    }
    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
      unsigned long e = ERR_get_error();
      char buf[256] = "failed";
      if (e) ERR_error_string_n(e, buf, sizeof buf);
      problem = std::string(what) + ": " + buf;
      // The error queue belongs to the thread, and SSL_get_error() consults it. An entry left here
      // could spoil the next node's check, which loop() runs on the same thread.
      ERR_clear_error();
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      problem = std::string("no answer to the ") + what + " in time";
      return false;
    }
    timeval tv{};
    // The sleep is the shortest of the DTLS timer, the time left and 100 ms. With 900 ms on the
    // timer and 40 ms left it polls for 40 ms; with no timer running it polls for at most 100 ms.
    int wait = DTLSv1_get_timeout(d.ssl, &tv) ? int(tv.tv_sec * 1000 + tv.tv_usec / 1000) : 100;
    pollfd p{d.fd, POLLIN, 0};
    ::poll(&p, 1, int(std::min<int64_t>({int64_t(std::max(wait, 1)), left, 100})));
    DTLSv1_handle_timeout(d.ssl);
  }
}

}  // namespace

bool RelayChecker::check(const RelayNode& node, int timeoutMs, std::string& problem) {
  // Fixed once, so the lookup, handshake, request and reply all draw on the same timeoutMs.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(node.host.c_str(), std::to_string(node.port).c_str(), &hints, &res) != 0 || !res) {
    problem = "its address does not resolve";
    return false;
  }
  Dtls d;
  d.fd = ::socket(res->ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  bool connected = d.fd >= 0 && ::connect(d.fd, res->ai_addr, res->ai_addrlen) == 0;
  ::freeaddrinfo(res);
  if (!connected) {
    problem = "cannot send to it";
    return false;
  }
  d.ctx = SSL_CTX_new(DTLS_client_method());
  if (!d.ctx) {
    problem = "DTLS is not available";
    return false;
  }
  // The certificate is checked against the pinned fingerprint below; a node
  // without one is only asked whether it answers.
  SSL_CTX_set_verify(d.ctx, SSL_VERIFY_NONE, nullptr);
  d.ssl = SSL_new(d.ctx);
  // BIO_NOCLOSE leaves the descriptor to Dtls, which would otherwise close it a second time.
  // SSL_set_bio() below hands the BIO itself to the SSL object.
  BIO* bio = BIO_new_dgram(d.fd, BIO_NOCLOSE);
  sockaddr_storage peer{};
  socklen_t plen = sizeof peer;
  ::getpeername(d.fd, reinterpret_cast<sockaddr*>(&peer), &plen);
  BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_CONNECTED, 0, &peer);
  SSL_set_bio(d.ssl, bio, bio);
  SSL_set_connect_state(d.ssl);
  if (!drive(d, deadline, [&] { return SSL_do_handshake(d.ssl); }, problem, "DTLS handshake")) return false;
  if (!node.fingerprint.empty()) {
    X509* cert = SSL_get1_peer_certificate(d.ssl);
    std::string got = cert ? fingerprintOf(cert) : "";
    if (cert) X509_free(cert);
    if (upper(got) != upper(node.fingerprint)) {
      problem = "its certificate is not the one pinned for it";
      return false;
    }
  }
  // A STUN Binding request: type 0x0001, no attributes, the magic cookie, a random transaction.
  unsigned char req[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  RAND_bytes(req + 8, 12);
  if (!drive(d, deadline, [&] { return SSL_write(d.ssl, req, sizeof req); }, problem, "Binding request")) return false;
  // Stray datagrams do not extend the wait, since every read keeps the original deadline.
  for (;;) {
    unsigned char reply[1500];
    int n = 0;
    if (!drive(d, deadline, [&] { return n = SSL_read(d.ssl, reply, sizeof reply); }, problem, "Binding request"))
      return false;
    // Another transaction's datagram is skipped; a Binding success answers.
    if (n >= 20 && std::memcmp(reply + 8, req + 8, 12) == 0) {
      // 0x0101 is a Binding success. Any other type carrying our transaction id, such as the error
      // response 0x0111, counts as a refusal.
      if (reply[0] == 0x01 && reply[1] == 0x01) return true;
      problem = "it refused the Binding request";
      return false;
    }
  }
}

struct RelayChecker::Impl {
  std::vector<RelayNode> nodes;
  int intervalMs = 5000, timeoutMs = 2000;
  mutable std::mutex m;
  std::condition_variable cv;
  bool stopping = false;
  std::vector<RelayHealth> health;
  std::vector<int> failures;
  std::thread thread;

  void loop() {
    std::unique_lock lock(m);
    while (!stopping) {
      for (size_t i = 0; i < nodes.size() && !stopping; ++i) {
        // A check can block for the whole timeout, so the mutex is released meanwhile and up() and
        // health() need not wait for the network. `nodes` and `timeoutMs` are read without it
        // because they stay unchanged once the thread runs.
        lock.unlock();
        std::string problem;
        auto t0 = Clock::now();
        bool ok = check(nodes[i], timeoutMs, problem);
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        lock.lock();
        // One lost answer is not a dead relay: down after two failures running.
        failures[i] = ok ? 0 : failures[i] + 1;
        auto& h = health[i];
        // From the initial true, the results fail, fail, fail, ok give true, false, false, true.
        h.up = ok || (h.up && failures[i] < 2);
        h.checkedMs = nowMs;
        h.checkSeconds = seconds;
        h.problem = ok ? "" : problem;
      }
      cv.wait_for(lock, std::chrono::milliseconds(intervalMs), [&] { return stopping; });
    }
  }
};

RelayChecker::RelayChecker(std::vector<RelayNode> nodes, int intervalMs, int timeoutMs)
    : impl_(std::make_unique<Impl>()) {
  auto& d = *impl_;
  d.nodes = std::move(nodes);
  d.intervalMs = intervalMs;
  d.timeoutMs = timeoutMs;
  d.health.resize(d.nodes.size());
  d.failures.resize(d.nodes.size());
  // Started last: the loop indexes `health` and `failures` by node, so both must have their full
  // size first.
  d.thread = std::thread([&d] { d.loop(); });
}

// The flag is set under the mutex so that the wake-up cannot fall between the loop's test and its
// wait. A check in progress is not interrupted; the join waits for it.
RelayChecker::~RelayChecker() {
  {
    std::lock_guard lock(impl_->m);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool RelayChecker::up(size_t node) const {
  std::lock_guard lock(impl_->m);
  return node < impl_->health.size() && impl_->health[node].up;
}

std::vector<RelayHealth> RelayChecker::health() const {
  std::lock_guard lock(impl_->m);
  return impl_->health;
}

}  // namespace moto::services
