#pragma once
// One running game: its scene objects, clock, log, random source, routines,
// assets, content and the per-World systems that other layers attach (physics,
// input, preferences, networking...). Nothing here is process-wide, so several
// Worlds can run side by side in one process.
//
// The frame's order, and the phases other layers hook into, are in Phase.h.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Routine.h"
#include "engine/core/Signal.h"
#include "engine/core/Time.h"
#include "engine/scene/Assets.h"
#include "engine/scene/Component.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/Fields.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Phase.h"

namespace moto {

class ContentLibrary;
class ParsedContent;

namespace detail {
// A small number per system type, the same in every World of the process.
size_t newSystemSlot();
template <class T>
size_t systemSlot() {
  static const size_t slot = newSystemSlot();
  return slot;
}
}  // namespace detail

struct WorldOptions {
  std::string contentDir;  // empty: the game's content folder
  // Where the build-time content tools put their output (sounds/, ...); empty:
  // this build's own. An installed game has it inside its content folder.
  std::string generatedDir;
  // The random source's seed. Empty: one drawn from the system's entropy, so
  // spawn points and other draws differ from run to run; set it to repeat a run.
  std::optional<uint64_t> seed;
  std::shared_ptr<const ComponentRegistry> registry;  // null: an empty registry
  std::string logPrefix;   // printed before each console line ("host: ")
  bool consoleLog = true;
};

class World {
 public:
  explicit World(WorldOptions options = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  Time& time() { return time_; }
  Log& log() { return log_; }
  Random& random() { return random_; }
  // The seed the random source started from (given, or drawn at construction);
  // at most kMaxSeed, so that a JSON reader takes it back exactly.
  uint64_t seed() const { return seed_; }
  static constexpr uint64_t kMaxSeed = (uint64_t{1} << 53) - 1;
  // A seed from the system's entropy, in 0..kMaxSeed.
  static uint64_t entropySeed();
  RoutineScheduler& routines() { return routines_; }
  Assets& assets() { return assets_; }
  ContentLibrary& content() { return *content_; }
  const std::string& generatedDir() const { return generatedDir_; }
  const ComponentRegistry& registry() const { return *registry_; }

  // --- objects ---
  // A new empty active object, at the root or under `parent` (local pose zero).
  GameObject* createObject(std::string name, GameObject* parent = nullptr);
  // Makes an object tree from a template file; null (with an error line) on failure.
  GameObject* instantiate(const std::string& templateName, const Vector3& position = {},
                          const Quaternion& rotation = {}, GameObject* parent = nullptr);
  GameObject* instantiate(const TemplateRef& t, const Vector3& position = {}, const Quaternion& rotation = {},
                          GameObject* parent = nullptr) {
    return instantiate(t.name, position, rotation, parent);
  }
  // Marks for destruction at the end of this frame (children go with it).
  void destroy(GameObject* object);
  void destroy(Component* component);
  // Destroys at once, hooks included. For teardown and tools, not for game code.
  void destroyImmediate(GameObject* object);

  // --- finding ---
  const std::vector<GameObject*>& roots() const { return roots_; }
  // An active object by name, or by path "Root/Child" from a root object.
  GameObject* find(std::string_view nameOrPath) const;
  // The first active object with this tag, in creation order.
  GameObject* findWithTag(std::string_view tag) const;
  std::vector<GameObject*> findAllWithTag(std::string_view tag) const;
  template <class T>
  T* findObjectOfType(bool includeInactive = false) const {
    for (Component* c : components_)
      if (c && !c->destroyPending_ && (includeInactive || c->gameObject().activeInHierarchy()))
        if (auto* t = detail::componentAs<T>(c)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> findObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (Component* c : components_)
      if (c && !c->destroyPending_ && (includeInactive || c->gameObject().activeInHierarchy()))
        if (auto* t = detail::componentAs<T>(c)) out.push_back(t);
    return out;
  }
  size_t objectCount() const { return objects_.size() - deadObjects_; }

  // A hash of the simulated state: every object's name, tag, layer, activity
  // and local pose, and every component's type, enabled flag and fields (all
  // but transient ones), in creation order. The same inputs give the same hash.
  uint64_t stateHash();

  // --- scenes ---
  // The scene list: names by position (content/scenes/list.json).
  const std::vector<std::string>& sceneList() const;
  bool sceneExists(const std::string& name) const;
  // Replaces the current scene now; false with an error line if it cannot be loaded.
  bool loadSceneNow(const std::string& name);
  // Replaces the current scene at the end of this frame.
  bool loadScene(const std::string& name);
  bool loadScene(int listIndex);
  // Reads the scene in the background and replaces the current one when ready.
  Async<void> loadSceneAsync(const std::string& name);
  // Raised once a scene has been built and its objects woken (sceneName() is
  // the new one), however it was loaded.
  Signal<>& onSceneLoaded() { return sceneLoaded_; }
  // Runs that must repeat exactly (fixed frame times, scripts) have the next
  // frame wait for a background load instead of going on without it.
  void setWaitForBackgroundLoads(bool on) { waitForBackgroundLoads_ = on; }
  const std::string& sceneName() const { return sceneName_; }
  // True while the current scene's objects are being destroyed for the next one.
  bool unloadingScene() const { return unloading_; }

  // --- the frame ---
  void frame(float unscaledDt);
  // Runs `fn` on the main thread at the start of the next frame. Thread-safe.
  void post(std::function<void()> fn);
  // Hooks of other layers into the frame, run in Phase order; hooks on one
  // phase run in the order they were added. A phase belongs to one owner (a
  // system, the window, a test): a second owner on a taken phase is a
  // programming error (std::logic_error), so creation order never decides
  // between two systems.
  int addPhaseHook(Phase phase, std::string_view owner, std::function<void()> fn);
  void removePhaseHook(int id);
  // Each phase that has hooks, with its owner, in running order (stage by stage).
  std::vector<std::pair<Phase, std::string>> phaseOwners() const;
  // Where the last frame's time went, measured only while asked for (a debug
  // overlay): seconds per phase (fixed-step phases summed over the steps) and
  // in the components' own hooks.
  struct FrameProfile {
    std::array<double, kMaxPhases> phase{};  // by Phase::id()
    double fixedUpdate = 0, update = 0, routines = 0, lateUpdate = 0, endOfFrame = 0, total = 0;
  };
  // Takes effect from the next frame on.
  void setProfiling(bool on) {
    if (on && !profiling_) lastProfile_ = {};
    profiling_ = on;
  }
  bool profiling() const { return profiling_; }
  const FrameProfile& lastFrameProfile() const { return lastProfile_; }
  void setFocus(bool focused);
  bool focused() const { return focused_; }
  // The game is out of sight: its window hidden or minimised on a desktop,
  // the app sent away on a phone. Another window taking the focus is not it.
  void setBackground(bool inBackground) { background_ = inBackground; }
  bool inBackground() const { return background_; }
  // Where losing the focus means going to the background (a phone, whose
  // screen the game fills). Off on a desktop.
  bool focusLossIsBackground = false;
  void requestQuit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }

  // --- per-World systems and class-wide data ---
  // The World's instance of T. The registry's systems (those that hook into
  // the frame) are made by the World's set-up, in the registry's order, and
  // torn down in reverse. Anything else is made on first use (T(World&) or
  // T()); in a World whose registry lists systems, a type made on first use
  // that hooks into the frame is a programming error (std::logic_error): list
  // it with ComponentRegistry::addSystem. A World without listed systems (a
  // bare test World) makes every system on first use.
  template <class T>
  T& get() {
    // Components ask for systems as they wake, hundreds a spawn: an index
    // per type first, not a search keyed by type names.
    const size_t slot = detail::systemSlot<T>();
    if (slot < quick_.size() && quick_[slot]) return *static_cast<T*>(quick_[slot]);
    auto key = std::type_index(typeid(T));
    auto it = systems_.find(key);
    if (it != systems_.end()) return *static_cast<T*>(it->second.ptr);
    const int hooksBefore = hooksAdded_;
    std::unique_ptr<T> made;
    if constexpr (std::is_constructible_v<T, World&>) made = std::make_unique<T>(*this);
    else made = std::make_unique<T>();
    if (systemsFixed_ && hooksAdded_ != hooksBefore) {
      made.reset();
      unlistedSystem(typeid(T).name());
    }
    return install<T>(std::move(made));
  }
  template <class T>
  T* tryGet() const {
    const size_t slot = detail::systemSlot<T>();
    if (slot < quick_.size() && quick_[slot]) return static_cast<T*>(quick_[slot]);
    auto it = systems_.find(std::type_index(typeid(T)));
    return it == systems_.end() ? nullptr : static_cast<T*>(it->second.ptr);
  }
  // Installs a particular instance (a derived implementation, say) as T.
  template <class T, class U>
  T& set(std::unique_ptr<U> instance) {
    systems_.erase(std::type_index(typeid(T)));
    if (const size_t slot = detail::systemSlot<T>(); slot < quick_.size()) quick_[slot] = nullptr;
    return install<T>(std::unique_ptr<T>(std::move(instance)));
  }
  // The systems in the order they were made (type names, for tests).
  std::vector<std::string> systemOrder() const;

  // --- used by GameObject and Component ---
  void registerComponent(Component* c);
  void componentActivated(Component* c);
  void componentDeactivated(Component* c);
  size_t rootIndex(const GameObject& g) const;
  void rootChanged(GameObject& g, bool wasRoot, bool isRoot);
  // Objects made from content are built silently and woken once complete.
  GameObject* createSilent(std::string name, GameObject* parent);
  void wake(GameObject* root);

 private:
  struct SystemEntry {
    void* ptr;
    std::shared_ptr<void> owner;
    size_t order;
    std::string name;
  };
  template <class T>
  T& install(std::unique_ptr<T> p) {
    T* raw = p.get();
    systems_[std::type_index(typeid(T))] = {raw, std::shared_ptr<void>(std::move(p)), systemOrder_++,
                                            typeid(T).name()};
    const size_t slot = detail::systemSlot<T>();
    if (slot >= quick_.size()) quick_.resize(slot + 1, nullptr);
    quick_[slot] = raw;
    return *raw;
  }
  void runHooks(Stage stage);
  [[noreturn]] void unlistedSystem(const char* typeName);
  void startPending();
  void fixedSteps();
  void endOfFrame();
  void destroyNow(GameObject* g);
  void deliverDestroy(GameObject* g);
  bool replaceScene(const std::string& name, const ParsedContent& parsed);
  void unloadScene();

  WorldOptions options_;
  std::string generatedDir_;
  uint64_t seed_;
  Time time_;
  Log log_;
  Random random_;
  RoutineScheduler routines_;
  Assets assets_;
  std::shared_ptr<const ComponentRegistry> registry_;
  std::unique_ptr<ContentLibrary> content_;

  std::vector<std::unique_ptr<GameObject>> objects_;
  // The objects of each tag but "Untagged", in creation order, so that tag
  // searches (the main camera, every frame) do not walk every object.
  std::map<std::string, std::vector<GameObject*>, std::less<>> tagged_;
  friend class GameObject;
  void retag(GameObject& g, std::string_view from, std::string_view to);
  std::vector<GameObject*> roots_;
  std::vector<Component*> components_;  // creation order
  // Those with a per-step hook, in creation order.
  std::vector<Component*> fixedUpdaters_, updaters_, lateUpdaters_;
  std::vector<Component*> pendingStart_;
  bool destroyQueued_ = false;
  // Destroyed entries leave null holes in these lists (visits skip them); the
  // lists are compacted at the end of a frame once holes are half of them, so a
  // destroy costs what the object holds, not what the World holds.
  size_t deadComponents_ = 0;
  size_t deadObjects_ = 0;
  std::vector<Ref<GameObject>> destroyQueue_;  // marked by destroy(), freed at the end of the frame
  std::vector<Ref<Component>> looseQueue_;     // components destroyed on their own
  void unlist(Component* c);
  void compactLists();

  std::string sceneName_;
  std::string pendingScene_;
  struct BackgroundLoad;
  std::vector<std::shared_ptr<BackgroundLoad>> backgroundLoads_;

  // Each phase's hooks, run in place in the order they were added.
  Signal<> phaseHooks_[kMaxPhases];
  std::string phaseOwner_[kMaxPhases];
  // Each stage's phases in running order, read again when a phase is defined.
  std::array<std::vector<Phase>, static_cast<size_t>(Stage::Count)> stageOrder_;
  uint32_t stageOrderVersion_ = UINT32_MAX;
  Signal<> sceneLoaded_;
  int hooksAdded_ = 0;
  bool systemsFixed_ = false;
  std::map<std::type_index, SystemEntry> systems_;
  std::vector<void*> quick_;  // systems_ by detail::systemSlot
  bool profiling_ = false;
  bool profilingFrame_ = false;  // profiling_ as the frame began: a frame is measured whole or not at all
  FrameProfile profile_, lastProfile_;
  size_t systemOrder_ = 0;

  std::mutex postMutex_;
  std::vector<std::function<void()>> posted_;
  double fixedAccumulator_ = 0;
  bool focused_ = true;
  bool background_ = false;
  bool quitRequested_ = false;
  bool tearingDown_ = false;
  bool unloading_ = false;
  bool waitForBackgroundLoads_ = false;
};

}  // namespace moto
