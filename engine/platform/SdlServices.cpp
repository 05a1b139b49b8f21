// Opening web addresses and checking reachability.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#ifdef __ANDROID__
#include <SDL.h>
#endif

#include "engine/core/AssetName.h"
#include "engine/platform/WindowServices.h"
#include "engine/scene/World.h"
#ifdef __EMSCRIPTEN__
#include "engine/platform/BrowserPlatform.h"
#endif

// POSIX leaves this declaration to the program; launchBrowser passes it on so that xdg-open
// inherits the game's environment.
extern char** environ;

namespace moto {

namespace {

// Only `s` is lowered, so `prefix` must already be lower case. The cast matters because
// std::tolower is undefined for negative char values.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// A route towards a public address exists ("connecting" UDP only asks the
// kernel for a route; nothing is sent).
bool routeTo(int family, const void* addr, size_t len) {
  int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connecting a datagram socket fails at once when the kernel has no route, so this doesn't wait
  // on the network.
  bool ok = ::connect(fd, static_cast<const sockaddr*>(addr), static_cast<socklen_t>(len)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// Checks run from the whole address down to its host, and the first failure sets `why`. On success
// `why` is left as it was.
bool isOpenableUrl(std::string_view url, std::string* why) {
  if (url.empty()) return fail(why, "the address is empty");
  if (url.size() > 2048) return fail(why, "the address is longer than 2048 characters");
  size_t schemeEnd;
  if (startsWithNoCase(url, "https://")) schemeEnd = 8;
  else if (startsWithNoCase(url, "http://")) schemeEnd = 7;
  else return fail(why, "only http and https addresses are opened");
  for (char c : url) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return fail(why, "the address holds a space, a control or a non-ASCII character");
  }
  std::string_view rest = url.substr(schemeEnd);
  // The authority ends at the first slash, question mark or hash: "host:80/a?b" gives "host:80".
  // With none of them, npos makes substr take everything.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Searched in the authority alone, so an @ in the path or query is still accepted.
  if (authority.find('@') != std::string_view::npos) return fail(why, "the address names a user before its host");
  if (authority.empty() || authority.front() == ':') return fail(why, "the address has no host");
  for (char c : authority) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']' || c == '_' || c == '%'))
      return fail(why, "the address's host holds a character a host can't have");
  }
  return true;
}

namespace {
bool launchBrowser(World& world, std::string u);
}  // namespace

bool openUrl(World& world, std::string_view url) {
  std::string why;
  if (!isOpenableUrl(url, &why)) {
    // A refused address can be any length, so the log line takes its first 200 characters at most.
    world.log().error("Not opening '" + std::string(url.substr(0, 200)) + "': " + why);
    return false;
  }
  return launchBrowser(world, std::string(url));
}

bool openLocalPage(World& world, const std::string& fileUrl) {
#ifdef __EMSCRIPTEN__
  // A content name, relative to the page's own address.
  const bool ours = isAssetName(fileUrl);
#else
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  const bool ours = fileUrl.rfind("file:///", 0) == 0;
#endif
  if (!ours) {
    world.log().error("Not opening '" + printable(fileUrl) + "': not a page of the game's own");
    return false;
  }
  return launchBrowser(world, fileUrl);
}

namespace {
// Does no checking of the address itself: openUrl and openLocalPage each apply their own test
// first.
bool launchBrowser(World& world, std::string u) {
#ifdef __ANDROID__
  if (SDL_OpenURL(u.c_str()) != 0) {
    world.log().error("Can't open '" + u + "': " + SDL_GetError());
    return false;
  }
  return true;
#elif defined(__EMSCRIPTEN__)
  (void)world;  // the page opens it; a blocked pop-up is the browser's to tell
  browser::openUrl(u);
  return true;
#else
  // No shell: xdg-open gets the address as its one argument, whatever it holds.
  char program[] = "xdg-open";
  // posix_spawnp takes pointers to writable char, hence the local array and `u` taken by value.
  // The null ends the list.
  char* argv[] = {program, u.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    // posix_spawnp returns its error number instead of setting errno, so the text comes from rc.
    world.log().error("Can't open '" + u + "': xdg-open didn't start (" + std::strerror(rc) + ")");
    return false;
  }
  // Reap it off the main thread so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait before the child ends; only then is it tried again. The
    // thread has its own copy of pid, as this function returns without waiting for it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // True means that xdg-open started; its exit status is dropped, so a later failure isn't
  // reported.
  return true;
#endif
}
}  // namespace

// An override wins outright, and otherwise the last answer is reused while it is under two seconds
// old. checked_ forces a real check the first time, when last_ holds no result yet.
NetworkReachability Reachability::current() {
  if (override_) return *override_;
  auto now = std::chrono::steady_clock::now();
  if (checked_ && now - at_ < std::chrono::seconds(2)) return last_;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(53);
  ::inet_pton(AF_INET, "8.8.8.8", &v4.sin_addr);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(53);
  ::inet_pton(AF_INET6, "2001:4860:4860::8888", &v6.sin6_addr);
  // IPv6 is tried only when IPv4 has no route; either one is enough.
  bool up = routeTo(AF_INET, &v4, sizeof v4) || routeTo(AF_INET6, &v6, sizeof v6);
  last_ = up ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable;
  checked_ = true;
  // Moves only on a real check, so frequent callers can't keep an old answer alive: asked 1.5
  // seconds later they get last_, at 2 seconds a new check.
  at_ = now;
  return last_;
}

NetworkReachability internetReachability(World& world) { return world.get<Reachability>().current(); }

}  // namespace moto
