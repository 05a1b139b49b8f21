// The relay transport: ENet on loopback sockets, forwarded by a worker thread
// through a TURN allocation over DTLS (OpenSSL). The STUN/TURN messages are our
// own small codec (Stun.h): a TURN client needs five requests, and keeping them
// here lets the relay run on the worker's own poll loop, beside the proxies.
#include "net/RelayTransport.h"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "engine/core/Fingerprint.h"
#include "net/Stun.h"

namespace moto::net {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Gives the networked layer a Transport whose ENet traffic crosses a TURN relay. ENet lives on the
// main thread, while a worker thread owns the DTLS session, the TURN requests and one loopback
// proxy socket per remote peer, so that ENet sees peers as separate local ports. Set-up goes
// through handshake, Allocate and Permission before the state turns Ready; then datagrams pass
// both ways while timers renew what would expire. The threads share atomics for state and
// stopping, and a mutex guards the error text and the relayed address. The main thread acts on the
// worker's state in poll(), which also starts a client's delayed ENet connect.
constexpr uint16_t kFirstChannel = 0x4000;
constexpr size_t kMaxPeers = 64;  // proxies a host keeps; the relay only lets its own node's peers in
constexpr PeerId kUnreachedPeer = 0xFFFFFFFF;

// The bind leaves the port at 0, so the kernel picks a free one and getsockname() reads it back.
// On failure the result is -1 and `port` is untouched.
int udpSocket(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

std::string certFingerprint(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  X509_digest(cert, EVP_sha256(), md, &len);
  return sha256FingerprintText(md, len);
}

// Lets a pin written ab:cd match AB:CD. The cast to unsigned char is needed because std::toupper
// is undefined for a negative char.
std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The main thread calls start(), stop() and the getters; the private methods run on thread_. The
// state goes from SettingUp to Ready or Failed, or from Ready to Failed, and nothing leaves
// Failed.
class RelayWorker {
 public:
  enum State { SettingUp, Ready, Failed };

  RelayWorker(RelaySettings s, bool host, uint16_t enetPort) : s_(std::move(s)), host_(host), enetPort_(enetPort) {}
  ~RelayWorker() { stop(); }

  // True means that the thread runs, not that the relay works; later errors show through state().
  // A client's one proxy is made before the thread exists, so proxyPort() needs no lock.
  bool start(std::string& error) {
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!host_) {
      auto peer = stun::parseAddress(s_.peerHost, s_.peerPort);
      if (!peer) {
        error = "the host's relayed address '" + s_.peerHost + "' is not an IPv4 address";
        return false;
      }
      peer_ = *peer;
      Proxy p;
      p.fd = udpSocket(proxyPort_);
      if (p.fd < 0) {
        error = "can't open a loopback socket";
        return false;
      }
      p.peer = peer_;
      proxies_[peer_] = p;
    }
    thread_ = std::thread([this] { run(); });
    return true;
  }

  // The flag is set before the wake-up, so the woken worker finds it. wake_ is closed after the
  // join because the worker polls it until then. A second call finds no joinable thread and
  // returns.
  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
  }

  State state() const { return state_.load(); }
  uint16_t proxyPort() const { return proxyPort_; }
  std::string error() const {
    std::lock_guard lock(m_);
    return error_;
  }
  stun::Address relayed() const {
    std::lock_guard lock(m_);
    return relayed_;
  }

 private:
  // What ENet sends to fd goes on to `peer`, and what `peer` sends leaves from fd towards ENet.
  // Copies share the descriptor, so there is no destructor and run() closes it.
  struct Proxy {
    int fd = -1;
    stun::Address peer;
    uint16_t channel = 0;  // 0 until bound
    sockaddr_in enet{};    // client: where ENet sends from
    bool enetKnown = false;
  };
  enum class Kind { Allocate, Refresh, Permission, ChannelBind, Release };
  // A request waiting for its answer. The bytes are kept because a repeat must carry the same
  // transaction id, which is the key in txns_.
  struct Txn {
    Kind kind;
    stun::Address peer;
    uint16_t channel = 0;
    std::vector<uint8_t> bytes;
    Clock::time_point next;
    int tries = 0;
  };

  // The first message wins and later ones are ignored. error_ is written before state_ turns
  // Failed, so a main thread that sees Failed finds the text in place.
  void fail(const std::string& message) {
    {
      std::lock_guard lock(m_);
      if (state_ == Failed) return;
      error_ = message;
    }
    state_ = Failed;
  }

  // Cleans up however setUp() and loop() end. The Release must go out before SSL_shutdown()
  // because it travels inside the session; its answer is not awaited.
  void run() {
    if (setUp()) loop();
    if (allocated_ && ssl_ && state_ != Failed) {
      // Give the allocation back rather than letting it time out on the relay.
      request(Kind::Release);
    }
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
    for (auto& [a, p] : proxies_) ::close(p.fd);
    proxies_.clear();
  }

  // Does the lookup, the DTLS handshake and the certificate check, then leaves the first Allocate
  // in flight. True therefore does not mean Ready: loop() sees the rest through under the same
  // deadline. A stop request returns false without fail(), so it is not reported as an error.
  bool setUp() {
    auto deadline = Clock::now() + std::chrono::milliseconds(s_.setupTimeoutMs);
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (::getaddrinfo(s_.serverHost.c_str(), std::to_string(s_.serverPort).c_str(), &hints, &res) != 0 || !res) {
      fail("can't find the relay '" + s_.serverHost + "'");
      return false;
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool connected = fd_ >= 0 && ::connect(fd_, res->ai_addr, res->ai_addrlen) == 0;
    ::freeaddrinfo(res);
    if (!connected) {
      fail("can't reach the relay " + s_.serverHost + ":" + std::to_string(s_.serverPort));
      return false;
    }
    ctx_ = SSL_CTX_new(DTLS_client_method());
    if (!ctx_) {
      fail("DTLS is not available");
      return false;
    }
    bool pinned = !s_.fingerprint.empty();
    if (!pinned) {
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
      if (!s_.caFile.empty() ? SSL_CTX_load_verify_locations(ctx_, s_.caFile.c_str(), nullptr) != 1
                             : SSL_CTX_set_default_verify_paths(ctx_) != 1) {
        fail("can't read the certificate authorities" + (s_.caFile.empty() ? std::string() : " in " + s_.caFile));
        return false;
      }
    } else {
      // The pinned fingerprint is checked once the handshake is done.
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    }
    ssl_ = SSL_new(ctx_);
    if (!pinned) SSL_set1_host(ssl_, s_.serverHost.c_str());
    // BIO_NOCLOSE keeps fd_ open when SSL_free() frees the BIO; run() closes it afterwards.
    BIO* bio = BIO_new_dgram(fd_, BIO_NOCLOSE);
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &plen);
    BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_CONNECTED, 0, &peer);
    SSL_set_bio(ssl_, bio, bio);
    SSL_set_connect_state(ssl_);
    for (;;) {
      if (stopping_) return false;
      int rc = SSL_do_handshake(ssl_);
      if (rc == 1) break;
      int err = SSL_get_error(ssl_, rc);
      // fd_ is a connected UDP socket, so an ICMP port-unreachable comes back as ECONNREFUSED and
      // is reported at once instead of at the deadline.
      if (err == SSL_ERROR_SYSCALL && errno == ECONNREFUSED) {
        fail("the relay " + s_.serverHost + ":" + std::to_string(s_.serverPort) + " did not answer (nothing listens there)");
        return false;
      }
      if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
        unsigned long e = ERR_get_error();
        char buf[256] = "the DTLS handshake failed";
        if (e) ERR_error_string_n(e, buf, sizeof buf);
        fail(std::string("can't open a secure connection to the relay: ") + buf);
        return false;
      }
      if (Clock::now() > deadline) {
        fail("the relay " + s_.serverHost + ":" + std::to_string(s_.serverPort) + " did not answer the DTLS handshake");
        return false;
      }
      timeval tv{};
      // Waits for the DTLS retransmission timer, held between 1 and 100 ms: a timer of 1 s gives
      // 100, so the deadline is still checked often, and 0 gives 1, so the loop does not spin.
      int wait = DTLSv1_get_timeout(ssl_, &tv) ? int(tv.tv_sec * 1000 + tv.tv_usec / 1000) : 100;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      ::poll(fds, 2, std::min(std::max(wait, 1), 100));
      DTLSv1_handle_timeout(ssl_);
    }
    if (pinned) {
      X509* cert = SSL_get1_peer_certificate(ssl_);
      std::string got = cert ? certFingerprint(cert) : "";
      if (cert) X509_free(cert);
      if (upper(got) != upper(s_.fingerprint)) {
        fail("the relay's certificate is not the one pinned for it");
        return false;
      }
    }
    setupDeadline_ = deadline;
    request(Kind::Allocate);
    return true;
  }

  // --- TURN requests ---
  std::vector<uint8_t> build(const Txn& t, const stun::TransactionId& tid) {
    using namespace stun;
    // Release is sent as a Refresh too: a lifetime of 0 makes the relay drop the allocation, where
    // a real Refresh asks for 600 seconds.
    uint16_t method = t.kind == Kind::Allocate       ? Allocate
                      : t.kind == Kind::Permission   ? CreatePermission
                      : t.kind == Kind::ChannelBind  ? ChannelBind
                                                     : Refresh;
    Builder b(method, Request, tid);
    // The protocol number fills the top byte: 17 << 24 is 0x11000000. The channel number below
    // fills the upper half in the same way, so 0x4000 goes out as 0x40000000.
    if (t.kind == Kind::Allocate) b.u32(RequestedTransport, 17u << 24);  // UDP
    if (t.kind == Kind::Refresh) b.u32(Lifetime, 600);
    if (t.kind == Kind::Release) b.u32(Lifetime, 0);
    if (t.kind == Kind::ChannelBind) b.u32(ChannelNumber, uint32_t(t.channel) << 16);
    if (t.kind == Kind::Permission || t.kind == Kind::ChannelBind) b.xorAddress(XorPeerAddress, t.peer);
    // There is no key until the relay has named its realm and nonce, so the first Allocate goes
    // out unsigned and the 401 it draws supplies both.
    if (key_.empty()) return b.finish();
    b.text(Username, s_.username).text(Realm, realm_).text(Nonce, nonce_);
    return b.finish(key_);
  }

  void request(Kind kind, stun::Address peer = {}, uint16_t channel = 0) {
    Txn t{kind, peer, channel, {}, Clock::now() + 500ms, 1};
    auto tid = stun::newTransactionId();
    t.bytes = build(t, tid);
    write(t.bytes);
    txns_[tid] = std::move(t);
  }

  // Builds the request anew with a fresh id and the present credentials, and counts its tries from
  // the start. timers() repeats the old bytes instead.
  void resend(const Txn& old) { request(old.kind, old.peer, old.channel); }

  void write(const std::vector<uint8_t>& bytes) {
    if (!ssl_) return;
    int rc = SSL_write(ssl_, bytes.data(), int(bytes.size()));
    if (rc <= 0) {
      int err = SSL_get_error(ssl_, rc);
      // A full socket buffer drops the datagram, as UDP would.
      if (err != SSL_ERROR_WANT_WRITE && err != SSL_ERROR_WANT_READ) fail("the secure connection to the relay broke");
    }
  }

  void onResponse(const stun::Message& m, std::span<const uint8_t> raw) {
    auto it = txns_.find(m.tid);
    // When a request was repeated, both copies may be answered; the first answer removed the
    // entry, so the second ends here.
    if (it == txns_.end()) return;
    Txn t = std::move(it->second);
    txns_.erase(it);
    if (m.cls == stun::Failure) {
      int code = m.errorCode();
      // A 401 without a key is the expected reply to the first Allocate, and 438 means that the
      // nonce went stale. Both bring a new nonce to sign the request with again. A 401 once a key
      // exists falls through to fail(), since the same credentials would be refused again.
      if ((code == 401 && key_.empty()) || code == 438) {
        auto realm = m.text(stun::Realm), nonce = m.text(stun::Nonce);
        if (nonce && (realm || !realm_.empty())) {
          if (realm) realm_ = *realm;
          nonce_ = *nonce;
          key_ = stun::longTermKey(s_.username, realm_, s_.password);
          if (t.kind != Kind::Release) resend(t);
          return;
        }
      }
      if (t.kind == Kind::ChannelBind) return;  // Send indications carry the data instead
      if (t.kind == Kind::Release) return;
      std::string what = t.kind == Kind::Allocate     ? "allocation"
                         : t.kind == Kind::Permission ? "permission"
                                                      : "refresh";
      fail("the relay refused the " + what + " (error " + std::to_string(code) +
           (code == 401 ? ": the credentials are not valid" : "") + ")");
      return;
    }
    // Responses to signed requests carry our key's signature; others are not from the relay.
    if (!key_.empty() && !stun::integrityOk(raw, m, key_)) return;
    auto now = Clock::now();
    switch (t.kind) {
      case Kind::Allocate: {
        auto relayed = m.xorAddress(stun::XorRelayedAddress);
        if (!relayed) {
          fail("the relay gave no relayed address");
          return;
        }
        {
          std::lock_guard lock(m_);
          relayed_ = *relayed;
        }
        allocated_ = true;
        // The first refresh comes after half the lifetime but no sooner than 30 seconds: 600 gives
        // 300, and 40 gives 30 rather than 20.
        uint32_t lifetime = m.u32(stun::Lifetime).value_or(600);
        refreshAt_ = now + std::chrono::seconds(std::max<uint32_t>(lifetime / 2, 30));
        // Every allocation of one node relays from its address: allowing it
        // lets in exactly the players who came through this node.
        permissionPeer_ = host_ ? stun::Address{relayed->ip, 0} : stun::Address{peer_.ip, 0};
        request(Kind::Permission, permissionPeer_);
        if (!host_) request(Kind::ChannelBind, peer_, kFirstChannel);
        break;
      }
      case Kind::Permission:
        // The relay passes no peer data without a permission, so this answer, not the Allocate's,
        // makes the worker Ready. A TURN permission lasts 300 seconds; renewing at 240 leaves a
        // minute for repeats.
        permitted_ = true;
        permissionAt_ = now + 240s;
        if (state_ == SettingUp) state_ = Ready;
        break;
      case Kind::ChannelBind:
        for (auto& [a, p] : proxies_)
          if (a == t.peer) p.channel = t.channel;
        rebinds_.push_back({now + 480s, t.peer, t.channel});
        break;
      case Kind::Refresh:
        refreshAt_ = now + 300s;
        break;
      case Kind::Release:
        break;
    }
  }

  // --- data ---
  void fromRelay(const stun::Address& peer, std::span<const uint8_t> data) {
    auto it = proxies_.find(peer);
    if (it == proxies_.end()) {
      // A host makes a proxy when a new peer's first datagram arrives, up to kMaxPeers. A client
      // has its one proxy from start() and ignores other senders.
      if (!host_ || proxies_.size() >= kMaxPeers) return;
      Proxy p;
      uint16_t port = 0;
      p.fd = udpSocket(port);
      if (p.fd < 0) return;
      p.peer = peer;
      it = proxies_.emplace(peer, p).first;
      // % binds tighter than +, so the first peer gets 0x4000, the second 0x4001, and the range
      // ends at 0x4FFE. Proxies stay until the worker ends, so with at most kMaxPeers of them no
      // number comes round twice.
      request(Kind::ChannelBind, peer, uint16_t(kFirstChannel + nextChannel_++ % 0x0FFF));
    }
    Proxy& p = it->second;
    sockaddr_in to = host_ ? loopback(enetPort_) : p.enet;
    if (!host_ && !p.enetKnown) return;
    ::sendto(p.fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

  // Until a channel bind is confirmed, or when it was refused, data goes in a Send indication that
  // names the peer in full. Indications get no answer, so they never enter txns_.
  void toRelay(Proxy& p, std::span<const uint8_t> data) {
    if (p.channel) {
      write(stun::channelData(p.channel, data));
    } else {
      stun::Builder b(stun::Send, stun::Indication, stun::newTransactionId());
      b.xorAddress(stun::XorPeerAddress, p.peer).bytes(stun::DataAttr, data);
      write(b.finish());
    }
  }

  // Reads until OpenSSL has nothing more, as one POLLIN can stand for several datagrams. Each read
  // is taken as one whole message, so nothing is carried over between reads.
  void readRelay() {
    uint8_t buf[2048];
    for (;;) {
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n <= 0) {
        int err = SSL_get_error(ssl_, n);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return;
        fail(err == SSL_ERROR_ZERO_RETURN ? "the relay closed the connection" : "the secure connection to the relay broke");
        return;
      }
      std::span<const uint8_t> in(buf, size_t(n));
      if (auto frame = stun::parseChannelData(in)) {
        // A channel frame carries a number and no address, so the peer comes from the proxy bound
        // to that number. A frame for an unknown channel is dropped.
        for (auto& [a, p] : proxies_)
          if (p.channel == frame->channel) {
            fromRelay(a, frame->data);
            break;
          }
        continue;
      }
      auto m = stun::parse(in);
      if (!m) continue;
      if (m->method == stun::Data && m->cls == stun::Indication) {
        auto peer = m->xorAddress(stun::XorPeerAddress);
        auto data = m->find(stun::DataAttr);
        if (peer && data) fromRelay(*peer, data->value);
      } else if (m->cls == stun::Success || m->cls == stun::Failure) {
        onResponse(*m, in);
      }
    }
  }

  void readProxy(Proxy& p) {
    uint8_t buf[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(p.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) return;
      // Only our own ENet, on loopback, speaks to a proxy.
      if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) continue;
      if (host_ ? ntohs(from.sin_port) != enetPort_ : false) continue;
      // A client can't know ENet's port beforehand, so it learns it from the first datagram; until
      // then fromRelay() has nowhere to deliver.
      if (!host_ && !p.enetKnown) {
        p.enet = from;
        p.enetKnown = true;
      }
      // Datagrams that come before Ready are read and thrown away; left in the socket, they would
      // make every poll in loop() return at once.
      if (state_ == Ready) toRelay(p, std::span<const uint8_t>(buf, size_t(n)));
    }
  }

  void timers() {
    auto now = Clock::now();
    if (state_ == SettingUp && now > setupDeadline_) {
      fail("the relay did not set up the connection in time");
      return;
    }
    for (auto it = txns_.begin(); it != txns_.end();) {
      Txn& t = it->second;
      if (now < t.next) {
        ++it;
        continue;
      }
      // An unanswered bind is let go because Send indications still carry the data. An unanswered
      // Allocate, Refresh or Permission means that the relay is lost.
      if (t.tries >= 6) {
        if (t.kind == Kind::ChannelBind || t.kind == Kind::Release) {
          it = txns_.erase(it);
          continue;
        }
        fail("the relay stopped answering");
        return;
      }
      write(t.bytes);
      t.tries++;
      // tries is already raised here, so repeats go out 0.5, 2.5, 6.5, 14.5 and 22.5 seconds after
      // the first send, and the request is given up at 30.5. Capping the shift at 4 holds the gap
      // at 8 seconds.
      t.next = now + std::chrono::milliseconds(500 << std::min(t.tries, 4));
      ++it;
    }
    // The due time moves on before the request is sent; otherwise every pass of loop() would send
    // another until the answer came.
    if (allocated_ && now > refreshAt_) {
      refreshAt_ = now + 300s;
      request(Kind::Refresh);
    }
    if (permitted_ && now > permissionAt_) {
      permissionAt_ = now + 240s;
      request(Kind::Permission, permissionPeer_);
    }
    for (auto& r : rebinds_)
      if (now > r.at) {
        r.at = now + 480s;
        request(Kind::ChannelBind, r.peer, r.channel);
      }
  }

  // wake_ and fd_ take the first two places, so order[i] belongs to fds[i + 2]. The 50 ms limit on
  // the poll keeps timers() running on a silent connection.
  void loop() {
    std::vector<pollfd> fds;
    std::vector<Proxy*> order;
    while (!stopping_ && state_ != Failed) {
      fds.clear();
      order.clear();
      fds.push_back({wake_, POLLIN, 0});
      fds.push_back({fd_, POLLIN, 0});
      for (auto& [a, p] : proxies_) {
        fds.push_back({p.fd, POLLIN, 0});
        order.push_back(&p);
      }
      ::poll(fds.data(), fds.size(), 50);
      // This can add proxies, but std::map leaves its elements in place, so the pointers in
      // `order` stay valid. A new proxy is polled from the next pass on.
      if (fds[1].revents & POLLIN) readRelay();
      for (size_t i = 0; i < order.size(); ++i)
        if (fds[i + 2].revents & POLLIN) readProxy(*order[i]);
      timers();
    }
  }

  RelaySettings s_;
  bool host_;
  uint16_t enetPort_;
  uint16_t proxyPort_ = 0;
  stun::Address peer_{};
  int fd_ = -1, wake_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<State> state_{SettingUp};
  mutable std::mutex m_;
  std::string error_;
  stun::Address relayed_{};

  // Worker-thread state.
  std::string realm_, nonce_, key_;
  std::map<stun::TransactionId, Txn> txns_;
  std::map<stun::Address, Proxy> proxies_;
  struct Rebind {
    Clock::time_point at;
    stun::Address peer;
    uint16_t channel;
  };
  std::vector<Rebind> rebinds_;
  // The port is 0 because a TURN permission applies to an IP address, whatever the port.
  stun::Address permissionPeer_{};
  bool allocated_ = false, permitted_ = false;
  Clock::time_point setupDeadline_, refreshAt_, permissionAt_;
  uint16_t nextChannel_ = 0;
};

class RelayTransport final : public Transport {
 public:
  explicit RelayTransport(RelaySettings s) : s_(std::move(s)), inner_(makeEnetTransport()) {}
  ~RelayTransport() override { close(); }

  // The address and port asked for are ignored, since players come in by the relayed address. ENet
  // must listen first because the worker needs its port to deliver to. True means that set-up has
  // begun; the outcome shows in poll().
  bool listen(const std::string&, uint16_t, int maxPeers, std::string& error) override {
    close();
    host_ = true;
    if (!inner_->listen("127.0.0.1", 0, maxPeers, error)) return false;
    worker_ = std::make_unique<RelayWorker>(s_, true, inner_->port());
    return worker_->start(error);
  }

  // The host's address comes from the settings. ENet's own connect waits for Ready, as the worker
  // discards datagrams sent before that.
  bool connect(const std::string&, uint16_t, std::string& error) override {
    close();
    host_ = false;
    worker_ = std::make_unique<RelayWorker>(s_, false, 0);
    if (!worker_->start(error)) return false;
    pendingConnect_ = true;
    return true;
  }

  // watchWorker() is called nowhere else, so a pending connect does not start until someone polls.
  bool poll(TransportEvent& e) override {
    watchWorker();
    if (!synthetic_.empty()) {
      e = synthetic_.front();
      synthetic_.pop_front();
      return true;
    }
    return inner_->poll(e);
  }

  void send(PeerId peer, Channel ch, const std::vector<uint8_t>& data) override { inner_->send(peer, ch, data); }
  void flush() override { inner_->flush(); }
  void disconnect(PeerId peer) override { inner_->disconnect(peer); }
  void drop(PeerId peer) override { inner_->drop(peer); }
  // The round trip includes the relay: ENet's packets make the whole way.
  PeerTraffic peerTraffic(PeerId peer) const override { return inner_->peerTraffic(peer); }
  // Resetting the worker joins its thread. listen() and connect() call this first, so the flags
  // and queued events of an earlier session must go too.
  void close() override {
    inner_->close();
    worker_.reset();
    pendingConnect_ = readySaid_ = failSaid_ = false;
    synthetic_.clear();
  }
  uint16_t port() const override { return inner_->port(); }
  uint64_t bytesSent() const override { return inner_->bytesSent(); }
  uint64_t bytesReceived() const override { return inner_->bytesReceived(); }
  uint64_t datagramsSent() const override { return inner_->datagramsSent(); }
  uint64_t datagramsReceived() const override { return inner_->datagramsReceived(); }
  void setTimeoutMs(uint32_t ms) override { inner_->setTimeoutMs(ms); }
  std::string failure() const override {
    return failSaid_ && worker_ ? "The relay server failed: " + worker_->error() : std::string();
  }

 private:
  // The flags make each state count once. The state is read once per poll, so a worker that turned
  // Ready and then Failed between two polls is reported as failed only, and a connect still
  // pending gets the made-up events.
  void watchWorker() {
    if (!worker_) return;
    auto state = worker_->state();
    if (state == RelayWorker::Ready && !readySaid_) {
      readySaid_ = true;
      if (pendingConnect_) {
        pendingConnect_ = false;
        std::string error;
        inner_->connect("127.0.0.1", worker_->proxyPort(), error);
      }
      auto r = worker_->relayed();
      if (s_.onRelayReady) s_.onRelayReady(r.ipText(), r.port);
    } else if (state == RelayWorker::Failed && !failSaid_) {
      failSaid_ = true;
      if (s_.onRelayFailed) s_.onRelayFailed(worker_->error());
      if (pendingConnect_) {
        // The layer learns that the host could not be reached as it would from ENet.
        pendingConnect_ = false;
        synthetic_.push_back({TransportEvent::Type::Connected, kUnreachedPeer, Channel::Reliable, {}});
        synthetic_.push_back({TransportEvent::Type::Disconnected, kUnreachedPeer, Channel::Reliable, {}});
      }
    }
  }

  RelaySettings s_;
  std::unique_ptr<Transport> inner_;
  std::unique_ptr<RelayWorker> worker_;
  bool host_ = false, pendingConnect_ = false, readySaid_ = false, failSaid_ = false;
  std::deque<TransportEvent> synthetic_;
};

}  // namespace

// The worker thread starts with listen() or connect(), not here.
std::unique_ptr<Transport> makeRelayTransport(RelaySettings settings) {
  return std::make_unique<RelayTransport>(std::move(settings));
}

}  // namespace moto::net
