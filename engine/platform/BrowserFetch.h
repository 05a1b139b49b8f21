#pragma once
// HTTP and timers for the browser build, where a page has no sockets and no
// threads: requests go through the page's fetch() and every answer arrives
// later on the main thread, from the browser's event loop, never inside the
// call that started it. Only the browser build compiles BrowserFetch.cpp.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace moto::browser {

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  bool hasBody = false;
  std::string body;
  int timeoutMs = 10000;
  size_t maxBytes = 0;  // 0: any size; a longer answer fails with TooLarge
};

struct FetchReply {
  enum class Failure { None, Timeout, Unreachable, TooLarge };
  Failure failure = Failure::None;
  int status = 0;  // the HTTP status when failure is None
  std::string body;
  std::string contentType;
  std::string detail;  // the browser's reason for a failure
};

// Starts a request; `done` runs exactly once unless the request is cancelled
// first. Requests never carry the page's cookies: whatever signs a request in
// travels in its headers. The id is never 0.
int startFetch(const FetchRequest& request, std::function<void(FetchReply)> done);
// Aborts a request still under way; its `done` is dropped unrun.
void cancelFetch(int id);

// Runs `done` after `ms` milliseconds; cancelTimer drops it unrun.
int startTimer(int ms, std::function<void()> done);
void cancelTimer(int id);

}  // namespace moto::browser
