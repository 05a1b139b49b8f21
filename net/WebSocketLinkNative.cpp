// The desktop's WebSocket: Boost.Beast (with Boost.Asio, and OpenSSL for
// wss) on a worker thread of its own, so neither the TCP connect nor the TLS
// handshake ever blocks a frame. Events cross to the main thread in a queue.
#include <openssl/ssl.h>

#include <atomic>
#include <utility>  // Asio's coroutine support needs std::exchange first
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "net/WebSocketLink.h"

namespace moto::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Runs one WebSocket connection on a worker thread and hands its events to the thread that polls
// it. open() parses the address, builds a plain or TLS connection and starts the thread; the
// connection then resolves, connects, upgrades, keeps one read pending and writes its queue one
// message at a time. The caller reaches a running connection by posting handlers to the
// io_context, and events come back through a mutex-guarded queue that next() empties. close() has
// to stop and join the thread before the connection object can be destroyed.
struct Url {
  bool tls = false;
  std::string host, port, path;
};

// Splits the address by hand: after the scheme, relay:81/a gives host relay, port 81 and path /a.
// A missing path becomes /, a missing or empty port 443 for TLS and 80 otherwise. An unknown
// scheme, an empty host or a port with anything but digits gives nullopt.
std::optional<Url> parseUrl(const std::string& url) {
  Url u;
  std::string rest;
  if (url.rfind("ws://", 0) == 0) {
    rest = url.substr(5);
  } else if (url.rfind("wss://", 0) == 0) {
    u.tls = true;
    rest = url.substr(6);
  } else {
    return std::nullopt;
  }
  auto slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  u.path = slash == std::string::npos ? "/" : rest.substr(slash);
  // An IPv6 host has colons of its own, so the port is looked for after the bracket: in [a::b]:81
  // the bracket closes at 5 and the port starts at 7.
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    u.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') u.port = authority.substr(close + 2);
  } else {
    auto colon = authority.rfind(':');
    u.host = authority.substr(0, colon);
    if (colon != std::string::npos) u.port = authority.substr(colon + 1);
  }
  if (u.port.empty()) u.port = u.tls ? "443" : "80";
  if (u.host.empty() || u.port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return u;
}

class NativeLink;

// The socket, plain or TLS, on the worker thread.
struct Conn {
  virtual ~Conn() = default;
  virtual void start() = 0;
  virtual void write(std::shared_ptr<std::string> m, bool binary) = 0;
  virtual void close() = 0;
};

class NativeLink final : public WebSocketLink {
 public:
  ~NativeLink() override { close(); }

  bool open(const std::string& url, const std::string& caFile, int timeoutMs, std::string& error) override;

  void sendText(std::string text) override { post(std::move(text), false); }
  void sendBinary(std::string bytes) override { post(std::move(bytes), true); }
  size_t buffered() const override { return buffered_.load(); }

  // A joinable thread is the sign of a running link, so a call before open(), or a second one,
  // returns at once. The work is posted because conn_ belongs to the worker while it runs; the
  // caller touches it again after join().
  void close() override {
    if (!thread_.joinable()) return;
    asio::post(io_, [this] {
      if (conn_) conn_->close();
      // A relay that never answers the close frame holds nothing up for long.
      stopTimer_.expires_after(std::chrono::milliseconds(500));
      // The work guard keeps run() going even after the connection has ended, so this handler is
      // what lets the thread finish.
      stopTimer_.async_wait([this](beast::error_code) { work_.reset(); io_.stop(); });
    });
    thread_.join();
    conn_.reset();
  }

  bool next(WebSocketLinkEvent& e) override {
    std::lock_guard lock(m_);
    if (events_.empty()) return false;
    e = std::move(events_.front());
    events_.pop_front();
    return true;
  }

  // Worker side.
  void push(WebSocketLinkEvent::Type t, std::string data = {}) {
    std::lock_guard lock(m_);
    if (t == WebSocketLinkEvent::Type::Closed) {
      if (closedSaid_) return;
      closedSaid_ = true;
    }
    events_.push_back({t, std::move(data)});
  }
  void written(size_t n) { buffered_ -= n; }

  asio::io_context io_{1};
  std::optional<asio::ssl::context> ssl_;
  Url url_;
  int timeoutMs_ = 10000;

 private:
  void post(std::string m, bool binary) {
    if (!thread_.joinable()) return;
    // Counted on the caller's thread, so buffered() includes the message at once. written() takes
    // the same size off when the write completes or the message is dropped.
    buffered_ += m.size();
    asio::post(io_, [this, m = std::make_shared<std::string>(std::move(m)), binary] {
      if (conn_) conn_->write(m, binary);
      else written(m->size());
    });
  }

  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  asio::steady_timer stopTimer_{io_};
  std::unique_ptr<Conn> conn_;
  std::thread thread_;
  std::atomic<size_t> buffered_{0};
  std::mutex m_;
  std::deque<WebSocketLinkEvent> events_;
  bool closedSaid_ = false;
};

template <class Stream>
struct ConnOn final : Conn {
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
  NativeLink& link;
  tcp::resolver resolver;
  websocket::stream<Stream> ws;
  beast::flat_buffer buffer;
  std::deque<std::pair<std::shared_ptr<std::string>, bool>> out;
  bool writing = false, open = false, closing = false;

  explicit ConnOn(NativeLink& l) requires(!kTls) : link(l), resolver(l.io_), ws(l.io_) {}
  explicit ConnOn(NativeLink& l) requires(kTls) : link(l), resolver(l.io_), ws(l.io_, *l.ssl_) {}

  void fail(const std::string& what, beast::error_code ec) {
    link.push(WebSocketLinkEvent::Type::Closed, what + (ec ? ": " + ec.message() : std::string()));
  }

  std::string where() const { return link.url_.host + ":" + link.url_.port; }

  void start() override {
    resolver.async_resolve(link.url_.host, link.url_.port, [this](beast::error_code ec, tcp::resolver::results_type r) {
      if (ec) return fail("can't find the WebSocket relay " + link.url_.host, ec);
      auto& tcpLayer = beast::get_lowest_layer(ws);
      // One deadline for the connect and the TLS handshake together: of 10000 ms, a connect that
      // takes 4 s leaves 6 s for the handshake. The name lookup before it isn't covered.
      tcpLayer.expires_after(std::chrono::milliseconds(link.timeoutMs_));
      tcpLayer.async_connect(r, [this](beast::error_code ec2, const tcp::endpoint&) {
        if (ec2) return fail("can't reach the WebSocket relay " + where(), ec2);
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ignored);
        if constexpr (kTls) {
          // The certificate must be the relay's own name's.
          SSL_set_tlsext_host_name(ws.next_layer().native_handle(), link.url_.host.c_str());
          // SNI, set above, tells a server with several names which certificate to present; this
          // callback checks that certificate against the host, which the chain check alone doesn't
          // do. Both have to be set before the handshake.
          ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(link.url_.host));
          ws.next_layer().async_handshake(asio::ssl::stream_base::client, [this](beast::error_code ec3) {
            if (ec3) return fail("can't open a secure connection to the WebSocket relay " + where(), ec3);
            upgrade();
          });
        } else {
          upgrade();
        }
      });
    });
  }

  void upgrade() {
    // The websocket layer runs its own timers from here; the deadline left from the connect would
    // otherwise cut the open connection off.
    beast::get_lowest_layer(ws).expires_never();
    websocket::stream_base::timeout t = websocket::stream_base::timeout::suggested(beast::role_type::client);
    t.handshake_timeout = std::chrono::milliseconds(link.timeoutMs_);
    // With pings on, Beast sends one after half this time, 10 s of silence, and gives up when 20 s
    // pass with nothing received.
    t.idle_timeout = std::chrono::seconds(20);
    t.keep_alive_pings = true;
    ws.set_option(t);
    ws.read_message_max(1 << 20);
    ws.async_handshake(link.url_.host + ":" + link.url_.port, link.url_.path, [this](beast::error_code ec) {
      if (ec) return fail("the WebSocket relay " + where() + " refused the connection", ec);
      open = true;
      link.push(WebSocketLinkEvent::Type::Opened);
      read();
      pump();
    });
  }

  void read() {
    ws.async_read(buffer, [this](beast::error_code ec, size_t) {
      if (ec) {
        std::string why = ws.reason().reason.empty() ? std::string("the WebSocket relay closed the connection")
                                                     : std::string(ws.reason().reason.data(), ws.reason().reason.size());
        // An orderly close isn't an error to describe. Clearing ec also keeps the relay's reason
        // free of a suffix, which matters because WebSocketTransport compares it word for word.
        if (ec == websocket::error::closed) ec = {};
        return fail(why, ec);
      }
      link.push(ws.got_text() ? WebSocketLinkEvent::Type::Text : WebSocketLinkEvent::Type::Binary,
                beast::buffers_to_string(buffer.data()));
      // async_read appends to the buffer, so without this the next message would arrive glued to
      // this one.
      buffer.consume(buffer.size());
      read();
    });
  }

  void write(std::shared_ptr<std::string> m, bool binary) override {
    out.emplace_back(std::move(m), binary);
    pump();
  }

  void pump() {
    // Beast allows one write at a time, so a message waits in the queue for the one before it, and
    // for the upgrade; the completion handler calls pump() again.
    if (!open || writing || closing || out.empty()) return;
    writing = true;
    ws.binary(out.front().second);
    ws.async_write(asio::buffer(*out.front().first), [this](beast::error_code ec, size_t) {
      writing = false;
      if (!out.empty()) {
        link.written(out.front().first->size());
        out.pop_front();
      }
      if (!ec) pump();
    });
  }

  void close() override {
    closing = true;
    // What waits is dropped; a write under way finishes on its own.
    while (out.size() > (writing ? 1u : 0u)) {
      link.written(out.back().first->size());
      out.pop_back();
    }
    // Before the upgrade is done there is no WebSocket to close politely, so the lookup is
    // cancelled and the socket closed, which makes the pending step finish with an error.
    if (open) {
      ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
    } else {
      beast::error_code ignored;
      resolver.cancel();
      beast::get_lowest_layer(ws).socket().close(ignored);
    }
  }
};

bool NativeLink::open(const std::string& url, const std::string& caFile, int timeoutMs, std::string& error) {
  close();
  auto u = parseUrl(url);
  if (!u) {
    error = "'" + url + "' is not a ws:// or wss:// address";
    return false;
  }
  url_ = *u;
  timeoutMs_ = timeoutMs;
  if (url_.tls) {
    ssl_.emplace(asio::ssl::context::tls_client);
    ssl_->set_verify_mode(asio::ssl::verify_peer);
    beast::error_code ec;
    if (!caFile.empty()) ssl_->load_verify_file(caFile, ec);
    else ssl_->set_default_verify_paths(ec);
    if (ec) {
      error = "can't read the certificate authorities" + (caFile.empty() ? std::string() : " in " + caFile);
      return false;
    }
    conn_ = std::make_unique<ConnOn<beast::ssl_stream<beast::tcp_stream>>>(*this);
  } else {
    conn_ = std::make_unique<ConnOn<beast::tcp_stream>>(*this);
  }
  // After close() has stopped the context, run() would return at once without this. The guard then
  // keeps run() alive while no operation is pending.
  io_.restart();
  work_.emplace(io_.get_executor());
  closedSaid_ = false;
  asio::post(io_, [this] { conn_->start(); });
  thread_ = std::thread([this] { io_.run(); });
  return true;
}

}  // namespace

std::unique_ptr<WebSocketLink> makeWebSocketLink() { return std::make_unique<NativeLink>(); }

}  // namespace moto::net
