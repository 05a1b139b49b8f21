/*
 * Keeps the callbacks of requests and timers in two tables by id, while the page's JavaScript does
 * the waiting. startFetch stores a callback and hands the request to moto_fetch_start; the page
 * later calls moto_fetch_done with the same id, which takes the callback out and runs it. Timers
 * go the same way through onTimer. Cancelling removes the entry, so a late answer finds nothing to
 * run.
 */
#include "engine/platform/BrowserFetch.h"

#include <emscripten.h>
#include <emscripten/eventloop.h>

#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "engine/core/JsonWriter.h"

namespace moto::browser {
namespace {

struct Pending {
  std::unordered_map<int, std::function<void(FetchReply)>> fetches;
  // The long is the browser's own time-out handle, which cancelTimer needs; the key is the id
  // given to callers.
  std::unordered_map<int, std::pair<long, std::function<void()>>> timers;
  int next = 0;
  // One counter serves both tables. The first id is 1, which leaves 0 free to mean "none" for
  // callers.
  int id() { return ++next > 0 ? next : (next = 1); }
};

Pending& pending() {
  static Pending p;
  return p;
}

void onTimer(void* user) {
  // The pointer is not an address: startTimer packs the id into it, so nothing has to be allocated
  // or freed.
  const int id = static_cast<int>(reinterpret_cast<intptr_t>(user));
  auto it = pending().timers.find(id);
  if (it == pending().timers.end()) return;
  // Taken out of the table before it runs, so the callback may start or cancel timers without
  // destroying itself.
  std::function<void()> done = std::move(it->second.second);
  pending().timers.erase(it);
  // Nothing may leave into the browser's event loop: it would end the game.
  try {
    done();
  } catch (...) {
  }
}

}  // namespace
}  // namespace moto::browser

// The page's side: fetch() with an abort controller for the time-out and for
// cancelling; the answer's bytes are copied into the program's memory and
// handed to moto_fetch_done below, which frees them.
// clang-format off
EM_JS(void, moto_fetch_start, (int id, const char* method, const char* url, const char* headers, int hasBody,
                               const char* body, int bodyLen, int timeoutMs, double maxBytes), {
  const fetches = Module.motoFetches || (Module.motoFetches = {});
  const ctrl = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => { timedOut = true; ctrl.abort(); }, timeoutMs);
  fetches[id] = ctrl;
  const init = { method: UTF8ToString(method), headers: JSON.parse(UTF8ToString(headers)), signal: ctrl.signal,
                 credentials: "omit", cache: "no-store", redirect: "error", mode: "cors" };
  if (hasBody) init.body = HEAPU8.slice(body, body + bodyLen);
  const text = (s) => {
    const n = lengthBytesUTF8(s) + 1;
    const p = Module._malloc(n);
    stringToUTF8(s, p, n);
    return p;
  };
  const finish = (failure, status, bytes, type, detail) => {
    clearTimeout(timer);
    if (fetches[id] !== ctrl) return;  // cancelled meanwhile
    delete fetches[id];
    const n = bytes ? bytes.length : 0;
    const p = Module._malloc(n + 1);
    if (n) HEAPU8.set(bytes, p);
    Module._moto_fetch_done(id, failure, status, p, n, text(type), text(detail));
  };
  fetch(UTF8ToString(url), init).then(async (res) => {
    const type = res.headers.get("Content-Type") || "";
    const declared = Number(res.headers.get("Content-Length") || 0);
    if (maxBytes > 0 && declared > maxBytes) {
      // Refused on the declared length, before the body is read: with maxBytes 1000, a declared
      // 5000 ends here. The check after the download covers answers that declare no length or a
      // wrong one.
      ctrl.abort();
      finish(3, res.status, null, type, "the answer is " + declared + " bytes");
      return;
    }
    const bytes = new Uint8Array(await res.arrayBuffer());
    if (maxBytes > 0 && bytes.length > maxBytes) finish(3, res.status, null, type, "the answer is " + bytes.length + " bytes");
    else finish(0, res.status, bytes, type, "");
  }).catch((e) => finish(timedOut ? 1 : 2, 0, null, "", String((e && e.message) || e)));
});

// The entry goes before the abort, so when the aborted fetch rejects, finish no longer finds its
// controller and does not call back into the program.
EM_JS(void, moto_fetch_abort, (int id), {
  const fetches = Module.motoFetches || {};
  const ctrl = fetches[id];
  if (!ctrl) return;
  delete fetches[id];
  ctrl.abort();
});
// clang-format on

extern "C" EMSCRIPTEN_KEEPALIVE void moto_fetch_done(int id, int failure, int status, char* body, int length,
                                                     char* contentType, char* detail) {
  using namespace moto::browser;
  FetchReply reply;
  // The page sends plain numbers that must match the order of the enum: 0 None, 1 Timeout, 2
  // Unreachable, 3 TooLarge.
  reply.failure = static_cast<FetchReply::Failure>(failure);
  reply.status = status;
  reply.body.assign(body, static_cast<size_t>(length));
  reply.contentType = contentType;
  reply.detail = detail;
  // These came from the page's Module._malloc. They are freed ahead of the look-up, so the early
  // return below leaks nothing.
  std::free(body);
  std::free(contentType);
  std::free(detail);
  auto it = pending().fetches.find(id);
  if (it == pending().fetches.end()) return;
  std::function<void(FetchReply)> done = std::move(it->second);
  pending().fetches.erase(it);
  try {
    done(std::move(reply));
  } catch (...) {
  }
}

namespace moto::browser {

int startFetch(const FetchRequest& request, std::function<void(FetchReply)> done) {
  const int id = pending().id();
  pending().fetches[id] = std::move(done);
  JsonWriter headers;
  headers.beginObject();
  for (const auto& [name, value] : request.headers) headers.key(name).value(value);
  headers.endObject();
  const std::string headerText = headers.str();
  // The page reads the strings and slices a copy of the body within this call, so headerText and
  // the request may go away afterwards.
  moto_fetch_start(id, request.method.c_str(), request.url.c_str(), headerText.c_str(), request.hasBody ? 1 : 0,
                   request.body.data(), static_cast<int>(request.body.size()), request.timeoutMs,
                   static_cast<double>(request.maxBytes));
  return id;
}

void cancelFetch(int id) {
  // An id that has finished, or was cancelled already, is no longer in the table and does nothing.
  if (pending().fetches.erase(id)) moto_fetch_abort(id);
}

int startTimer(int ms, std::function<void()> done) {
  const int id = pending().id();
  // onTimer can't run before control is back in the browser's event loop, so storing the entry
  // after this is in time even for 0 ms.
  const long handle = emscripten_set_timeout(onTimer, ms, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
  pending().timers[id] = {handle, std::move(done)};
  return id;
}

void cancelTimer(int id) {
  auto it = pending().timers.find(id);
  if (it == pending().timers.end()) return;
  emscripten_clear_timeout(it->second.first);
  pending().timers.erase(it);
}

}  // namespace moto::browser
