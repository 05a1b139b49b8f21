/*
 * Runs the game inside a web page and answers the page's questions about it. runMainLoop stores
 * the frame function and lets the browser call onBrowserFrame, which runs it until it returns
 * false and then ends the program. moto_query reads the World and frame counter registered by
 * answerPageQueries and replies in JSON. The other functions run small scripts in the page to open
 * a tab, save files or resume sound.
 */
#include "engine/platform/BrowserPlatform.h"

#include <emscripten.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "engine/core/JsonWriter.h"
#include "engine/input/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/scene/World.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

namespace moto::browser {

namespace {

// Emscripten's main loop takes a plain function pointer that can't carry captures, so the frame
// function is kept here for onBrowserFrame.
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
  // runMainLoop has no caller to return to, so the program ends here; objects on its caller's
  // stack are not destroyed.
  std::exit(0);
}

// Both pointers are borrowed and read at each question, so the World and the counter must live as
// long as the page may ask.
struct PageQuery {
  World* world = nullptr;
  const long long* frames = nullptr;
  // Holds the text whose pointer moto_query returns; the next question overwrites it, so the page
  // has to copy it first.
  std::string answer;
};

PageQuery& pageQuery() {
  static PageQuery q;
  return q;
}

}  // namespace
}  // namespace moto::browser

extern "C" EMSCRIPTEN_KEEPALIVE const char* moto_query(const char* question) {
  using namespace moto;
  browser::PageQuery& q = browser::pageQuery();
  const std::string text = question ? question : "";
  JsonWriter w;
  // A question asked before answerPageQueries has run gets an error object instead of a null World
  // being read.
  if (!q.world) {
    w.beginObject().key("error").value("the game is not running").endObject();
  } else if (text == "state") {
    const Screen& s = q.world->get<Screen>();
    w.beginObject()
        .key("scene").value(q.world->sceneName())
        .key("frames").value(q.frames ? *q.frames : 0LL)
        .key("width").value(s.width)
        .key("height").value(s.height)
        .key("dpiScale").value(s.dpiScale)
        .endObject();
  } else if (text.rfind("rect ", 0) == 0) {
    GameObject* g = q.world->find(text.substr(5));
    auto* rt = g ? g->getComponent<RectTransform>() : nullptr;
    // A missing object and one without a RectTransform get the same answer.
    if (!rt) {
      w.beginObject().key("found").value(false).endObject();
    } else {
      // Screen pixels to the page's CSS pixels.
      const float k = q.world->get<Screen>().dpiScale > 0 ? 1.0f / q.world->get<Screen>().dpiScale : 1.0f;
      // With dpiScale 2, k is 0.5: a widget at x 200 and 100 wide is reported at x 100 and 50
      // wide.
      const ScreenRect r = rt->screenRect();
      w.beginObject()
          .key("found").value(true)
          .key("shown").value(g->activeInHierarchy())
          .key("x").value(r.x * k).key("y").value(r.y * k)
          .key("width").value(r.width * k).key("height").value(r.height * k)
          .endObject();
    }
  } else if (text.rfind("text ", 0) == 0) {
    // What the text or input field at PATH shows.
    GameObject* g = q.world->find(text.substr(5));
    const Text* t = g ? g->getComponent<Text>() : nullptr;
    const InputField* f = g ? g->getComponent<InputField>() : nullptr;
    w.beginObject().key("found").value(t != nullptr || f != nullptr);
    // When an object has both components, the Text is the one reported.
    if (t || f) w.key("shown").value(g->activeInHierarchy()).key("text").value(t ? t->text : f->text());
    w.endObject();
  } else if (text.rfind("tagged ", 0) == 0) {
    // Where the first object with the tag is (the player's bike: "Player").
    GameObject* g = q.world->findWithTag(text.substr(7));
    if (!g) {
      w.beginObject().key("found").value(false).endObject();
    } else {
      const Vector3 p = g->transform().position(), e = g->transform().eulerAngles();
      w.beginObject()
          .key("found").value(true)
          .key("x").value(p.x).key("y").value(p.y).key("z").value(p.z)
          .key("yaw").value(e.y)
          .endObject();
    }
  } else {
    w.beginObject().key("error").value("unknown question").endObject();
  }
  q.answer = w.str();
  return q.answer.c_str();
}

namespace moto::browser {

void answerPageQueries(World& world, const long long* frames) {
  pageQuery().world = &world;
  pageQuery().frames = frames;
}

void runMainLoop(std::function<bool()> frame) {
  // Has to be stored before the loop is set up, because that call does not come back.
  loopFrame() = std::move(frame);
  // 0: the browser's own pace (requestAnimationFrame); true: this call does not return.
  emscripten_set_main_loop(onBrowserFrame, 0, true);
  std::abort();  // not reached
}

void openUrl(const std::string& url) {
  // The address goes in as an argument, not pasted into the script, so quotes in it can't break
  // the script.
  EM_ASM({ window.open(UTF8ToString($0), "_blank", "noopener,noreferrer"); }, url.c_str());
}

// Returns before anything is saved. syncfs(false) copies from memory to the browser's storage;
// true would load instead. Three quick calls make two writes: the first starts one, the other two
// only set the again flag, and a single second write covers both.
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

// The first gesture resumes the suspended contexts but keeps the listeners; they go once a later
// gesture finds none suspended, so a resume that failed is tried again. Listening in the capture
// phase sees the gesture before handlers on the elements inside the document can stop it.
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
