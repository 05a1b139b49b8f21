#pragma once
// What the browser build (emscripten) does where the desktop calls the system.
// Only BrowserPlatform.cpp defines these, and only the browser build compiles it.
#include <functional>
#include <string>

namespace moto {
class World;
}

namespace moto::browser {

// Runs `frame` once per browser frame (requestAnimationFrame) until it returns
// false. Never returns: the page keeps the program's state alive between frames.
[[noreturn]] void runMainLoop(std::function<bool()> frame);
// Opens `url` in a new tab, without giving it a handle on this page.
void openUrl(const std::string& url);
// Writes the IndexedDB-backed folders (the profile) out; called after each write.
void persistStorage();
// Lets the page ask about the running game (tests and benchmarks drive the page
// through it): Module.ccall("moto_query", "string", ["string"], [question]) with
// "state" (scene, frames, drawn size, pixels per CSS pixel), "rect PATH" (where
// the widget at PATH is on the page, in CSS pixels, and whether it is shown),
// "text PATH" (what the text or input field at PATH shows) or "tagged TAG"
// (where the first object with that tag is, and its heading).
void answerPageQueries(World& world, const long long* frames);
// Web Audio starts suspended until the player touches or presses something:
// resumes every OpenAL context at the first touch, click or key.
void unlockAudioOnFirstGesture();

}  // namespace moto::browser
