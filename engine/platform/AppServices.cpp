/*
 * Passes game code's requests on to the World and the window services. Only openURL decides
 * something itself: it tells a shipped page from a web address, checks it, then hands it to the
 * browser or, while no browser is allowed, records it for openedUrls(). Recording counts as
 * success, so a headless run still gets true.
 */
#include "engine/platform/AppServices.h"

#include <filesystem>

#include "engine/core/AssetName.h"
#include "engine/core/Log.h"
#include "engine/platform/WindowServices.h"
#include "engine/scene/ContentLibrary.h"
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
  // Searching from position 0 can only match at the start: "content:web/privacy.html" leaves the
  // page "web/privacy.html".
  if (url.rfind(kContentScheme, 0) == 0) {
    const std::string page = url.substr(std::string_view(kContentScheme).size());
    const std::string path = world_.content().dir() + "/" + page;
    std::error_code ec;
    // The name is checked before the disk is touched, and with ec a failed look-up is simply false
    // instead of an exception.
    if (!isAssetName(page) || !std::filesystem::is_regular_file(path, ec)) {
      world_.log().error("Not opening '" + printable(url) + "': the game ships no such page");
      return false;
    }
#ifdef __EMSCRIPTEN__
    // The page's file system is no address a tab can show: the build puts the
    // game's pages beside the page itself (dist/web/...), under the same names.
    const std::string file = page;
#else
    // A file address needs the full path, and the content folder may be a relative one.
    const std::string file = "file://" + std::filesystem::absolute(path, ec).string();
#endif
    if (!browserAllowed_) {
      world_.log().info("Would open '" + file + "' (no browser in a headless run)");
      openedUrls_.push_back(file);
      return true;
    }
    return openLocalPage(world_, file);
  }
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
