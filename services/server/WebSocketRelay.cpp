// The WebSocket relay on Boost.Beast: one network thread runs every socket
// (the relay only copies messages between a room's sockets), and a small pool
// runs the admissions and their re-checks, which ask the store.
#include "services/server/WebSocketRelay.h"

#include <atomic>
#include <utility>  // Asio's coroutine support needs std::exchange first
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace moto::services {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The first byte of a frame on the host's socket. kData and kLeft go both ways: from the host,
// kLeft drops a player; to the host, it reports one gone. kCame is only sent to the host.
constexpr uint8_t kData = 1, kLeft = 2, kCame = 3;
constexpr const char* kPath = "/v1/relay";

// Builds a kind byte, the peer number in four bytes, highest first, then the rest. Peer 258
// becomes 00 00 01 02. The result is shared so that a send queue can keep it until it is written.
std::shared_ptr<const std::string> hostFrame(uint8_t kind, uint32_t peer, std::string_view rest = {}) {
  auto s = std::make_shared<std::string>();
  s->reserve(5 + rest.size());
  s->push_back(char(kind));
  for (int shift = 24; shift >= 0; shift -= 8) s->push_back(char((peer >> shift) & 0xFF));
  s->append(rest);
  return s;
}

// The caller must have checked that the message has at least five bytes. The casts to uint8_t keep
// bytes from 0x80 up from being sign-extended into the higher bits.
uint32_t peerOf(const std::string& m) {
  return uint32_t(uint8_t(m[1])) << 24 | uint32_t(uint8_t(m[2])) << 16 | uint32_t(uint8_t(m[3])) << 8 | uint8_t(m[4]);
}

std::string refusalText(const WsAdmission& a) {
  return nlohmann::json{{"error", {{"code", a.code}, {"message", a.message}}}}.dump();
}

}  // namespace

struct Leg;

// Legs are held weakly here: Impl::legs and the pending handlers own them, so a room never keeps a
// socket alive. Peer numbers count up from 1 and are not reused when a player leaves, so a late
// host message for a departed player cannot reach a newcomer.
struct Room {
  std::weak_ptr<Leg> host;
  std::map<uint32_t, std::weak_ptr<Leg>> players;
  uint32_t nextPeer = 1;
  int maxPlayers = 0;
};

// The network thread owns the rooms and legs and needs no lock for them. Pool threads run only
// admit and still, and post their results back to io. Other threads read the atomic counters, or
// hosts under its mutex. io is declared before the acceptor and timers that use it, so it is
// destroyed after them.
struct WebSocketRelay::Impl {
  WebSocketRelayConfig cfg;
  Admit admit;
  StillAdmitted still;
  asio::io_context io{1};
  std::optional<asio::ssl::context> ssl;
  tcp::acceptor acceptor{io};
  asio::steady_timer recheck{io};
  std::optional<asio::thread_pool> pool;
  std::thread thread;
  int boundPort = 0;
  bool stopping = false;  // network thread only, as everything below
  std::map<std::string, Room> roomsById;
  std::set<std::shared_ptr<Leg>> legs;
  std::map<std::string, int> perAddress;
  std::atomic<size_t> nConnections{0}, nRooms{0};
  mutable std::mutex hostsMutex;  // the rooms with a host, for other threads
  std::set<std::string> hosts;

  void accept();
  void scheduleRecheck();
  void onAdmitted(const std::shared_ptr<Leg>& leg, WsAdmission a);
  void ended(Leg& leg);
  void shutdown();
};

// One socket, plain or TLS; the room logic sees only this.
struct Leg : std::enable_shared_from_this<Leg> {
  // A leg moves from Opening to Auth once the WebSocket is accepted, to Admitting with its first
  // text message, then to Host or Client. A refused leg stays in Admitting until its socket ends.
  // Only ended() sets Closed.
  enum class State { Opening, Auth, Admitting, Host, Client, Closed };

  WebSocketRelay::Impl& relay;
  std::string address;
  State state = State::Opening;
  WsAdmission admission;
  uint32_t peer = 0;  // a player's number in its room
  asio::steady_timer authTimer;
  // Messages waiting to be written, each with its binary flag. The front one may be in flight, so
  // it stays here until wrote() removes it; queued counts its bytes too.
  std::deque<std::pair<std::shared_ptr<const std::string>, bool>> out;
  size_t queued = 0;
  bool writing = false;
  // Once set, send() takes no more messages; pump() writes what is already queued and then the
  // close frame.
  std::optional<websocket::close_reason> closing;

  Leg(WebSocketRelay::Impl& r, std::string addr) : relay(r), address(std::move(addr)), authTimer(r.io) {}
  virtual ~Leg() = default;
  virtual void run() = 0;
  virtual void read() = 0;
  virtual void write(const std::string& bytes, bool binary) = 0;
  virtual void sendClose(const websocket::close_reason& why) = 0;
  virtual void abort() = 0;

  bool admitted() const { return state == State::Host || state == State::Client; }

  // `droppable`: an unreliable message, which a slow reader loses first.
  void send(std::shared_ptr<const std::string> bytes, bool binary, bool droppable = false) {
    // With a soft limit of 100 bytes and 90 queued, a droppable message of 20 is silently lost
    // while a reliable one is still queued. Only passing maxQueueBytes ends the socket.
    if (state == State::Closed || closing) return;
    if (droppable && queued + bytes->size() > relay.cfg.softQueueBytes) return;
    if (queued + bytes->size() > relay.cfg.maxQueueBytes) {
      // A reader this far behind would take the close frame no sooner.
      abort();
      return;
    }
    queued += bytes->size();
    out.emplace_back(std::move(bytes), binary);
    pump();
  }

  // The first close wins; later calls change nothing. The reason is cut to 120 bytes because a
  // WebSocket control frame carries at most 125, two of them the close code.
  void close(websocket::close_code code, const std::string& reason) {
    if (state == State::Closed || closing) return;
    closing = websocket::close_reason(code, reason.substr(0, 120));
    pump();
  }

  // Starts at most one write, since Beast allows no second one on a stream while the first is
  // pending. The close frame waits for an empty queue, so a refusal text sent just before close()
  // still goes out first.
  void pump() {
    if (writing) return;
    if (!out.empty()) {
      writing = true;
      write(*out.front().first, out.front().second);
    } else if (closing) {
      writing = true;  // nothing more is written after the close frame
      sendClose(*closing);
    }
  }

  void wrote(beast::error_code ec) {
    writing = false;
    if (ec) return;  // the read side sees the end too
    // Only now may the front message go, because the finished write was reading from its bytes.
    // Its size leaves queued at the same time, which makes room for new messages.
    if (!out.empty()) {
      queued -= out.front().first->size();
      out.pop_front();
    }
    pump();
  }

  void opened() {
    state = State::Auth;
    authTimer.expires_after(std::chrono::milliseconds(relay.cfg.authDeadlineMs));
    // The timer holds the leg weakly, so waiting does not keep a finished socket alive. The state
    // is checked again because the handler may already be queued when the first message cancels
    // the timer.
    authTimer.async_wait([w = weak_from_this()](beast::error_code ec) {
      auto self = w.lock();
      if (!ec && self && self->state == State::Auth)
        self->close(websocket::close_code::policy_error, "say who you are first");
    });
    read();
  }

  void onMessage(std::string m, bool text) {
    switch (state) {
      case State::Auth: {
        authTimer.cancel();
        if (!text) {
          close(websocket::close_code::policy_error, "say who you are first");
          return;
        }
        state = State::Admitting;
        // Reading waits for the answer: nothing a leg sends before it counts.
        auto* impl = &relay;
        // admit may block on the store, so it runs on the pool. The job holds the leg alive and
        // touches only its address, which is not changed after construction; the answer returns to
        // the network thread, where rooms may be changed. The return below skips read(), and
        // onAdmitted() starts reading again.
        asio::post(*relay.pool, [impl, self = shared_from_this(), m = std::move(m)] {
          WsAdmission a;
          try {
            a = impl->admit(m, self->address);
          } catch (const std::exception&) {
            a = {false, 503, "unavailable", "the services failed to answer; try again"};
          }
          asio::post(impl->io, [impl, self, a = std::move(a)]() mutable { impl->onAdmitted(self, std::move(a)); });
        });
        return;
      }
      case State::Host: onHostMessage(m, text); break;
      case State::Client: onPlayerMessage(m, text); break;
      default: break;
    }
    if (state != State::Closed) read();
  }

  // Looked up afresh for each message rather than kept as a pointer, since the room is erased when
  // its host leaves. Null then, and the callers must check for it.
  Room* room() {
    auto it = relay.roomsById.find(admission.allocationId);
    return it == relay.roomsById.end() ? nullptr : &it->second;
  }

  void malformed() { close(websocket::close_code::policy_error, "malformed message"); }

  void onHostMessage(const std::string& m, bool text) {
    Room* r = room();
    if (text || m.empty() || !r) return malformed();
    // Data is kind, four peer bytes, a delivery byte (0 reliable, 1 droppable) and the payload. 01
    // 00 00 00 02 01 AA reaches player 2 as 01 AA: substr(5) takes off the header but keeps the
    // delivery byte.
    if (m[0] == char(kData) && m.size() >= 6 && uint8_t(m[5]) <= 1) {
      auto it = r->players.find(peerOf(m));
      if (it == r->players.end()) return;  // a player that has just left
      if (auto player = it->second.lock())
        player->send(std::make_shared<const std::string>(m.substr(5)), true, m[5] == 1);
    } else if (m[0] == char(kLeft) && m.size() == 5) {
      auto it = r->players.find(peerOf(m));
      if (it == r->players.end()) return;
      if (auto player = it->second.lock()) player->close(websocket::close_code::normal, "the host closed the connection");
    } else {
      malformed();
    }
  }

  // A player's message starts with the delivery byte, 0 or 1, and names no peer. The relay puts in
  // the number it gave this leg, so a player cannot speak as another. From player 2, 00 AA reaches
  // the host as 01 00 00 00 02 00 AA.
  void onPlayerMessage(const std::string& m, bool text) {
    Room* r = room();
    if (text || m.empty() || uint8_t(m[0]) > 1) return malformed();
    if (!r) return;
    if (auto host = r->host.lock()) host->send(hostFrame(kData, peer, m), true, m[0] == 1);
  }
};

namespace {

// Carries a Leg over a plain or a TLS stream; the requires clauses pick the constructor that fits.
// Each asynchronous call captures self(), so the leg outlives its pending operations even after it
// has left Impl::legs.
template <class Stream>
struct LegOn final : Leg {
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
  websocket::stream<Stream> ws;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;

  LegOn(WebSocketRelay::Impl& r, std::string addr, tcp::socket&& s) requires(!kTls)
      : Leg(r, std::move(addr)), ws(std::move(s)) {}
  LegOn(WebSocketRelay::Impl& r, std::string addr, tcp::socket&& s) requires(kTls)
      : Leg(r, std::move(addr)), ws(std::move(s), *r.ssl) {}

  std::shared_ptr<LegOn> self() { return std::static_pointer_cast<LegOn>(shared_from_this()); }

  void run() override {
    // One ten-second limit covers the TLS handshake and the upgrade request together, so a silent
    // client cannot hold its place. It also still runs while refuseHttp() writes its answer.
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
    if constexpr (kTls) {
      ws.next_layer().async_handshake(asio::ssl::stream_base::server, [s = self()](beast::error_code ec) {
        if (ec) return s->relay.ended(*s);
        s->readUpgrade();
      });
    } else {
      readUpgrade();
    }
  }

  void readUpgrade() {
    http::async_read(ws.next_layer(), buffer, request, [s = self()](beast::error_code ec, size_t) {
      if (ec) return s->relay.ended(*s);
      std::string target(s->request.target());
      // The query string is dropped before comparing, so /v1/relay?x=1 still matches.
      target = target.substr(0, target.find('?'));
      if (!websocket::is_upgrade(s->request) || target != kPath) return s->refuseHttp();
      // The TCP deadline must go before the WebSocket stream's own timeouts take over, or it would
      // cut a working connection ten seconds after it began. With keep-alive pings on, a quiet
      // peer that still answers them is not ended as idle.
      beast::get_lowest_layer(s->ws).expires_never();
      websocket::stream_base::timeout t{};
      t.handshake_timeout = std::chrono::seconds(10);
      t.idle_timeout = std::chrono::milliseconds(s->relay.cfg.idleTimeoutMs);
      t.keep_alive_pings = true;
      s->ws.set_option(t);
      s->ws.read_message_max(s->relay.cfg.maxMessageBytes);
      s->ws.async_accept(s->request, [s](beast::error_code ec2) {
        if (ec2) return s->relay.ended(*s);
        s->opened();
      });
    });
  }

  void refuseHttp() {
    // Held by the handler as well, because async_write only refers to the response and it must
    // live until the write is done.
    auto res = std::make_shared<http::response<http::string_body>>(http::status::not_found, request.version());
    res->set(http::field::content_type, "application/json");
    res->set(http::field::connection, "close");
    res->body() = R"({"error":{"code":"not_found","message":"the WebSocket relay is at )" + std::string(kPath) + R"("}})";
    res->prepare_payload();
    http::async_write(ws.next_layer(), *res, [s = self(), res](beast::error_code, size_t) {
      s->abort();
      s->relay.ended(*s);
    });
  }

  void read() override {
    // Reads one whole message. The buffer is emptied before the message is handed on, because
    // onMessage() may start the next read, which would otherwise append to the old bytes.
    ws.async_read(buffer, [s = self()](beast::error_code ec, size_t) {
      if (ec) return s->relay.ended(*s);
      std::string m = beast::buffers_to_string(s->buffer.data());
      s->buffer.consume(s->buffer.size());
      s->onMessage(std::move(m), s->ws.got_text());
    });
  }

  void write(const std::string& bytes, bool binary) override {
    // This setting belongs to the stream, not to one message; it is right for each only because
    // pump() writes one at a time.
    ws.binary(binary);
    ws.async_write(asio::buffer(bytes), [s = self()](beast::error_code ec, size_t) { s->wrote(ec); });
  }

  void sendClose(const websocket::close_reason& why) override {
    // The reply to a close may never come: the socket ends here either way.
    ws.async_close(why, [s = self()](beast::error_code) {
      s->abort();
      s->relay.ended(*s);
    });
  }

  // Ends the socket without a close frame. Pending operations then finish with an error, and the
  // read handler passes that on to ended(), so the room is tidied there and not here.
  void abort() override {
    beast::error_code ec;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws).close();
  }
};

}  // namespace

void WebSocketRelay::Impl::accept() {
  acceptor.async_accept([impl = this](beast::error_code ec, tcp::socket s) {
    if (impl->stopping) return;
    if (!ec) {
      beast::error_code e2;
      auto remote = s.remote_endpoint(e2);
      std::string addr = e2 ? std::string() : remote.address().to_string();
      // Checked before the new socket is counted: with a cap of 2 per address, the third is closed
      // at once, without an HTTP answer or a Leg.
      if (impl->legs.size() >= size_t(impl->cfg.maxConnections) ||
          impl->perAddress[addr] >= impl->cfg.maxConnectionsPerAddress) {
        s.close(e2);
      } else {
        // Turns off Nagle's algorithm, which could hold small messages back to gather them into
        // larger packets.
        s.set_option(tcp::no_delay(true), e2);
        std::shared_ptr<Leg> leg;
        if (impl->ssl)
          leg = std::make_shared<LegOn<beast::ssl_stream<beast::tcp_stream>>>(*impl, addr, std::move(s));
        else
          leg = std::make_shared<LegOn<beast::tcp_stream>>(*impl, addr, std::move(s));
        impl->legs.insert(leg);
        impl->perAddress[addr]++;
        impl->nConnections = impl->legs.size();
        leg->run();
      }
    }
    impl->accept();
  });
}

void WebSocketRelay::Impl::onAdmitted(const std::shared_ptr<Leg>& leg, WsAdmission a) {
  if (leg->state != Leg::State::Admitting) return;  // closed meanwhile
  // The JSON text is queued before the close, so the client can read the code and message first.
  // The leg joins no room and stays in Admitting until the socket ends.
  auto refuse = [&](WsAdmission r) {
    leg->send(std::make_shared<const std::string>(refusalText(r)), false);
    leg->close(websocket::close_code::policy_error, r.message);
  };
  if (!a.ok) return refuse(a);
  if (a.host) {
    Room& r = roomsById[a.allocationId];
    if (r.host.lock()) return refuse({false, 409, "room_has_host", "the room's host is already on the WebSocket relay"});
    // Starts the room afresh, so peer numbers begin at 1 again and no earlier players remain in
    // it.
    r = Room{};
    r.host = leg;
    r.maxPlayers = a.maxPlayers;
    leg->state = Leg::State::Host;
    std::lock_guard lock(hostsMutex);
    hosts.insert(a.allocationId);
  } else {
    auto it = roomsById.find(a.allocationId);
    std::shared_ptr<Leg> host = it == roomsById.end() ? nullptr : it->second.host.lock();
    if (!host) return refuse({false, 409, "relay_not_ready", "the host is not on the WebSocket relay; try again"});
    Room& r = it->second;
    // The host is not in players and takes no place: with maxPlayers 3, three players fit beside
    // it and the fourth is refused.
    if (int(r.players.size()) >= r.maxPlayers) return refuse({false, 409, "room_full", "the room is full"});
    leg->peer = r.nextPeer++;
    r.players[leg->peer] = leg;
    leg->state = Leg::State::Client;
    // Queued before this leg's first read() below, so the host hears of the player before any of
    // its data.
    host->send(hostFrame(kCame, leg->peer), true);
  }
  // Must come before read(): room() and ended() find the room through admission.allocationId. It
  // comes after the last use of a, which is moved from here.
  leg->admission = std::move(a);
  nRooms = roomsById.size();
  leg->send(std::make_shared<const std::string>(
                nlohmann::json{{"ok", true}, {"role", leg->state == Leg::State::Host ? "host" : "client"}}.dump()),
            false);
  leg->read();
}

void WebSocketRelay::Impl::ended(Leg& leg) {
  // Several handlers may report the same end, such as a failed read and a finished close. Only the
  // first one counts, so the room and the address count are changed once.
  if (leg.state == Leg::State::Closed) return;
  auto was = leg.state;
  leg.state = Leg::State::Closed;
  leg.authTimer.cancel();
  auto it = roomsById.find(leg.admission.allocationId);
  if (was == Leg::State::Host && it != roomsById.end() && it->second.host.lock().get() == &leg) {
    // Taken out first because erasing the room destroys its map, and the players still have to be
    // closed.
    auto players = std::move(it->second.players);
    roomsById.erase(it);
    {
      std::lock_guard lock(hostsMutex);
      hosts.erase(leg.admission.allocationId);
    }
    for (auto& [id, w] : players)
      if (auto p = w.lock()) p->close(websocket::close_code::going_away, "the host left");
  } else if (was == Leg::State::Client && it != roomsById.end()) {
    it->second.players.erase(leg.peer);
    if (auto host = it->second.host.lock()) host->send(hostFrame(kLeft, leg.peer), true);
  }
  nRooms = roomsById.size();
  // Keeps the leg alive through the erase below, since its address is read afterwards. Dropping an
  // address at zero stops perAddress from growing with each client ever seen.
  auto self = leg.shared_from_this();
  if (legs.erase(self) && --perAddress[leg.address] <= 0) perAddress.erase(leg.address);
  nConnections = legs.size();
}

void WebSocketRelay::Impl::scheduleRecheck() {
  if (cfg.recheckMs <= 0 || stopping) return;
  recheck.expires_after(std::chrono::milliseconds(cfg.recheckMs));
  recheck.async_wait([impl = this](beast::error_code ec) {
    if (ec || impl->stopping) return;
    // The pool gets copies of the admissions, because the legs themselves belong to the network
    // thread. Weak pointers let a leg end while its check is still running.
    std::vector<std::pair<std::weak_ptr<Leg>, WsAdmission>> now;
    for (auto& leg : impl->legs)
      if (leg->admitted()) now.emplace_back(leg, leg->admission);
    asio::post(*impl->pool, [impl, now = std::move(now)] {
      std::vector<std::weak_ptr<Leg>> gone;
      for (auto& [leg, a] : now) {
        bool ok = true;
        try {
          ok = impl->still(a);
        } catch (const std::exception&) {
          // A store that is down now is asked again next time.
        }
        if (!ok) gone.push_back(leg);
      }
      asio::post(impl->io, [impl, gone = std::move(gone)] {
        for (auto& w : gone)
          if (auto leg = w.lock())
            leg->close(websocket::close_code::policy_error,
                       leg->state == Leg::State::Host ? "the room has ended" : "no longer admitted to the room");
        // The next round is set only after this one's answers are in, so a slow store delays the
        // checks instead of piling them up.
        impl->scheduleRecheck();
      });
    });
  });
}

void WebSocketRelay::Impl::shutdown() {
  stopping = true;
  beast::error_code ec;
  acceptor.close(ec);
  recheck.cancel();
  // Works on a copy, so the legs stay alive and the walk stays valid whatever ended() takes out of
  // the set. With the acceptor, timers and sockets closed, the loop runs out of work and run()
  // returns.
  auto all = legs;
  for (auto& leg : all) {
    leg->authTimer.cancel();
    leg->abort();
  }
}

WebSocketRelay::WebSocketRelay(WebSocketRelayConfig config, Admit admit, StillAdmitted stillAdmitted)
    : impl_(std::make_unique<Impl>()) {
  impl_->cfg = std::move(config);
  impl_->admit = std::move(admit);
  impl_->still = std::move(stillAdmitted);
}

WebSocketRelay::~WebSocketRelay() { stop(); }

bool WebSocketRelay::start(std::string& error) {
  auto& d = *impl_;
  // Either file alone already asks for TLS, and start() then fails on the other instead of serving
  // plain text.
  if (!d.cfg.certFile.empty() || !d.cfg.keyFile.empty()) {
    d.ssl.emplace(asio::ssl::context::tls_server);
    beast::error_code ec;
    d.ssl->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    d.ssl->use_certificate_chain_file(d.cfg.certFile, ec);
    if (!ec) d.ssl->use_private_key_file(d.cfg.keyFile, asio::ssl::context::pem, ec);
    if (ec) {
      error = "cannot use the certificate " + d.cfg.certFile + " with the key " + d.cfg.keyFile + " for the WebSocket relay";
      return false;
    }
  }
  beast::error_code ec;
  auto address = asio::ip::make_address(d.cfg.bindAddress, ec);
  if (ec) {
    error = "the WebSocket relay's address '" + d.cfg.bindAddress + "' is not an IP address";
    return false;
  }
  tcp::endpoint at(address, uint16_t(d.cfg.port));
  d.acceptor.open(at.protocol(), ec);
  if (!ec) d.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) d.acceptor.bind(at, ec);
  if (!ec) d.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + d.cfg.bindAddress + ":" + std::to_string(d.cfg.port) + " for the WebSocket relay";
    return false;
  }
  // Asks the socket itself, because configured port 0 lets the system choose one.
  d.boundPort = d.acceptor.local_endpoint().port();
  d.pool.emplace(2);
  // The first accept and the recheck timer are set from the caller's thread, before the loop's
  // thread exists, so they cannot race with it. They also give run() work, without which it would
  // return at once.
  d.accept();
  d.scheduleRecheck();
  d.thread = std::thread([&d] { d.io.run(); });
  return true;
}

// Does nothing unless the network thread runs, so the destructor may call it again. Shutdown is
// posted because the sockets belong to that thread. The loop is joined before the pool, and only
// then are legs and rooms cleared from here. It must not be called on the network thread, which
// cannot join itself.
void WebSocketRelay::stop() {
  auto& d = *impl_;
  if (!d.thread.joinable()) return;
  asio::post(d.io, [impl = &d] { impl->shutdown(); });
  d.thread.join();
  d.pool->join();
  // Whatever the pool posted after the loop ended goes, unrun, with the loop.
  d.legs.clear();
  d.roomsById.clear();
}

int WebSocketRelay::port() const { return impl_->boundPort; }
bool WebSocketRelay::tls() const { return impl_->ssl.has_value(); }
size_t WebSocketRelay::connections() const { return impl_->nConnections; }
size_t WebSocketRelay::rooms() const { return impl_->nRooms; }
// May be called from other threads, so it reads the locked set of hosts and not roomsById, which
// belongs to the network thread.
bool WebSocketRelay::hostConnected(const std::string& allocationId) const {
  std::lock_guard lock(impl_->hostsMutex);
  return impl_->hosts.count(allocationId) > 0;
}

}  // namespace moto::services
