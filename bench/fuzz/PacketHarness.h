#pragma once
// One packet from the wire into a running peer: a host on the test track with
// a welcomed client whose packets are the input, and a client that the input
// reaches as if from its host. The first byte picks the side and the channel;
// the rest is the packet. Shared by the fuzz target and the corpus replay.
#include <memory>

#include "engine/EngineComponents.h"
#include "engine/platform/AppServices.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "game/GameComponents.h"
#include "game/online/VortaRelay.h"
#include "net/MemoryTransport.h"
#include "net/NetworkManager.h"
#include "net/Protocol.h"

namespace moto::fuzz {

class PacketHarness {
 public:
  PacketHarness() {
    WorldOptions o;
    o.registry = gameRegistry();
    o.consoleLog = false;
    host_ = make(o, true);
    client_ = make(o, false);
    // The client we play on the host: connected and let in.
    hostWire_->push(net::TransportEvent::Type::Connected, 1);
    net::proto::Hello h;
    h.appVersion = host_->get<AppServices>().version();
    net::ByteWriter hello, packet;
    net::proto::write(hello, h);
    net::proto::appendMessage(packet, net::proto::Msg::Hello, hello);
    hostWire_->push(net::TransportEvent::Type::Data, 1, net::Channel::Reliable, packet.data());
    // The host we play for the client: it says welcome.
    clientWire_->push(net::TransportEvent::Type::Connected, 1);
    net::ByteWriter welcome, wpacket;
    welcome.varU(3);
    welcome.varU(30);
    net::proto::appendMessage(wpacket, net::proto::Msg::Welcome, welcome);
    clientWire_->push(net::TransportEvent::Type::Data, 1, net::Channel::Reliable, wpacket.data());
    for (int i = 0; i < 4; ++i) frame();
  }

  void feed(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const bool toHost = (data[0] & 1) == 0;
    const auto ch = (data[0] & 2) ? net::Channel::Unreliable : net::Channel::Reliable;
    std::vector<uint8_t> packet(data + 1, data + size);
    (toHost ? hostWire_ : clientWire_)->push(net::TransportEvent::Type::Data, 1, ch, std::move(packet));
    frame();
    hostWire_->sent.clear();
    clientWire_->sent.clear();
  }

  World& host() { return *host_; }
  World& client() { return *client_; }

 private:
  std::unique_ptr<World> make(const WorldOptions& o, bool asHost) {
    auto w = std::make_unique<World>(o);
    auto t = std::make_unique<net::MemoryTransport>();
    (asHost ? hostWire_ : clientWire_) = t.get();
    w->get<net::NetworkManager>().setTransport(std::move(t));
    if (asHost) w->get<Preferences>().setInt("Mode", 2);
    else w->get<game::DirectJoin>() = {"127.0.0.1", 1, true};
    w->loadSceneNow("TestTrack");
    return w;
  }
  void frame() {
    host_->frame(1.0f / 60);
    client_->frame(1.0f / 60);
  }
  net::MemoryTransport* hostWire_ = nullptr;
  net::MemoryTransport* clientWire_ = nullptr;
  std::unique_ptr<World> host_, client_;
};

}  // namespace moto::fuzz
