#include "net/NetworkManager.h"

#include "engine/scene/World.h"

namespace moto::net {

NetworkManager::NetworkManager(World& world) : world_(world) {
  hook_ = world_.addPhaseHook(Phase::LateUpdate, 0, [this] { advance(); });
}

NetworkManager::~NetworkManager() { world_.removePhaseHook(hook_); }

void NetworkManager::advance() {
  // Network time is real time: a paused game keeps its session alive.
  tickClock_ += world_.time().unscaledDeltaTime();
  const double period = 1.0 / tickRate_;
  int ticks = 0;
  while (tickClock_ + 1e-9 >= period && ticks < 8) {  // a stall does not flood the tick
    tickClock_ -= period;
    ++tick_;
    ++ticks;
    onTick.raise();
  }
  if (tickClock_ > period) tickClock_ = 0;
}

bool NetworkManager::startHost() {
  if (isListening()) {
    world_.log().error("The networked layer is already running");
    return false;
  }
  localClientId_ = kServerClientId;
  isServer_ = isClient_ = true;
  clients_ = {kServerClientId};
  onServerStarted.raise();
  onClientConnected.raise(kServerClientId);
  onClientStarted.raise();
  return true;
}

bool NetworkManager::startServer() {
  if (isListening()) {
    world_.log().error("The networked layer is already running");
    return false;
  }
  localClientId_ = kServerClientId;
  isServer_ = true;
  onServerStarted.raise();
  return true;
}

bool NetworkManager::startClient() {
  if (isListening()) {
    world_.log().error("The networked layer is already running");
    return false;
  }
  // Without a transport there is no server to reach.
  world_.log().error("No server to connect to: the networked layer has no transport");
  return false;
}

void NetworkManager::shutdown() {
  if (!isListening()) return;
  bool wasHost = isHost();
  bool wasServer = isServer_, wasClient = isClient_;
  isServer_ = isClient_ = false;
  clients_.clear();
  if (wasClient) onClientStopped.raise(wasHost);
  if (wasServer) onServerStopped.raise(wasHost);
}

}  // namespace moto::net
