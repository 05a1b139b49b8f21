#pragma once
// Application services that reach outside the game: opening a web address in
// the user's browser and telling whether the internet is reachable.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace moto {

class World;

// True when `url` may be handed to a browser: http:// or https:// (any case),
// a host, at most 2048 characters, printable ASCII only (spaces, control and
// non-ASCII characters must be percent-encoded), and no user name before the
// host ("https://bank.example@evil.example" is refused). `why` says what is wrong.
bool isOpenableUrl(std::string_view url, std::string* why = nullptr);

// Opens `url` in the user's browser: xdg-open started directly, with the
// address as its single argument, never through a shell (SDL_OpenURL on
// Android). Anything isOpenableUrl refuses is not opened; an error line says why.
bool openUrl(World& world, std::string_view url);
// Opens a page the game ships ("file:///…", made by AppServices from a
// content name) the same way. In the browser build it is the content name
// itself ("web/privacy.html"), opened beside the page in a new tab.
bool openLocalPage(World& world, const std::string& fileUrl);

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

// Whether the internet looks reachable: asks the system for a route to a
// public address (a UDP socket "connected" to a public DNS server, IPv4 then
// IPv6; no packet is sent, nothing waits on the network). Results are cached
// for two seconds. Desktop systems can't tell carrier from local networks and
// report ReachableViaLocalAreaNetwork. A route is not a guarantee: the
// services themselves still have to answer.
class Reachability {
 public:
  NetworkReachability current();
  // Forgets the cached answer.
  void refresh() { checked_ = false; }
  // Answers `r` from now on instead of asking the system (tests; empty: ask again).
  void setOverride(std::optional<NetworkReachability> r) { override_ = r; }

 private:
  bool checked_ = false;
  std::optional<NetworkReachability> override_;
  NetworkReachability last_ = NetworkReachability::NotReachable;
  std::chrono::steady_clock::time_point at_;
};

// The World's Reachability, for short: world.get<Reachability>().current().
NetworkReachability internetReachability(World& world);

}  // namespace moto
