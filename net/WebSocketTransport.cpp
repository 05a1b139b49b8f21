// The WebSocket transport's protocol (the relay's side of it is in the
// services' WebSocketRelay), on a WebSocketLink; and the host's transport that
// listens on several at once.
#include "net/WebSocketTransport.h"

#include <chrono>
#include <deque>
#include <set>

#include "net/WebSocketLink.h"

namespace moto::net {

namespace {

using Clock = std::chrono::steady_clock;

// Carries peer messages over a relay's WebSocket, and joins several transports into one. poll()
// drains the link, steps the state from Opening through Admitting to Ready, turns frames into
// queued events and hands out one. On the host's socket a frame is a kind byte (these three), four
// bytes of peer id and, for data, a channel byte and the payload; a player's frame is just channel
// and payload. MultiTransport wraps a list of transports and marks peer ids with the index of the
// one they came through.
constexpr uint8_t kData = 1, kLeft = 2, kCame = 3;
constexpr PeerId kHostPeer = 0;
constexpr PeerId kUnreachedPeer = 0xFFFFFFFF;
// An unreliable message waits behind no more than this on a slow link.
constexpr size_t kSoftQueueBytes = 256 * 1024;

// Quotes a string for the hello message. Control characters become four hex digits: a newline,
// 0x0A, ends as 000a after the backslash and u. The unsigned cast keeps UTF-8 bytes from 0x80 up
// out of that branch, where a signed char would be negative and so below 0x20.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[(c >> 4) & 0xF];
      out += hex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The text of `"key": "..."` in the relay's small replies (escapes kept simple:
// \" and \\ are undone, anything else is kept as written).
std::string jsonField(const std::string& text, const std::string& key) {
  auto at = text.find("\"" + key + "\"");
  if (at == std::string::npos) return {};
  at = text.find(':', at);
  if (at == std::string::npos) return {};
  at = text.find('"', at);
  if (at == std::string::npos) return {};
  std::string out;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) out += text[++i];
    else if (text[i] == '"') return out;
    else out += text[i];
  }
  return {};
}

// Most significant byte first, whatever the machine's order: 0x01020304 is sent as 1, 2, 3, 4.
// peerAt() must read the same order.
void putPeer(std::string& s, PeerId peer) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((peer >> shift) & 0xFF));
}

// Skips the kind byte at 0, so the caller must have checked for at least 5 bytes. Going through
// uint8_t stops a byte such as 0xFF from sign-extending over the others.
PeerId peerAt(const std::string& m) {
  return PeerId(uint8_t(m[1])) << 24 | PeerId(uint8_t(m[2])) << 16 | PeerId(uint8_t(m[3])) << 8 | uint8_t(m[4]);
}

class WebSocketTransport final : public Transport {
 public:
  explicit WebSocketTransport(WebSocketSettings s) : s_(std::move(s)) {}
  ~WebSocketTransport() override { close(); }

  bool listen(const std::string&, uint16_t, int, std::string& error) override { return open(true, error); }
  bool connect(const std::string&, uint16_t, std::string& error) override { return open(false, error); }

  // Messages before Ready, or to a peer the host doesn't know, are dropped silently. The host's
  // header is 1 + 4 + 1 = 6 bytes and a player's is the channel byte alone, so 100 bytes of data
  // go out as 106 or 101; the byte counter takes the 100.
  void send(PeerId peer, Channel channel, const std::vector<uint8_t>& data) override {
    if (state_ != State::Ready) return;
    if (channel == Channel::Unreliable && link_->buffered() > kSoftQueueBytes) return;
    std::string m;
    if (host_) {
      if (!peers_.count(peer)) return;
      m.reserve(6 + data.size());
      m.push_back(char(kData));
      putPeer(m, peer);
    } else {
      if (peer != kHostPeer) return;
      m.reserve(1 + data.size());
    }
    m.push_back(char(channel));
    m.append(data.begin(), data.end());
    link_->sendBinary(std::move(m));
    bytesSent_ += data.size();
    datagramsSent_++;
  }

  void flush() override {}  // the link writes as soon as it is handed a message

  bool poll(TransportEvent& e) override {
    pump();
    if (events_.empty()) return false;
    e = std::move(events_.front());
    events_.pop_front();
    return true;
  }

  // A player's own disconnect queues its event here, as the link is closed at once and no frame
  // will follow. On the host the peer stays in peers_ until the relay's kLeft arrives, so its data
  // is still delivered until then.
  void disconnect(PeerId peer) override {
    if (!host_) {
      if (state_ == State::Ready) events_.push_back({TransportEvent::Type::Disconnected, kHostPeer, Channel::Reliable, {}});
      if (link_) link_->close();
      state_ = State::Closed;
      return;
    }
    // The relay closes the player's socket and says so; Disconnected follows then.
    if (state_ == State::Ready && peers_.count(peer)) link_->sendBinary(leftFrame(peer));
  }

  // Unlike disconnect(), the host forgets the peer at once: later data from it is ignored, and the
  // relay's kLeft finds nothing to erase, so no Disconnected is queued.
  void drop(PeerId peer) override {
    if (!host_) return disconnect(peer);
    if (peers_.erase(peer) && state_ == State::Ready) link_->sendBinary(leftFrame(peer));
  }

  void close() override {
    link_.reset();
    peers_.clear();
    events_.clear();
    state_ = State::Idle;
  }

  uint16_t port() const override { return 0; }
  uint64_t bytesSent() const override { return bytesSent_; }
  uint64_t bytesReceived() const override { return bytesReceived_; }
  uint64_t datagramsSent() const override { return datagramsSent_; }
  uint64_t datagramsReceived() const override { return datagramsReceived_; }
  void setTimeoutMs(uint32_t ms) override { s_.setupTimeoutMs = int(ms); }
  std::string failure() const override {
    return failure_.empty() ? std::string() : "The WebSocket relay failed: " + failure_;
  }

 private:
  // Opening waits for the link, Admitting for the relay's answer to the hello. Failed is set by
  // fail(), Closed by a player's disconnect(); in both, pump() leaves the link alone until open()
  // starts over.
  enum class State { Idle, Opening, Admitting, Ready, Failed, Closed };

  static std::string leftFrame(PeerId peer) {
    std::string m(1, char(kLeft));
    putPeer(m, peer);
    return m;
  }

  bool open(bool host, std::string& error) {
    close();
    host_ = host;
    failure_.clear();
    if (host ? s_.allocationId.empty() : s_.joinCode.empty()) {
      error = host ? "the WebSocket relay needs the host's allocation" : "the WebSocket relay needs the room's join code";
      return false;
    }
    link_ = makeWebSocketLink();
    if (!link_->open(s_.url, s_.caFile, s_.setupTimeoutMs, error)) {
      link_.reset();
      return false;
    }
    state_ = State::Opening;
    // Covers lookup, connect, upgrade and admission as a whole, including the lookup, which the
    // link sets no limit on.
    deadline_ = Clock::now() + std::chrono::milliseconds(s_.setupTimeoutMs);
    return true;
  }

  // What is reported depends on the state before the failure. A connected player gets
  // Disconnected, and the host leaving isn't recorded as a failure; a ready host gets Disconnected
  // for each peer; a player who never got in gets a Connected and Disconnected pair; a host not
  // yet ready gets just the failure text and onFailed.
  void fail(const std::string& why) {
    auto was = state_;
    state_ = State::Failed;
    if (link_) link_->close();
    if (was == State::Ready && !host_) {
      // The host leaving is a player's ordinary end; anything else is the relay's failure.
      events_.push_back({TransportEvent::Type::Disconnected, kHostPeer, Channel::Reliable, {}});
      if (why == "the host left" || why == "the host closed the connection") return;
    }
    if (was == State::Ready && host_) {
      for (PeerId p : peers_) events_.push_back({TransportEvent::Type::Disconnected, p, Channel::Reliable, {}});
      peers_.clear();
    }
    if (!host_ && was != State::Ready) {
      // The layer learns that the host could not be reached as it would from ENet.
      events_.push_back({TransportEvent::Type::Connected, kUnreachedPeer, Channel::Reliable, {}});
      events_.push_back({TransportEvent::Type::Disconnected, kUnreachedPeer, Channel::Reliable, {}});
    }
    failure_ = why;
    // Comes last, after failure_ is set, so the callback can already read failure().
    if (s_.onFailed) s_.onFailed(why);
  }

  void pump() {
    if (!link_ || state_ == State::Failed || state_ == State::Closed || state_ == State::Idle) return;
    WebSocketLinkEvent ev;
    // link_ and state_ are looked at anew for each event, as a callback may have closed the
    // transport and fail() has to end the loop.
    while (link_ && state_ != State::Failed && state_ != State::Closed && link_->next(ev)) {
      switch (ev.type) {
        case WebSocketLinkEvent::Type::Opened: {
          // The token goes in the first message, never in the address (addresses get logged).
          std::string hello = "{\"accessToken\":" + jsonString(s_.accessToken) + "," +
                              (host_ ? "\"allocationId\":" + jsonString(s_.allocationId)
                                     : "\"joinCode\":" + jsonString(s_.joinCode)) +
                              "}";
          link_->sendText(std::move(hello));
          state_ = State::Admitting;
          break;
        }
        case WebSocketLinkEvent::Type::Text:
          if (state_ != State::Admitting) break;
          // A plain text search: the reply has to contain exactly this, with no space after the
          // colon, or it counts as a refusal.
          if (ev.data.find("\"ok\":true") != std::string::npos) {
            state_ = State::Ready;
            if (!host_) events_.push_back({TransportEvent::Type::Connected, kHostPeer, Channel::Reliable, {}});
            else if (s_.onReady) s_.onReady();
          } else {
            std::string why = jsonField(ev.data, "message");
            fail("the relay refused the connection" + (why.empty() ? std::string() : ": " + why));
          }
          break;
        case WebSocketLinkEvent::Type::Binary:
          if (state_ == State::Ready) onBinary(ev.data);
          break;
        case WebSocketLinkEvent::Type::Closed:
          fail(ev.data.empty() ? "the relay closed the connection" : ev.data);
          break;
      }
    }
    // Checked after the queue is drained, so an answer that has already arrived wins over a
    // deadline just passed.
    if ((state_ == State::Opening || state_ == State::Admitting) && Clock::now() > deadline_)
      fail("the WebSocket relay did not answer within " + std::to_string(s_.setupTimeoutMs / 1000) + " s");
  }

  // Drops what doesn't fit the frame layout. For the host, bytes 1 0 0 0 7 1 and then a payload
  // mean data from peer 7 on channel 1, with the payload from index 6; exactly 6 bytes is an empty
  // message. Data from a peer not announced by kCame is ignored.
  void onBinary(const std::string& m) {
    if (m.empty()) return;
    if (!host_) {
      if (uint8_t(m[0]) > 1) return;
      data(kHostPeer, Channel(m[0]), m, 1);
      return;
    }
    if (m.size() < 5) return;
    PeerId peer = peerAt(m);
    if (m[0] == char(kData) && m.size() >= 6 && uint8_t(m[5]) <= 1) {
      if (peers_.count(peer)) data(peer, Channel(m[5]), m, 6);
    } else if (m[0] == char(kCame)) {
      // insert() tells whether the set changed, so a repeated kCame gives no second Connected;
      // erase() does the same for kLeft.
      if (peers_.insert(peer).second) events_.push_back({TransportEvent::Type::Connected, peer, Channel::Reliable, {}});
    } else if (m[0] == char(kLeft)) {
      if (peers_.erase(peer)) events_.push_back({TransportEvent::Type::Disconnected, peer, Channel::Reliable, {}});
    }
  }

  void data(PeerId peer, Channel ch, const std::string& m, size_t from) {
    TransportEvent e{TransportEvent::Type::Data, peer, ch, std::vector<uint8_t>(m.begin() + long(from), m.end())};
    bytesReceived_ += e.data.size();
    datagramsReceived_++;
    events_.push_back(std::move(e));
  }

  WebSocketSettings s_;
  std::unique_ptr<WebSocketLink> link_;
  State state_ = State::Idle;
  bool host_ = false;
  std::set<PeerId> peers_;
  std::deque<TransportEvent> events_;
  Clock::time_point deadline_;
  std::string failure_;
  uint64_t bytesSent_ = 0, bytesReceived_ = 0, datagramsSent_ = 0, datagramsReceived_ = 0;
};

// Peer ids keep their transport in the top bits.
constexpr int kIndexShift = 28;
// The low 28 bits, 0x0FFFFFFF; the four above hold the transport's index. Peer 5 of transport 1
// becomes 0x10000005, and the mask turns it back to 5.
constexpr PeerId kLocalMask = (PeerId(1) << kIndexShift) - 1;

class MultiTransport final : public Transport {
 public:
  explicit MultiTransport(std::vector<std::unique_ptr<Transport>> t) : t_(std::move(t)) {}

  bool listen(const std::string& address, uint16_t port, int maxPeers, std::string& error) override {
    bool any = false;
    std::string errors;
    for (auto& t : t_) {
      std::string e;
      if (t->listen(address, port, maxPeers, e)) any = true;
      else errors += (errors.empty() ? "" : "; ") + e;
    }
    if (!any) error = errors;
    return any;
  }
  bool connect(const std::string& address, uint16_t port, std::string& error) override {
    return !t_.empty() && t_[0]->connect(address, port, error);
  }
  void send(PeerId peer, Channel ch, const std::vector<uint8_t>& data) override {
    if (auto* t = of(peer)) t->send(peer & kLocalMask, ch, data);
  }
  void flush() override {
    for (auto& t : t_) t->flush();
  }
  bool poll(TransportEvent& e) override {
    for (size_t k = 0; k < t_.size(); ++k) {
      // Starts after the transport that delivered last, so a busy one can't starve the others: of
      // three, an event from 2 sets next_ to 3, and the next call tries 0, 1, 2.
      size_t i = (next_ + k) % t_.size();
      if (t_[i]->poll(e)) {
        // Connect/disconnect pairs for an unreached host keep their marker.
        if (e.peer != 0xFFFFFFFF) e.peer = PeerId(i) << kIndexShift | (e.peer & kLocalMask);
        next_ = i + 1;
        return true;
      }
    }
    return false;
  }
  void disconnect(PeerId peer) override {
    if (auto* t = of(peer)) t->disconnect(peer & kLocalMask);
  }
  void drop(PeerId peer) override {
    if (auto* t = of(peer)) t->drop(peer & kLocalMask);
  }
  std::string peerAddress(PeerId peer) const override {
    auto* t = of(peer);
    return t ? t->peerAddress(peer & kLocalMask) : std::string();
  }
  void close() override {
    for (auto& t : t_) t->close();
  }
  uint16_t port() const override { return t_.empty() ? 0 : t_[0]->port(); }
  uint64_t bytesSent() const override { return sum(&Transport::bytesSent); }
  uint64_t bytesReceived() const override { return sum(&Transport::bytesReceived); }
  uint64_t datagramsSent() const override { return sum(&Transport::datagramsSent); }
  uint64_t datagramsReceived() const override { return sum(&Transport::datagramsReceived); }
  void setTimeoutMs(uint32_t ms) override {
    for (auto& t : t_) t->setTimeoutMs(ms);
  }
  // The room goes on while any of its ways in works.
  std::string failure() const override {
    std::string all;
    for (auto& t : t_) {
      std::string f = t->failure();
      if (f.empty()) return {};
      all += (all.empty() ? "" : "; ") + f;
    }
    return all;
  }

 private:
  // Null when the id's top bits name no transport; callers then do nothing, or return an empty
  // address.
  Transport* of(PeerId peer) const {
    size_t i = peer >> kIndexShift;
    return i < t_.size() ? t_[i].get() : nullptr;
  }
  uint64_t sum(uint64_t (Transport::*f)() const) const {
    uint64_t n = 0;
    for (auto& t : t_) n += (t.get()->*f)();
    return n;
  }

  std::vector<std::unique_ptr<Transport>> t_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<Transport> makeWebSocketTransport(WebSocketSettings settings) {
  return std::make_unique<WebSocketTransport>(std::move(settings));
}

// The order matters: a transport's position becomes the index in its peer ids, and connect() and
// port() use the first.
std::unique_ptr<Transport> makeMultiTransport(std::vector<std::unique_ptr<Transport>> transports) {
  return std::make_unique<MultiTransport>(std::move(transports));
}

}  // namespace moto::net
