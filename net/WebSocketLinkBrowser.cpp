// A page's WebSocket: the browser's own, through emscripten's WebSocket API
// (-lwebsocket.js). Its callbacks run on the page's main thread between
// frames; they only queue what happened for the transport's poll().
#include <emscripten/websocket.h>

#include <deque>

#include "net/WebSocketLink.h"

namespace moto::net {

namespace {

// Queues what a browser socket reports and hands it out one event at a time through next(). open()
// creates the socket and registers static callbacks, which get this object as their user pointer
// and push onto events_; an error and a close both end in closed(). Sending goes straight to the
// browser and does nothing without a socket. Callbacks and callers share one thread, so the queue
// needs no lock.
class BrowserLink final : public WebSocketLink {
 public:
  ~BrowserLink() override { close(); }

  bool open(const std::string& url, const std::string&, int, std::string& error) override {
    close();
    if (!emscripten_websocket_is_supported()) {
      error = "this browser has no WebSocket";
      return false;
    }
    if (url.rfind("ws://", 0) != 0 && url.rfind("wss://", 0) != 0) {
      error = "'" + url + "' is not a ws:// or wss:// address";
      return false;
    }
    EmscriptenWebSocketCreateAttributes a;
    emscripten_websocket_init_create_attributes(&a);
    a.url = url.c_str();
    a.protocols = nullptr;
    socket_ = emscripten_websocket_new(&a);
    if (socket_ <= 0) {
      // A page served over https may open wss:// only.
      error = "the browser would not open " + url;
      // Back to 0 because the other methods take any other value for a live socket.
      socket_ = 0;
      return false;
    }
    // Registering after creation loses no event: the browser can't run a callback before this call
    // has returned to it.
    emscripten_websocket_set_onopen_callback(socket_, this, &BrowserLink::onOpen);
    emscripten_websocket_set_onmessage_callback(socket_, this, &BrowserLink::onMessage);
    emscripten_websocket_set_onerror_callback(socket_, this, &BrowserLink::onError);
    emscripten_websocket_set_onclose_callback(socket_, this, &BrowserLink::onClose);
    return true;
  }

  void sendText(std::string text) override {
    if (socket_) emscripten_websocket_send_utf8_text(socket_, text.c_str());
  }
  void sendBinary(std::string bytes) override {
    if (socket_) emscripten_websocket_send_binary(socket_, bytes.data(), uint32_t(bytes.size()));
  }
  size_t buffered() const override {
    unsigned long long n = 0;
    if (socket_) emscripten_websocket_get_buffered_amount(socket_, &n);
    return size_t(n);
  }
  // Zeroing the handle makes a second close() do nothing. Events already queued stay readable
  // through next().
  void close() override {
    if (!socket_) return;
    emscripten_websocket_close(socket_, 1000, "");
    emscripten_websocket_delete(socket_);
    socket_ = 0;
  }
  bool next(WebSocketLinkEvent& e) override {
    if (events_.empty()) return false;
    e = std::move(events_.front());
    events_.pop_front();
    return true;
  }

 private:
  static EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* self) {
    static_cast<BrowserLink*>(self)->events_.push_back({WebSocketLinkEvent::Type::Opened, {}});
    return EM_TRUE;
  }
  static EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* m, void* self) {
    // Copied because the message buffer belongs to the callback. The text "ok" arrives as 3 bytes
    // and is queued as 2; binary data keeps a trailing zero.
    std::string data(reinterpret_cast<const char*>(m->data), m->numBytes);
    // A text message comes with its terminating zero.
    if (m->isText && !data.empty() && data.back() == '\0') data.pop_back();
    static_cast<BrowserLink*>(self)->events_.push_back(
        {m->isText ? WebSocketLinkEvent::Type::Text : WebSocketLinkEvent::Type::Binary, std::move(data)});
    return EM_TRUE;
  }
  static EM_BOOL onError(int, const EmscriptenWebSocketErrorEvent*, void* self) {
    static_cast<BrowserLink*>(self)->closed("can't reach the WebSocket relay");
    return EM_TRUE;
  }
  static EM_BOOL onClose(int, const EmscriptenWebSocketCloseEvent* c, void* self) {
    static_cast<BrowserLink*>(self)->closed(c->reason[0] ? std::string(c->reason) : "the WebSocket relay closed the connection");
    return EM_TRUE;
  }
  // A browser follows a failed connection's error event with a close event. The first of them
  // gives the reason and the second is dropped, so the transport sees a single Closed.
  void closed(std::string why) {
    if (closedSaid_) return;
    closedSaid_ = true;
    events_.push_back({WebSocketLinkEvent::Type::Closed, std::move(why)});
  }

  EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
  std::deque<WebSocketLinkEvent> events_;
  bool closedSaid_ = false;
};

}  // namespace

std::unique_ptr<WebSocketLink> makeWebSocketLink() { return std::make_unique<BrowserLink>(); }

}  // namespace moto::net
