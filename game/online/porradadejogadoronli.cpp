/*
 * Runs the menu's room list and its rows. A query's page goes from response into lobbies, and
 * addEntries makes one row per reachable room, handing each row its own copy of the lobby.
 * Refresh() starts the list over, while Continue() appends the page after the one held in
 * response, so it does nothing until a first answer has come. A row's Join() goes back through the
 * browser, which, like Host(), leaves its choice in Preferences before loading the game scene.
 */
#include "game/online/porradadejogadoronli.h"

#include <charconv>

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "engine/ui/Image.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/InputField.h"
#include "game/online/OnlineServices.h"
#include "game/online/ServerPanelManager.h"
#include "game/online/VortaRelay.h"
#include "game/ui/MenuWidgets.h"
#include "game/ui/TextDisplay.h"

namespace moto::game {

namespace {

// The object's own input field wins, then one in its children, then the plain displayed text. A
// null object gives an empty string, which Host() refuses both as a name and as an amount.
std::string textOf(GameObject* o) {
  if (!o) return "";
  if (auto* f = o->getComponent<InputField>()) return f->text();
  if (auto* f = o->getComponentInChildren<InputField>()) return f->text();
  return displayedText(o);
}

// Decodes UTF-8 by lead byte: n is the number of continuation bytes, each adding six bits. For C3
// A9, n is 1, the lead gives 3, and 3 * 64 + 41 = 233 (é). A sequence cut off by the end of the
// string stops early instead of reading past it.
std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if (n) cp = c & (0x3F >> n);
    for (int k = 1; k <= n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += size_t(n) + 1;
    // Past 16 bits a code point takes two units: 0x1F600 becomes D83D DE00, so it counts twice
    // towards the name's length.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

}  // namespace

void porradadejogadoronli::reflect(Fields& f) {
  f("ContentParent", ContentParent);
  f("ServerPanelPrefab", ServerPanelPrefab);
  f("ServerName", ServerName);
  f("PlayerAmount", PlayerAmount);
  f("warning", warning);
  f("status", status);
  f("panel", panel);
  f("refreshing", refreshing, field::transient);
}

void porradadejogadoronli::start() {
  auto& online = world().get<OnlineServices>();
  // The last online failure is the session notice's to tell (once, closable):
  // this screen says only whether online play is there at all.
#ifdef __EMSCRIPTEN__
  // The browser build has no transport to other players yet (no UDP in a page).
  const char* const notThere = "Online play is not in the browser version yet: it comes with the desktop game.";
#else
  const char* const notThere = "Online play is not configured: start the game with --services URL.";
#endif
  if (status) setDisplayedText(status.get(), online.configured() ? "" : notThere);
  if (online.configured()) startRoutine(leaveLeftovers());
}

Routine porradadejogadoronli::leaveLeftovers() {
  const auto svc = world().get<OnlineServices>().clientHandle();
  // The sign-in of the services' start-up may still be under way: the lobby
  // service answers only a signed-in player, so wait for it (a failed sign-in
  // says so itself, and this waits for as long as the menu is there).
  WaitUntil signedIn([svc] { return svc->isSignedIn(); });
  co_await signedIn;
  // What is left here are lobbies the service still counts this player in. The player id is read
  // after the wait because it belongs to the signed-in player.
  auto ids = co_await svc->getJoinedLobbies();
  const std::string me = svc->playerId();
  for (auto& id : ids) co_await svc->removePlayer(id, me);
}

void porradadejogadoronli::Refresh() {
  if (!world().get<OnlineServices>().configured() || !world().get<OnlineServices>().client().isSignedIn()) return;
  startRoutine(refresh());
}

Routine porradadejogadoronli::refresh() {
  // Walks a copy of the child list, so destroying rows can't disturb the loop.
  if (ContentParent)
    for (Transform* c : std::vector<Transform*>(ContentParent->transform().children())) world().destroy(&c->gameObject());
  services::QueryLobbiesOptions o;
  o.count = 10;
  o.skip = 0;
  o.sampleResults = false;
  o.filters = {{services::QueryFilter::Field::AvailableSlots, "0", services::QueryFilter::Op::GT}};
  o.order = {{true}};
  // Kept as a member because LoadSalas() sends the same filters, order and count again, changing
  // just the continuation token.
  queryOptions = o;
  response = co_await world().get<OnlineServices>().client().queryLobbies(queryOptions);
  lobbies = response.results;
  received_ = true;
  addEntries(lobbies);
}

void porradadejogadoronli::addEntries(const std::vector<services::Lobby>& page) {
  for (auto& l : page) {
    // A room this game can't reach (a desktop-only host, seen from a browser) is not offered.
    if (!VortaRelay::reachable(l)) continue;
    GameObject* entry = world().instantiate(ServerPanelPrefab, {}, {}, ContentParent.get());
    if (!entry) continue;
    // The row's start() reads this lobby for its name and count, so it has to be set right after
    // the row is made.
    if (auto* panel = entry->getComponent<ServerPanelManager>()) panel->lobby = l;
  }
}

// v is the scroll position, near 0 at the list's end. An empty last page stops further loading
// until a refresh finds rooms again.
void porradadejogadoronli::Continue(float v) {
  if (v > 0.1f) return;
  if (refreshing || !received_ || lobbies.empty()) return;
  world().log().debug(std::to_string(v));
  // Set before the routine starts: scrolling keeps calling Continue() during the wait and the
  // query, and each call would otherwise load the same page again.
  refreshing = true;
  startRoutine(LoadSalas());
}

Routine porradadejogadoronli::LoadSalas() {
  co_await WaitForSecondsRealtime(1.2f);
  queryOptions.continuationToken = response.continuationToken;
  world().log().debug(queryOptions.continuationToken);
  auto query = world().get<OnlineServices>().client().queryLobbies(queryOptions);
  world().log().debug("Completing");
  response = co_await query;
  world().log().debug("Complete");
  // Holds the newest page alone; the rows of earlier pages stay in the list.
  lobbies = response.results;
  addEntries(lobbies);
  refreshing = false;
}

// The length, 2 to 12 units, covers the whole name, including what follows an end marker. Just the
// low byte of each unit is compared with '0' (48) to 'z' (122): a space (32) and é (233) are
// refused, while Ł (0x141) passes as 65.
bool porradadejogadoronli::acceptableName(const std::string& name) {
  std::u16string units = utf16(name);
  if (units.size() < 2 || units.size() > 12) return false;
  for (char16_t u : units) {
    unsigned low = u & 0xFF;
    if (low == 11) break;  // the widget's end marker: the rest passes as it is
    if (low < 48 || low > 122) return false;
  }
  return true;
}

void porradadejogadoronli::Host() {
  std::string name = textOf(ServerName.get());
  if (!acceptableName(name)) {
    if (warning) warning->setActive(true);
    return;
  }
  auto& prefs = world().get<Preferences>();
  prefs.setInt("Mode", 0);
  prefs.setString("LobbyName", name);
  std::string amount = textOf(PlayerAmount.get());
  int n = 0;
  auto [end, ec] = std::from_chars(amount.data(), amount.data() + amount.size(), n);
  // The end check refuses text with anything after the number, such as "4a"; empty or overflowing
  // text fails through ec. The scene is not loaded then, though the mode and name are already
  // stored.
  if (ec != std::errc() || end != amount.data() + amount.size()) {
    world().log().error("The player amount '" + amount + "' is not a whole number");
    return;
  }
  prefs.setInt("LobbyMaxPlayers", n);
  world().loadScene("JogoCena");
}

void porradadejogadoronli::Join(const std::string& lobby) {
  auto& prefs = world().get<Preferences>();
  prefs.setInt("Mode", 1);
  world().log().debug("LobbyCode: " + lobby);
  prefs.setString("ID", lobby);
  world().loadScene("JogoCena");
}

void PlayersIndicator::reflect(Fields& f) {
  f("min", min);
  f("max", max);
  f("img", img);
  f("color", color);
}

void ServerPanelManager::reflect(Fields& f) {
  f("ServerName", ServerName);
  f("PlayerCount", PlayerCount);
  f("Indicator", Indicator);
  f("Indicators", Indicators);
  f("simulate", simulate);
  f("PlayerModifier", PlayerModifier);
}

void ServerPanelManager::start() {
  setDisplayedText(ServerName.get(), lobby.name);
  int players = int(lobby.players.size());
  setDisplayedText(PlayerCount.get(), std::to_string(players) + "/" + std::to_string(lobby.maxPlayers));
  // 3 players of 8 give 0.375; a lobby without a maximum counts as empty rather than dividing by
  // zero.
  float ratio = lobby.maxPlayers > 0 ? float(players) / float(lobby.maxPlayers) : 0.0f;
  world().log().debug(std::to_string(ratio));
  pick(ratio);
}

// Both bounds are inclusive and the loop runs on after a match, so where two ranges meet the later
// entry wins. A ratio outside the ranges leaves the indicator as it was.
void ServerPanelManager::pick(float ratio) {
  if (!Indicator) return;
  for (auto& i : Indicators)
    if (i.min <= ratio && ratio <= i.max) {
      if (i.img) Indicator->setSprite(i.img);
      Indicator->color = i.color;
    }
}

void ServerPanelManager::update() {
  if (!simulate) return;
  pick(PlayerModifier);
  setDisplayedText(PlayerCount.get(), std::to_string(lobby.maxPlayers * lobby.maxPlayers) + "/" +
                                          std::to_string(lobby.maxPlayers));
}

void ServerPanelManager::Join() {
  if (auto* browser = world().findObjectOfType<porradadejogadoronli>()) browser->Join(lobby.id);
}

}  // namespace moto::game
