#include "game/online/VortaRelay.h"

#include "engine/platform/Preferences.h"
#include "engine/platform/AppServices.h"
#include "game/online/OnlineServices.h"
#include "engine/scene/World.h"
#include "net/NetComponents.h"
#include "net/NetworkManager.h"
#include "net/Transport.h"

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

void VortaRelay::reflect(Fields& f) {
  f("loadingScreen", loadingScreen);
}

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
    default:
      // A mode this game doesn't know (a damaged or newer profile) still rides.
      world().log().error("Unknown game mode " + std::to_string(mode) + " under \"Mode\": playing offline");
      mode = 2;
      CreateServerLocal();
      break;
  }
}

void VortaRelay::CreateRelay(bool createLobby, bool willAppearloadingScreen) {
  startRoutine(hosting(createLobby, willAppearloadingScreen));
}

void VortaRelay::JoinRelay(const std::string& lobbyId) { startRoutine(joining(lobbyId)); }

// The text is stored before the scene change so that the menu finds it when it starts. The log
// gets only `message`; the player gets both parts.
void VortaRelay::backToMenu(const std::string& text, const std::string& message) {
  world().log().error(message);
  world().get<Preferences>().setString("error", text + "\nError message: " + message);
  loadMenu(world());
}

std::string VortaRelay::transportsOffered(bool udp, bool webSocket) {
  std::string out = udp ? "dtls" : "";
  if (webSocket) out += out.empty() ? "ws" : " ws";
  return out;
}

bool VortaRelay::reachable(const services::Lobby& lobby) {
  auto it = lobby.data.find("TRANSPORTS");
  std::string ways = " " + (it == lobby.data.end() ? std::string("dtls") : it->second.value) + " ";
  return ways.find(" ws ") != std::string::npos || (net::hasUdp() && ways.find(" dtls ") != std::string::npos);
}

bool VortaRelay::relayData(const services::RelayNodeInfo& node, const services::RelayCredentials& c, bool host,
                           const std::string& peerHost, int peerPort, const std::string& webSocketUrl,
                           const std::string& joinCode) {
  net::NetworkTransport* t = transportOf(world());
  if (!t) {
    world().log().error("No object tagged \"MultiplayerObj\" with a NetworkTransport: can't use the relay");
    return false;
  }
  net::RelayServerData d;
  d.host = node.host;
  d.port = node.port;
  // A desktop host is on both relays; a desktop player takes the DTLS relay
  // when the host is there; a browser has only the WebSocket relay.
  d.connectionType = net::hasUdp() && (host || !peerHost.empty()) ? "dtls" : "ws";
  if (d.connectionType == "ws" && webSocketUrl.empty()) {
    world().log().error(host ? "The online services offer no WebSocket relay, which a browser hosts through"
                             : "The host can't be reached from here: it is on no relay this game can use");
    return false;
  }
  d.webSocketUrl = webSocketUrl;
  d.accessToken = world().get<OnlineServices>().client().accessToken();
  d.joinCode = joinCode;
  d.allocationId = lobbyAll.allocationId;
  d.username = c.username;
  d.key = c.password;
  d.fingerprint = node.fingerprint;
  d.isHost = host;
  d.peerHost = peerHost;
  d.peerPort = peerPort;
  if (host) {
    // Joiners reach the host at its relayed address: the services pass it on.
    World* w = &world();
    std::string allocationId = lobbyAll.allocationId;
    t->onRelayReady = [w, allocationId](const std::string& h, int p) {
      auto call = w->get<OnlineServices>().client().reportRelayedAddress(allocationId, h, p);
      (void)call;
    };
  }
  if (!t->SetRelayServerData(d)) return false;
  world().get<OnlineServices>().relay = true;
  return true;
}

Routine VortaRelay::hosting(bool createLobby, bool willAppearloadingScreen) {
  auto& online = world().get<OnlineServices>();
  const auto svc = online.clientHandle();  // held across the waits below
  // Without services the relay step below fails as a relay failure would.
  if (online.configured() && !svc->isSignedIn()) {
    co_await svc->signInAnonymously();
    world().get<Preferences>().setString(OnlineServices::kSessionKey, svc->sessionToken());
  }
  if (loadingScreen) loadingScreen->setActive(willAppearloadingScreen);
  auto& prefs = world().get<Preferences>();
  int maxPlayers = prefs.getInt("LobbyMaxPlayers", 5);
  std::string joinCode;
  try {
    lobbyAll = co_await svc->createAllocation(maxPlayers);
    if (!relayData(lobbyAll.relay, lobbyAll.credentials, true, "", 0, lobbyAll.webSocketUrl)) {
      backToMenu("Não foi possivel estabelecer uma conexão com o servidor, por favor cheque sua conexão a internet. ",
                 "no relay this game can host through");
      co_return;
    }
    if (!createLobby) {
      // Keeps the lobby already held and starts as host.
      if (!lobby.id.empty()) startRoutine(LobbyHeartBeat(lobby.id, 13));
      networkManager().startHost();
      subscribe(false);
      co_return;
    }
    joinCode = co_await svc->getJoinCode(lobbyAll.allocationId);
  } catch (const services::RelayServiceError& e) {
    backToMenu("Não foi possivel estabelecer uma conexão com o servidor, por favor cheque sua conexão a internet. ",
               e.what());
    co_return;
  }
  const std::string name = prefs.getString("LobbyName", "Error.Name.null");
  services::CreateLobbyOptions options;
  options.isPrivate = false;
  options.data.push_back({"START_KEY", {joinCode, services::DataVisibility::Member}});
  options.data.push_back({"VERSION", {world().get<AppServices>().version(), services::DataVisibility::Public}});
  options.data.push_back(
      {"TRANSPORTS", {transportsOffered(net::hasUdp(), !lobbyAll.webSocketUrl.empty()), services::DataVisibility::Public}});
  lobby = co_await svc->createLobby(name, maxPlayers, options);
  online.lobbyId = lobby.id;
  online.joinCode = joinCode;
  startRoutine(LobbyHeartBeat(lobby.id, 13));
  startRoutine(Checker());
  networkManager().settings().maxPlayers = maxPlayers;
  networkManager().startHost();
  subscribe(false);
  if (loadingScreen) loadingScreen->setActive(false);
}

Routine VortaRelay::joining(std::string lobbyId) {
  auto& online = world().get<OnlineServices>();
  const auto svc = online.clientHandle();  // held across the waits below
  if (loadingScreen) loadingScreen->setActive(true);
  world().log().debug("joining lobby: " + lobbyId);
  const char* failure = "Não foi possivel se conectar, Talvez o Host tenha fechado o servidor ou o servidor está cheio. ";
  try {
    lobby = co_await svc->joinLobbyById(lobbyId);
  } catch (const services::LobbyServiceError& e) {
    backToMenu(failure, e.what());
    co_return;
  }
  online.lobbyId = lobby.id;
  world().log().debug("Joined lobby");
  world().log().debug("joining relay server: ");
  auto key = lobby.data.find("START_KEY");
  if (key == lobby.data.end()) throw std::runtime_error("the lobby has no \"START_KEY\"");
  services::JoinAllocation join;
  try {
    join = co_await svc->joinAllocation(key->second.value);
  } catch (const services::RelayServiceError& e) {
    backToMenu(failure, e.what());
    co_return;
  }
  if (!relayData(join.relay, join.credentials, false, join.hostRelayedHost, join.hostRelayedPort, join.webSocketUrl,
                 key->second.value)) {
    backToMenu(failure, "the host is on no relay this game can use");
    co_return;
  }
  bool ok = networkManager().startClient();
  subscribe(true);
  world().log().debug(std::string("Joined Relay Server?: ") + (ok ? "True" : "False"));
}

Routine VortaRelay::LobbyHeartBeat(std::string lobbyID, float waitTimeSeconds) {
  const auto svc = world().get<OnlineServices>().clientHandle();  // held across the waits below
  for (;;) {
    if (isInBackground) co_return;  // for good, even after the focus comes back
    auto check = svc->getJoinCode(lobbyAll.allocationId);
    bool failed = false;
    std::string message;
    try {
      co_await check;
    } catch (const std::exception& e) {
      failed = true;
      message = e.what();
    }
    if (failed) {
      world().log().warning(message);
      world().get<Preferences>().setString(
          "error",
          "Não foi possivel continuar uma conexão com o servidor, cheque se a sua conexão a internet é estavel. Se o "
          "problema persistir reinicie o jogo. \nMensagem de Erro: " + message);
      world().log().debug("Leaving");
      leave();
      co_return;
    }
    world().log().debug("Here");
    auto ping = svc->sendHeartbeatPing(lobbyID);
    (void)ping;
    co_await WaitForSecondsRealtime(waitTimeSeconds);
  }
}

Routine VortaRelay::Checker() {
  co_await WaitForSeconds(10);
  for (;;) {
    if (isInBackground) {
      world().log().debug("Waiting for 10 seconds;");
      co_await WaitForSeconds(10);
      if (isInBackground) {
        world().log().debug("Leaving");
        // The host hears why the room is gone when the menu comes back.
        world().get<Preferences>().setString("error", kBackgroundMessage);
        leave();
      }
    }
    co_await WaitForSeconds(0.001f);
  }
}

void VortaRelay::leave() {
  auto& svc = world().get<OnlineServices>().client();
  // Read before the tagged object is destroyed below, since both the lobby request and the menu
  // load depend on the role.
  bool host = networkManager().isHost();
  if (mode != 2) {
    // Sent without waiting; a failure here changes nothing for the player.
    if (host) {
      auto call = svc.deleteLobby(lobby.id);
      (void)call;
    } else {
      auto call = svc.removePlayer(world().get<Preferences>().getString("ID", ""), svc.playerId());
      (void)call;
    }
  }
  if (GameObject* mp = world().findWithTag("MultiplayerObj")) world().destroy(mp);
  if (host) loadMenu(world());
}

void VortaRelay::CreateServerLocal() {
  net::NetworkTransport* t = transportOf(world());
  if (!t) {
    world().log().error("No object tagged \"MultiplayerObj\" with a NetworkTransport: can't host");
    return;
  }
  t->SetConnectionData(kOfflineAddress, kOfflinePort);
  auto& nm = networkManager();
  // A failed start returns before subscribe(), so subscribed_ stays false and onDestroy() has
  // nothing to undo.
  if (!nm.startHost()) return;
  subscribe(false);
}

void VortaRelay::JoinDirect(const std::string& address, int port) {
  net::NetworkTransport* t = transportOf(world());
  if (!t) {
    world().log().error("No object tagged \"MultiplayerObj\" with a NetworkTransport: can't join");
    return;
  }
  // Set by hand because start() takes this route before reading "Mode", which would leave it at
  // -1.
  mode = 1;
  t->SetConnectionData(address, port);
  bool ok = networkManager().startClient();
  subscribe(true);
  world().log().debug(std::string("Joined ") + address + ":" + std::to_string(port) + "?: " + (ok ? "True" : "False"));
}

void VortaRelay::subscribe(bool client) {
  auto& nm = networkManager();
  World* w = &world();
  // A session that ended for a reason (a relay that failed, a host that never
  // answered, a refusal) says it in the menu, over anything said before it.
  auto tell = [w] {
    const std::string& why = w->get<net::NetworkManager>().endReason();
    if (!why.empty()) w->get<Preferences>().setString("error", why);
  };
  if (!client) {
    subs_[0] = nm.onServerStopped.scoped([w, tell](bool) {
      tell();
      loadMenu(*w);
    });
    subs_[1] = nm.onClientStopped.scoped([w](bool) { loadMenu(*w); });
    return;
  }
  subs_[0] = nm.onServerStopped.scoped([w](bool) {
    loadMenu(*w);
    w->get<Preferences>().setString("error", "O Host fechou o servidor inesperadamente");
  });
  subs_[1] = nm.onClientStopped.scoped([w, tell](bool) {
    tell();
    loadMenu(*w);
  });
  auto hideLoading = [w] {
    if (GameObject* g = w->findWithTag("LoadingScreen")) g->setActive(false);
  };
  subs_[2] = nm.onClientConnected.scoped([hideLoading](net::ClientId) { hideLoading(); });
  subs_[3] = nm.onClientDisconnected.scoped(
      [w](net::ClientId) { w->get<Preferences>().setString("error", "O Host fechou o servidor."); });
  subs_[4] = nm.onClientStarted.scoped([hideLoading] { hideLoading(); });
}

void VortaRelay::onApplicationFocus(bool hasFocus) {
  // A phone that loses the focus has gone to the background; a desktop window
  // behind another one is still there.
  isInBackground = world().focusLossIsBackground ? !hasFocus : world().inBackground();
  world().log().debug(std::string("Focus: ") + (hasFocus ? "True" : "False"));
}

void VortaRelay::update() {
  if (!world().focusLossIsBackground) isInBackground = world().inBackground();
}

// Removes the component, not its object, so onDestroy() takes a host back to the menu.
void VortaRelay::DestroyThis() { world().destroy(this); }

void VortaRelay::onDestroy() {
  auto& nm = networkManager();
  auto& online = world().get<OnlineServices>();
  if (mode == 0 || mode == 1) {
    // The lobby hears of it; the request outlives this component (its scene is
    // going), so its answer is only logged.
    auto& svc = online.client();
    // Two empty ids (no lobby, no sign-in) do not make a host; and a request
    // that names no lobby, or no player, is not sent at all.
    const std::string me = svc.playerId();
    const bool host = nm.isHost() || (!me.empty() && lobby.hostId == me);
    const std::string lobbyId = host ? lobby.id : world().get<Preferences>().getString("ID", "");
    const bool named = !lobbyId.empty() && (host || !me.empty());
    World* w = &world();
    auto report = [](World* w, Async<void> call) -> Routine {
      try {
        co_await call;
      } catch (const std::exception& e) {
        w->log().warning(std::string("Leaving the lobby: ") + e.what());
      }
    };
    if (online.configured() && named) {
      Async<void> call = host ? svc.deleteLobby(lobbyId) : svc.removePlayer(lobbyId, me);
      w->routines().start(report(w, std::move(call)), nullptr, "VortaRelay");
    }
    online.lobbyId.clear();
    online.joinCode.clear();
    online.relay = false;
  }
  // Before the layer shuts down below: its stop events are not this room's any more.
  for (Subscription& sub : subs_) sub.reset();
  bool wasHost = nm.isHost();
  // Destroying the manager's object is what shuts the layer down.
  if (GameObject* mp = world().findWithTag("MultiplayerObj")) world().destroy(mp);
  else nm.shutdown();
  if (wasHost && !world().sceneName().empty() && !gameObject().destroyPending()) loadMenu(world());
}

}  // namespace moto::game
