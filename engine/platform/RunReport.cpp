/*
 * Gathers scene names as they load and turns them, with the world's clock, log, state hash and
 * seed, into one JSON object on request. The constructor's subscription feeds the scene list,
 * while sections added by other layers are callbacks that run only inside build, so they report
 * the state of that moment. writeFile builds the text and hands it to writeOutputFile.
 */
#include "engine/platform/RunReport.h"

#include "engine/platform/OutputFile.h"
#include "engine/scene/World.h"

namespace moto {

RunReport::RunReport(World& world)
    : world_(world), sceneLoaded_(world_.onSceneLoaded().scoped([this] { scenes_.push_back(world_.sceneName()); })) {}

RunReport::~RunReport() = default;

void RunReport::addSection(std::string name, std::function<void(JsonWriter&)> write) {
  for (auto& s : sections_)
    if (s.first == name) {
      // A repeated name swaps the writer but keeps its place, so no two sections share a key.
      s.second = std::move(write);
      return;
    }
  sections_.emplace_back(std::move(name), std::move(write));
}

std::string RunReport::build(long long frames) const {
  JsonWriter w;
  w.beginObject();
  w.key("frames").value(frames);
  w.key("time").value(world_.time().frameTime());
  w.key("scene").value(world_.sceneName());
  w.key("scenes").beginArray();
  for (auto& name : scenes_) w.value(name);
  w.endArray();
  w.key("errors").beginArray();
  for (auto& e : world_.log().errors()) w.value(e);
  w.endArray();
  // Each error line above once; how often each came, and every line said.
  w.key("errorTimes").beginArray();
  for (size_t n : world_.log().errorTimes()) w.value(static_cast<long long>(n));
  w.endArray();
  w.key("errorCount").value(static_cast<long long>(world_.log().errorCount()));
  // The simulated state when the run ended: the same inputs give the same hash.
  char hash[17];
  // Sixteen digits and the terminator fill the 17 bytes. It goes out as a string because many JSON
  // readers hold numbers as doubles, exact only to 2^53.
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(world_.stateHash()));
  w.key("stateHash").value(hash);
  // What --seed repeats this run with.
  w.key("seed").value(static_cast<long long>(world_.seed()));
  for (auto& [name, fn] : sections_) {
    w.key(name);
    JsonWriter inner;
    fn(inner);
    if (inner.str().empty()) w.null();
    else w.raw(inner.str());
  }
  w.endObject();
  return w.str();
}

bool RunReport::writeFile(const std::string& path, long long frames, std::string* error) const {
  std::string problem;
  bool ok = writeOutputFile(path, build(frames) + "\n", problem);
  if (error) *error = problem;
  return ok;
}

}  // namespace moto
