#include "engine/platform/AppServices.h"

#include "engine/platform/WindowServices.h"
#include "engine/scene/World.h"

#ifndef MOTOGAME_VERSION
#define MOTOGAME_VERSION "0.0.0"
#endif

namespace moto {

const std::string& AppServices::version() {
  static const std::string v = MOTOGAME_VERSION;
  return v;
}

void AppServices::quit() { world_.requestQuit(); }

bool AppServices::openURL(const std::string& url) {
  if (!browserAllowed_) {
    if (!isOpenableUrl(url)) return openUrl(world_, url);  // the same refusal line
    world_.log().info("Would open '" + url + "' (no browser in a headless run)");
    openedUrls_.push_back(url);
    return true;
  }
  return openUrl(world_, url);
}

bool AppServices::internetReachable() { return internetReachability(world_) != NetworkReachability::NotReachable; }

}  // namespace moto
