// The transports of the browser build. A page has no UDP socket, so neither ENet
// nor the DTLS relay can run there: the direct transport is one without a socket,
// on which a host rides alone (every ride runs through the networked layer, even
// offline), and joining or relaying fails with a reason the player sees. Playing
// with others from a browser goes through the WebSocket relay (WebSocketTransport.h).
#include <functional>
#include <utility>

#include "net/RelayTransport.h"
#include "net/Transport.h"

namespace moto::net {

namespace {

const char* const kNotInBrowser = "playing with others is not in the browser version yet";

class SoloTransport : public Transport {
 public:
  explicit SoloTransport(std::function<void(const std::string&)> onFailed = {}) : onFailed_(std::move(onFailed)) {}
  bool listen(const std::string&, uint16_t port, int, std::string&) override {
    port_ = port ? port : 1;
    failed_ = bool(onFailed_);
    return true;
  }
  bool connect(const std::string&, uint16_t, std::string& error) override {
    error = kNotInBrowser;
    return false;
  }
  void send(PeerId, Channel, const std::vector<uint8_t>&) override {}
  void flush() override {}
  bool poll(TransportEvent&) override {
    // The relay's failure is told from poll(), on the main thread, as the real one does.
    if (failed_ && onFailed_) {
      auto f = std::move(onFailed_);
      onFailed_ = nullptr;
      f(kNotInBrowser);
    }
    return false;
  }
  void disconnect(PeerId) override {}
  void close() override {}
  uint16_t port() const override { return port_; }
  uint64_t bytesSent() const override { return 0; }
  uint64_t bytesReceived() const override { return 0; }
  uint64_t datagramsSent() const override { return 0; }
  uint64_t datagramsReceived() const override { return 0; }
  void setTimeoutMs(uint32_t) override {}

 private:
  std::function<void(const std::string&)> onFailed_;
  bool failed_ = false;
  uint16_t port_ = 0;
};

}  // namespace

std::unique_ptr<Transport> makeEnetTransport(const std::string&) { return std::make_unique<SoloTransport>(); }

std::unique_ptr<Transport> makeRelayTransport(RelaySettings settings) {
  auto failed = std::move(settings.onRelayFailed);
  if (!failed) failed = [](const std::string&) {};
  return std::make_unique<SoloTransport>(std::move(failed));
}

bool hasUdp() { return false; }

}  // namespace moto::net
