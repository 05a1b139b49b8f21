#include "engine/platform/BrowserPlatform.h"

#include <emscripten.h>

#include <cstdlib>
#include <utility>

namespace moto::browser {

namespace {

std::function<bool()>& loopFrame() {
  static std::function<bool()> f;
  return f;
}

void onBrowserFrame() {
  if (loopFrame()()) return;
  emscripten_cancel_main_loop();
  // The run ended (the game quit): say so where the picture was.
  emscripten_run_script(R"JS(
    var s = document.getElementById("status");
    if (s) { s.textContent = "The game has ended. Reload the page to play again."; s.style.display = ""; }
  )JS");
  std::exit(0);
}

}  // namespace

void runMainLoop(std::function<bool()> frame) {
  loopFrame() = std::move(frame);
  // 0: the browser's own pace (requestAnimationFrame); true: this call does not return.
  emscripten_set_main_loop(onBrowserFrame, 0, true);
  std::abort();  // not reached
}

void openUrl(const std::string& url) {
  EM_ASM({ window.open(UTF8ToString($0), "_blank", "noopener,noreferrer"); }, url.c_str());
}

void persistStorage() {
  // One write out at a time; a write asked for meanwhile follows it, so the last
  // change always reaches IndexedDB.
  emscripten_run_script(R"JS(
    (function() {
      var st = Module.motoSync || (Module.motoSync = { busy: false, again: false });
      if (st.busy) { st.again = true; return; }
      var run = function() {
        st.busy = true;
        st.again = false;
        FS.syncfs(false, function(err) {
          st.busy = false;
          if (err) console.error("The preferences could not be saved in the browser: " + err);
          if (st.again) run();
        });
      };
      run();
    })();
  )JS");
}

void unlockAudioOnFirstGesture() {
  emscripten_run_script(R"JS(
    (function() {
      var kinds = ["touchend", "mousedown", "keydown"];
      var resume = function() {
        if (typeof AL === "undefined" || !AL.contexts) return;
        var all = true;
        for (var id in AL.contexts) {
          var ctx = AL.contexts[id].audioCtx;
          if (ctx && ctx.state === "suspended") { ctx.resume(); all = false; }
        }
        if (all) kinds.forEach(function(t) { document.removeEventListener(t, resume, true); });
      };
      kinds.forEach(function(t) { document.addEventListener(t, resume, true); });
    })();
  )JS");
}

}  // namespace moto::browser
