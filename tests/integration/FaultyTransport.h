#pragma once
// A real transport with a bad line in front of it: what arrives is held back
// by a random delay (on the World's own clock, so hand-stepped Worlds see it),
// unreliable packets are lost at a given rate, and reliable ones now and then
// wait for a resend, in order as ENet keeps them.
#include <deque>
#include <functional>
#include <memory>
#include <random>

#include "net/Transport.h"

namespace moto::peertest {

class FaultyTransport : public net::Transport {
 public:
  struct Line {
    double loss = 0.05;         // of unreliable packets
    double delay = 0.040;       // seconds
    double jitter = 0.020;      // +- seconds, uniform
    double resendDelay = 0.1;   // a reliable packet "lost" waits this much longer
  };
  FaultyTransport(std::unique_ptr<net::Transport> inner, std::function<double()> clock, Line line, uint32_t seed)
      : inner_(std::move(inner)), clock_(std::move(clock)), line_(line), rng_(seed) {}

  bool listen(const std::string& a, uint16_t p, int n, std::string& e) override { return inner_->listen(a, p, n, e); }
  bool connect(const std::string& a, uint16_t p, std::string& e) override { return inner_->connect(a, p, e); }
  void send(net::PeerId p, net::Channel c, const std::vector<uint8_t>& d) override { inner_->send(p, c, d); }
  void flush() override { inner_->flush(); }
  void disconnect(net::PeerId p) override { inner_->disconnect(p); }
  void drop(net::PeerId p) override { inner_->drop(p); }
  std::string peerAddress(net::PeerId p) const override { return inner_->peerAddress(p); }
  net::PeerTraffic peerTraffic(net::PeerId p) const override { return inner_->peerTraffic(p); }
  void close() override {
    inner_->close();
    held_.clear();
  }
  uint16_t port() const override { return inner_->port(); }
  uint64_t bytesSent() const override { return inner_->bytesSent(); }
  uint64_t bytesReceived() const override { return inner_->bytesReceived(); }
  uint64_t datagramsSent() const override { return inner_->datagramsSent(); }
  uint64_t datagramsReceived() const override { return inner_->datagramsReceived(); }
  void setTimeoutMs(uint32_t ms) override { inner_->setTimeoutMs(ms); }
  std::string failure() const override { return inner_->failure(); }

  bool poll(net::TransportEvent& out) override {
    const double now = clock_();
    net::TransportEvent e;
    while (inner_->poll(e)) {
      std::uniform_real_distribution<double> u(0, 1);
      double at = now + line_.delay + (u(rng_) * 2 - 1) * line_.jitter;
      if (e.type == net::TransportEvent::Type::Data && e.channel == net::Channel::Unreliable) {
        if (u(rng_) < line_.loss) {
          ++lost;
          continue;
        }
      } else {
        // Reliable traffic and the connection events keep their order.
        if (e.type == net::TransportEvent::Type::Data && u(rng_) < line_.loss) at += line_.resendDelay;
        at = std::max(at, lastOrdered_);
        lastOrdered_ = at;
      }
      held_.push_back({at, std::move(e)});
    }
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (it->at > now) continue;
      out = std::move(it->event);
      held_.erase(it);
      return true;
    }
    return false;
  }

  int lost = 0;

 private:
  struct Held {
    double at;
    net::TransportEvent event;
  };
  std::unique_ptr<net::Transport> inner_;
  std::function<double()> clock_;
  Line line_;
  std::mt19937 rng_;
  std::deque<Held> held_;
  double lastOrdered_ = 0;
};

}  // namespace moto::peertest
