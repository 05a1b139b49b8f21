#pragma once
// Inside the WebSocket transport: one WebSocket, seen from the main thread.
// The desktop's is Boost.Beast on a worker thread (WebSocketLinkNative.cpp),
// a page's the browser's own (WebSocketLinkBrowser.cpp); the transport's
// protocol (WebSocketTransport.cpp) is the same on both.
#include <cstddef>
#include <memory>
#include <string>

namespace moto::net {

struct WebSocketLinkEvent {
  enum class Type { Opened, Text, Binary, Closed } type = Type::Closed;
  std::string data;  // a message, or why the socket closed
};

class WebSocketLink {
 public:
  virtual ~WebSocketLink() = default;
  // Starts opening; Opened or Closed follows from next(). False with `error`
  // for an address it can't use.
  virtual bool open(const std::string& url, const std::string& caFile, int timeoutMs, std::string& error) = 0;
  virtual void sendText(std::string text) = 0;
  virtual void sendBinary(std::string bytes) = 0;
  // Bytes handed over and not yet written to the socket.
  virtual size_t buffered() const = 0;
  virtual void close() = 0;
  virtual bool next(WebSocketLinkEvent& event) = 0;
};

std::unique_ptr<WebSocketLink> makeWebSocketLink();

}  // namespace moto::net
