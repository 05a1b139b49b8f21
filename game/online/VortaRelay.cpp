#include "game/online/VortaRelay.h"

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "net/NetComponents.h"
#include "net/NetworkManager.h"

namespace moto::game {

namespace {
void loadMenu(World& w) {
  // A scene change that takes the layer down is already on its way somewhere.
  if (w.unloadingScene()) return;
  // The menu comes with the start-to-ride screens; the test track has none.
  if (w.sceneExists("Menu")) w.loadScene("Menu");
  else w.log().debug("No \"Menu\" scene to return to; staying here");
}

net::NetworkTransport* transportOf(World& w) {
  GameObject* mp = w.findWithTag("MultiplayerObj");
  return mp ? mp->getComponent<net::NetworkTransport>() : nullptr;
}
}  // namespace

void VortaRelay::reflect(Fields& f) { f("loadingScreen", loadingScreen); }

void VortaRelay::start() {
  if (auto* d = world().tryGet<DirectJoin>(); d && d->wanted) {
    JoinDirect(d->address, d->port);
    return;
  }
  auto& prefs = world().get<Preferences>();
  mode = prefs.getInt("Mode", 0);
  const std::string id = prefs.getString("ID", "");
  switch (mode) {
    case 0: CreateRelay(true, true); break;
    case 1: JoinRelay(id); break;
    case 2: CreateServerLocal(); break;
    default: break;
  }
}

void VortaRelay::CreateRelay(bool, bool) {
  world().log().error("Online play is not available in this build yet: hosting an online room needs the online services");
}

void VortaRelay::JoinRelay(const std::string&) {
  world().log().error("Online play is not available in this build yet: joining an online room needs the online services");
}

void VortaRelay::CreateServerLocal() {
  net::NetworkTransport* t = transportOf(world());
  if (!t) {
    world().log().error("No object tagged \"MultiplayerObj\" with a NetworkTransport: can't host");
    return;
  }
  t->SetConnectionData(kOfflineAddress, kOfflinePort);
  auto& nm = networkManager();
  if (!nm.startHost()) return;
  subscribe(false);
}

void VortaRelay::JoinDirect(const std::string& address, int port) {
  net::NetworkTransport* t = transportOf(world());
  if (!t) {
    world().log().error("No object tagged \"MultiplayerObj\" with a NetworkTransport: can't join");
    return;
  }
  mode = 1;
  t->SetConnectionData(address, port);
  bool ok = networkManager().startClient();
  subscribe(true);
  world().log().debug(std::string("Joined ") + address + ":" + std::to_string(port) + "?: " + (ok ? "True" : "False"));
}

void VortaRelay::subscribe(bool client) {
  auto& nm = networkManager();
  World* w = &world();
  subscribed_ = true;
  if (!client) {
    subs_[0] = nm.onServerStopped.subscribe([w](bool) { loadMenu(*w); });
    subs_[1] = nm.onClientStopped.subscribe([w](bool) { loadMenu(*w); });
    return;
  }
  subs_[0] = nm.onServerStopped.subscribe([w](bool) {
    loadMenu(*w);
    w->get<Preferences>().setString("error", "O Host fechou o servidor inesperadamente");
  });
  subs_[1] = nm.onClientStopped.subscribe([w](bool) {
    // A refusal says why in its own words, for the menu to show.
    const std::string& why = w->get<net::NetworkManager>().refusedReason();
    if (!why.empty()) w->get<Preferences>().setString("error", why);
    loadMenu(*w);
  });
  auto hideLoading = [w] {
    if (GameObject* g = w->findWithTag("LoadingScreen")) g->setActive(false);
  };
  subs_[2] = nm.onClientConnected.subscribe([hideLoading](net::ClientId) { hideLoading(); });
  subs_[3] = nm.onClientDisconnected.subscribe(
      [w](net::ClientId) { w->get<Preferences>().setString("error", "O Host fechou o servidor."); });
  subs_[4] = nm.onClientStarted.subscribe([hideLoading] { hideLoading(); });
}

void VortaRelay::onApplicationFocus(bool hasFocus) {
  isInBackground = !hasFocus;
  world().log().debug(std::string("Focus: ") + (hasFocus ? "True" : "False"));
}

void VortaRelay::DestroyThis() { world().destroy(this); }

void VortaRelay::onDestroy() {
  auto& nm = networkManager();
  if (subscribed_) {
    nm.onServerStopped.unsubscribe(subs_[0]);
    nm.onClientStopped.unsubscribe(subs_[1]);
    nm.onClientConnected.unsubscribe(subs_[2]);
    nm.onClientDisconnected.unsubscribe(subs_[3]);
    nm.onClientStarted.unsubscribe(subs_[4]);
  }
  bool wasHost = nm.isHost();
  // Destroying the manager's object is what shuts the layer down.
  if (GameObject* mp = world().findWithTag("MultiplayerObj")) world().destroy(mp);
  else nm.shutdown();
  if (wasHost && !world().sceneName().empty() && !gameObject().destroyPending()) loadMenu(world());
}

}  // namespace moto::game
