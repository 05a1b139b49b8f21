/*
 * Runs a world of game objects: builds and wakes them, drives their components' hooks through a
 * fixed sequence each frame, and tears them down again. One list of unique pointers owns the
 * objects, while components are also listed by hook, each remembering its slot in those lists.
 * Removal only blanks an entry, so loops that walk by index survive hooks that create or destroy
 * things, and the lists are packed at the end of a frame. destroy() marks and queues, and
 * endOfFrame() delivers the last hooks and frees. Requested scene changes wait until after that,
 * so no hook loop of the frame has its scene replaced beneath it.
 */
#include "engine/scene/World.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <future>
#include <stdexcept>

#include "engine/core/AssetName.h"
#include "engine/scene/BinaryFields.h"
#include "engine/scene/ContentFolder.h"
#include "engine/scene/ContentLibrary.h"
#include "engine/scene/ParsedContent.h"

#ifndef MOTOGAME_CONTENT_DIR
#define MOTOGAME_CONTENT_DIR "content"
#endif
#ifndef MOTOGAME_GENERATED_DIR
// Fallback for a World whose options name no generated directory; being relative, it depends on
// the working directory.
#define MOTOGAME_GENERATED_DIR "generated"
#endif

namespace moto {

namespace {
// Objects with this tag are left out of the tag index, so a search for it has to scan the whole
// object list.
constexpr std::string_view kUntagged = "Untagged";
}  // namespace

namespace {

// A hook's id holds its phase: id = slot * stride + phase.
constexpr int kPhaseIdStride = 32;
// The id can only be taken apart if a phase number stays below the stride. Slot 3 in phase 5 gives
// 3 * 32 + 5 = 101, and back again 101 % 32 = 5 and 101 / 32 = 3.
static_assert(kMaxPhases <= size_t(kPhaseIdStride));

// Runs a hook, turning a failure into an error line: one broken component must
// not stop the frame for everything else.
template <class F>
void guarded(Log& log, Component* c, const char* hook, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log.error(c->describe() + ": " + hook + " failed: " + e.what());
  }
}

}  // namespace

// One scene being parsed: the future carries the result to frame(), and `done` is what the caller
// of loadSceneAsync() waits on. It is shared so that frame() can drop it from the list and still
// resolve it after the scene is swapped.
struct World::BackgroundLoad {
  std::string name;
  std::future<std::shared_ptr<const ParsedContent>> parsed;
  Async<void> done;
};

World::World(WorldOptions options)
    : options_(std::move(options)),
      generatedDir_(options_.generatedDir.empty() ? MOTOGAME_GENERATED_DIR : options_.generatedDir),
      seed_(options_.seed ? *options_.seed : entropySeed()),
      random_(seed_),
      routines_(time_, log_),
      registry_(options_.registry ? options_.registry : std::make_shared<ComponentRegistry>()),
      content_(std::make_unique<ContentLibrary>(options_.contentDir.empty() ? defaultContentDir()
                                                                           : options_.contentDir)) {
  log_.setPrefix(options_.logPrefix);
  log_.setConsole(options_.consoleLog);
  // The systems first, in the registry's order: later ones may use earlier
  // ones, and teardown runs the other way.
  for (auto& s : registry_->systems()) s.make(*this);
  // Set only after the listed systems are made, and only if there were some. The set-ups that
  // follow can count on all of those systems being there.
  systemsFixed_ = !registry_->systems().empty();
  for (auto& setup : registry_->worldSetups()) setup(*this);
}

// Joins two draws into one 64-bit value: the shifted half has zeros in its low 32 bits, so the XOR
// merely fills them in. The mask keeps the seed within kMaxSeed.
uint64_t World::entropySeed() {
  std::random_device device;
  const uint64_t high = device(), low = device();
  return ((high << 32) ^ low) & kMaxSeed;
}

// The counter is shared by the whole process, not held per World, and is atomic so that two
// threads never receive the same number.
size_t detail::newSystemSlot() {
  static std::atomic<size_t> next{0};
  return next++;
}

World::~World() {
  tearingDown_ = true;
  // Objects go first, with their hooks, while every system still exists.
  while (!roots_.empty()) destroyImmediate(roots_.back());
  routines_.stopAll();
  // Then systems, newest first, one at a time: a system's destructor may still
  // look up the ones made before it, which stay in the index until their turn.
  // One made on first use during the teardown is newest and goes next.
  while (!systems_.empty()) {
    // Searched afresh each round, because a destructor may have added a system since the last one.
    auto newest = std::max_element(systems_.begin(), systems_.end(),
                                   [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    // The owner is taken out first so that erasing the entry doesn't run the destructor in the
    // middle of a change to the index. By the time reset() lets go of the system, neither the
    // index nor the quick table leads to it any more.
    std::shared_ptr<void> owner = std::move(newest->second.owner);
    void* const gone = newest->second.ptr;
    systems_.erase(newest);
    std::replace(quick_.begin(), quick_.end(), gone, static_cast<void*>(nullptr));
    owner.reset();
  }
  quick_.clear();
}

// ---------------------------------------------------------------- objects

GameObject* World::createSilent(std::string name, GameObject* parent) {
  // Adds the object without running any hooks. It keeps its building mark until wake() clears it,
  // so a caller can put a whole tree together first.
  auto g = std::make_unique<GameObject>(*this, std::move(name));
  GameObject* raw = g.get();
  raw->building_ = true;
  // Must be read before the push: the size now is the index the object is about to get.
  raw->objectSlot_ = static_cast<uint32_t>(objects_.size());
  objects_.push_back(std::move(g));
  if (parent) {
    // What setParent(parent, false) does for an object with no pose, children
    // or hooks yet, without its checks and without passing through the roots
    // (whose list it would search to leave).
    Transform& t = raw->transform_;
    t.parent_ = &parent->transform_;
    parent->transform_.children_.push_back(&t);
    // The parent may be anywhere, so the cached world values have to be worked out on first use.
    t.dirty_ = true;
    ++t.changes_;
    raw->activeInHierarchy_ = parent->activeInHierarchy_;
  } else {
    roots_.push_back(raw);
  }
  return raw;
}

void World::wake(GameObject* root) {
  // Clear the building marks first so that hooks see a whole tree.
  std::vector<GameObject*> order;
  collectSubtree(root, order);
  for (GameObject* g : order) g->building_ = false;
  std::vector<Component*> list;  // copied: hooks may add components
  for (GameObject* g : order) {
    // Tested when the object's turn comes, not up front, since a hook of an earlier object may
    // have deactivated this one or marked it for destruction.
    if (!g->activeInHierarchy() || g->destroyPending_) continue;
    list.clear();
    for (auto& c : g->components_) list.push_back(c.get());
    for (Component* c : list) componentActivated(c);
  }
}

GameObject* World::createObject(std::string name, GameObject* parent) {
  GameObject* g = createSilent(std::move(name), parent);
  wake(g);
  return g;
}

GameObject* World::instantiate(const std::string& templateName, const Vector3& position,
                               const Quaternion& rotation, GameObject* parent) {
  // Checked before the name becomes a path.
  if (!isAssetName(templateName)) {
    log_.error("there is no template '" + printable(templateName, 60) + "'");
    return nullptr;
  }
  try {
    return content_->instantiate(*this, templateName, position, rotation, parent);
  } catch (const std::exception& e) {
    // Whatever the content held, the game goes on without the object.
    log_.error(e.what());
    return nullptr;
  }
}

// Frees nothing yet: the subtree is marked, which hides it from the find functions and stops its
// updates, and endOfFrame() does the rest. Null or an already marked object is ignored.
void World::destroy(GameObject* object) {
  if (!object || object->destroyPending_) return;
  std::vector<GameObject*> all;
  collectSubtree(object, all);
  for (GameObject* g : all) {
    g->destroyPending_ = true;
    for (auto& c : g->components_) c->destroyPending_ = true;
    // Each one: a child moved out from under its parent before the end of
    // the frame still goes.
    destroyQueue_.emplace_back(g);
  }
  destroyQueued_ = true;
}

// Marks a single component and leaves its object standing. It has a queue of its own because
// endOfFrame() must cut it out of its owner's list, where a destroyed object takes its components
// along.
void World::destroy(Component* component) {
  if (!component || component->destroyPending_) return;
  component->destroyPending_ = true;
  looseQueue_.emplace_back(component);
  destroyQueued_ = true;
}

// Runs the farewell hooks of a subtree but frees nothing; destroyNow() must follow. The child and
// component lists are copied because a hook may change the originals during the walk.
void World::deliverDestroy(GameObject* g) {
  // Children first, as their parent still stands while they go.
  auto children = g->transform().children();
  for (Transform* t : children) deliverDestroy(&t->gameObject());
  std::vector<Component*> list;
  for (auto& c : g->components_) list.push_back(c.get());
  for (Component* c : list) {
    if (c->enabledCalled_) {
      // Cleared before the call, so a hook that deactivates its own object doesn't get onDisable a
      // second time.
      c->enabledCalled_ = false;
      guarded(log_, c, "onDisable", [&] { c->onDisable(); });
    }
    routines_.stopOwner(c);
    // A component that never awoke, for example on an object that was never active, has nothing to
    // undo and hears nothing.
    if (c->awoken_) guarded(log_, c, "onDestroy", [&] { c->onDestroy(); });
    c->destroyPending_ = true;
  }
  g->destroyPending_ = true;
}

// Blanks the component's entries instead of erasing them, so a loop in progress keeps its place
// and other components' slots stay right. The order of the lists must match the slot numbers used
// in registerComponent().
void World::unlist(Component* c) {
  std::vector<Component*>* lists[5] = {&components_, &fixedUpdaters_, &updaters_, &lateUpdaters_, &pendingStart_};
  for (int k = 0; k < 5; ++k) {
    uint32_t& slot = c->slots_[k];
    if (slot == Component::kNoSlot) continue;
    std::vector<Component*>& list = *lists[k];
    // The entry is cleared only if it still holds this component, so an outdated slot can't wipe
    // out another's.
    if (slot < list.size() && list[slot] == c) list[slot] = nullptr;
    slot = Component::kNoSlot;
  }
  ++deadComponents_;
}

// Frees a subtree without calling its hooks, so deliverDestroy() has to come first.
void World::destroyNow(GameObject* g) {
  // Unlink the whole subtree from the World's lists, then free it.
  std::vector<GameObject*> all;
  collectSubtree(g, all);
  for (GameObject* x : all) {
    // The whole subtree is marked and unlisted before the first object is freed, so a
    // destroyImmediate() call on any of them from here on does nothing.
    x->dying_ = true;
    for (auto& c : x->components_) unlist(c.get());
  }
  if (g->transform().parent()) {
    g->transform().detachFromParent();
  } else {
    std::erase(roots_, g);
  }
  for (GameObject* x : all) {
    // Only the top is detached properly from what remains. Below it the links are simply cut, so
    // no object is left pointing at one freed earlier in the loop that follows.
    if (x != g) x->transform().parent_ = nullptr;  // the whole subtree goes at once
    x->transform().children_.clear();
  }
  for (GameObject* x : all) {
    // The tag index holds bare pointers, so the object must leave it while it still exists.
    if (x->tag_ != kUntagged) retag(*x, x->tag_, kUntagged);
    // Leaves a hole in the list, which keeps the slots of all other objects valid until
    // compactLists() closes it.
    objects_[x->objectSlot_].reset();
    ++deadObjects_;
  }
}

void World::compactLists() {
  // Packs only when more than 64 entries are dead and they outnumber half the list, so the cost is
  // spread over many removals. With 100 dead, a list of 180 is packed (200 > 180) but one of 300
  // is not. The list of components waiting to start is missing here because startPending() packs
  // it itself.
  if (deadComponents_ > 64 && deadComponents_ * 2 > components_.size()) {
    std::vector<Component*>* lists[4] = {&components_, &fixedUpdaters_, &updaters_, &lateUpdaters_};
    for (int k = 0; k < 4; ++k) {
      std::vector<Component*>& list = *lists[k];
      size_t out = 0;
      for (Component* c : list)
        if (c) {
          c->slots_[k] = static_cast<uint32_t>(out);
          list[out++] = c;
        }
      list.resize(out);
    }
    deadComponents_ = 0;
  }
  if (deadObjects_ > 64 && deadObjects_ * 2 > objects_.size()) {
    size_t out = 0;
    for (auto& o : objects_)
      if (o) {
        // Survivors move down in their old order, which the sorted tag lists rely on. Before the
        // first hole an entry is moved onto itself, which unique_ptr withstands because it
        // releases before it resets.
        o->objectSlot_ = static_cast<uint32_t>(out);
        objects_[out++] = std::move(o);
      }
    objects_.resize(out);
    deadObjects_ = 0;
  }
}

// Hooks and freeing both happen before this returns, so pointers into the subtree are dead
// afterwards. The dying check stops a second call on an object already being freed.
void World::destroyImmediate(GameObject* object) {
  if (!object || object->dying_) return;
  deliverDestroy(object);
  destroyNow(object);
}

// The hook bits decide which update lists the component joins, so the frame never visits one that
// lacks the hook. Every component waits for its start, whatever its bits.
void World::registerComponent(Component* c) {
  auto put = [c](std::vector<Component*>& list, uint32_t& slot) {
    slot = static_cast<uint32_t>(list.size());
    list.push_back(c);
  };
  put(components_, c->slots_[0]);
  if (c->hooks_ & kHookFixedUpdate) put(fixedUpdaters_, c->slots_[1]);
  if (c->hooks_ & kHookUpdate) put(updaters_, c->slots_[2]);
  if (c->hooks_ & kHookLateUpdate) put(lateUpdaters_, c->slots_[3]);
  put(pendingStart_, c->slots_[4]);
}

void World::componentActivated(Component* c) {
  if (c->destroyPending_) return;
  if (!c->awoken_) {
    // Set before the hook runs, so an awake() that leads back here isn't run twice.
    c->awoken_ = true;
    guarded(log_, c, "awake", [&] { c->awake(); });
  }
  // Checked after awake(), which may have disabled the component or deactivated its object; then
  // onEnable is held back until a later activation. A disabled component on an active object still
  // awakes.
  if (c->enabled_ && !c->enabledCalled_ && c->owner_->activeInHierarchy()) {
    c->enabledCalled_ = true;
    guarded(log_, c, "onEnable", [&] { c->onEnable(); });
  }
}

void World::componentDeactivated(Component* c) {
  // onDisable goes only to a component that had onEnable, so the two hooks stay paired.
  if (c->enabledCalled_) {
    c->enabledCalled_ = false;
    guarded(log_, c, "onDisable", [&] { c->onDisable(); });
  }
  // Routines end with their object's deactivation, not with a disabled component.
  if (!c->owner_->activeInHierarchy()) routines_.stopOwner(c);
}

// Gives the number of roots, one past the last index, if the object is not a root.
size_t World::rootIndex(const GameObject& g) const {
  auto it = std::find(roots_.begin(), roots_.end(), &g);
  return static_cast<size_t>(it - roots_.begin());
}

// A new root goes to the end of the list; when the status hasn't changed, so does nothing else.
void World::rootChanged(GameObject& g, bool wasRoot, bool isRoot) {
  if (wasRoot && !isRoot) std::erase(roots_, &g);
  if (!wasRoot && isRoot) roots_.push_back(&g);
}

uint64_t World::stateHash() {
  ByteWriter w;
  BinaryOptions o;
  o.world = this;
  // Goes by slot order and skips holes, so packing the list doesn't alter the hash, but creating
  // the same objects in another order does.
  for (auto& obj : objects_) {
    if (!obj) continue;
    GameObject& g = *obj;
    if (g.destroyPending_) continue;
    w.text(g.name());
    w.text(g.tag());
    w.varI(g.layer());
    w.boolean(g.activeSelf());
    const Transform& t = g.transform();
    for (float v : {t.localPosition().x, t.localPosition().y, t.localPosition().z, t.localRotation().x,
                    t.localRotation().y, t.localRotation().z, t.localRotation().w, t.localScale().x,
                    t.localScale().y, t.localScale().z})
      w.f32(v);
    for (auto& c : g.components_) {
      if (c->destroyPending_) continue;
      w.text(c->typeName());
      w.boolean(c->enabled_);
      try {
        encodeFields(w, [&](Fields& f) { c->reflect(f); }, o);
      } catch (const std::exception& e) {
        // A component whose state its own checks refuse still hashes the same
        // way every time; say so once.
        w.text(e.what());
      }
    }
  }
  return w.hash();
}

// ---------------------------------------------------------------- finding

GameObject* World::find(std::string_view nameOrPath) const {
  // With a slash, the first name must be an active root and the rest is looked up below it:
  // "Track/Start/Gate" searches root "Track" for "Start/Gate". If several roots share the name,
  // each is tried in turn.
  size_t slash = nameOrPath.find('/');
  if (slash != std::string_view::npos) {
    std::string_view first = nameOrPath.substr(0, slash);
    for (GameObject* r : roots_) {
      if (r->name() != first || !r->activeInHierarchy() || r->destroyPending_) continue;
      Transform* t = r->transform().find(nameOrPath.substr(slash + 1));
      if (t && t->gameObject().activeInHierarchy()) return &t->gameObject();
    }
    return nullptr;
  }
  // A plain name matches at any depth, and the first match in slot order wins.
  for (auto& o : objects_)
    if (o && o->name() == nameOrPath && o->activeInHierarchy() && !o->destroyPending_) return o.get();
  return nullptr;
}

// Moves the object between lists of the tag index and leaves its own tag alone. Lists that run
// empty are dropped.
void World::retag(GameObject& g, std::string_view from, std::string_view to) {
  if (from != kUntagged)
    if (auto it = tagged_.find(from); it != tagged_.end()) {
      std::erase(it->second, &g);
      if (it->second.empty()) tagged_.erase(it);
    }
  if (to == kUntagged) return;
  auto it = tagged_.find(to);
  if (it == tagged_.end()) it = tagged_.emplace(std::string(to), std::vector<GameObject*>{}).first;
  // With tagged objects in slots 2 and 9, one from slot 5 goes between them. A tag search thus
  // returns objects in the same order as a scan of the full list would.
  auto& list = it->second;
  // Kept in the order of the World's list (slots only ever close up in order).
  auto at = std::lower_bound(list.begin(), list.end(), &g,
                             [](const GameObject* a, const GameObject* b) { return a->objectSlot_ < b->objectSlot_; });
  list.insert(at, &g);
}

GameObject* World::findWithTag(std::string_view tag) const {
  if (tag == kUntagged) {
    for (auto& o : objects_)
      if (o && o->tag() == tag && o->activeInHierarchy() && !o->destroyPending_) return o.get();
    return nullptr;
  }
  auto it = tagged_.find(tag);
  if (it == tagged_.end()) return nullptr;
  for (GameObject* o : it->second)
    if (o->activeInHierarchy() && !o->destroyPending_) return o;
  return nullptr;
}

std::vector<GameObject*> World::findAllWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  if (tag == kUntagged) {
    for (auto& o : objects_)
      if (o && o->tag() == tag && o->activeInHierarchy() && !o->destroyPending_) out.push_back(o.get());
    return out;
  }
  auto it = tagged_.find(tag);
  if (it == tagged_.end()) return out;
  for (GameObject* o : it->second)
    if (o->activeInHierarchy() && !o->destroyPending_) out.push_back(o);
  return out;
}

// ---------------------------------------------------------------- scenes

const std::vector<std::string>& World::sceneList() const { return content_->sceneList(); }

bool World::sceneExists(const std::string& name) const {
  // Checked before the name becomes a path: a name longer than a file name
  // may be is no scene, not a file-system failure.
  return isAssetName(name) && content_->hasScene(name);
}

void World::unloadScene() {
  // Collected first because each destruction removes its object from the roots being walked.
  // Persistent roots stay, with everything below them.
  std::vector<GameObject*> doomed;
  for (GameObject* r : roots_)
    if (!r->persistent_) doomed.push_back(r);
  unloading_ = true;
  for (GameObject* r : doomed) destroyImmediate(r);
  unloading_ = false;
}

// The old scene is gone before the new one is built, so a failed build doesn't bring it back.
// Observers of the load are told only after a successful build.
bool World::replaceScene(const std::string& name, const ParsedContent& parsed) {
  unloadScene();
  sceneName_ = name;
  try {
    content_->buildScene(*this, name, parsed);
  } catch (const std::exception& e) {
    log_.error(e.what());
    return false;
  }
  sceneLoaded_.raise();
  return true;
}

bool World::loadSceneNow(const std::string& name) {
  if (!sceneExists(name)) {
    log_.error("Scene '" + printable(name, 60) + "' couldn't be loaded: there is no such scene");
    return false;
  }
  // Parsed before anything is unloaded, so content that can't be read leaves the current scene
  // running.
  std::shared_ptr<const ParsedContent> parsed;
  try {
    parsed = content_->parseScene(name);
  } catch (const std::exception& e) {
    log_.error(e.what());
    return false;
  }
  return replaceScene(name, *parsed);
}

bool World::loadScene(const std::string& name) {
  if (!sceneExists(name)) {
    log_.error("Scene '" + printable(name, 60) + "' couldn't be loaded: there is no such scene");
    return false;
  }
  // Only noted here; frame() makes the change at its end. A later call in the same frame replaces
  // the name, and true means that the scene exists, not that it has loaded.
  pendingScene_ = name;
  return true;
}

bool World::loadScene(int listIndex) {
  const auto& list = sceneList();
  // The sign is tested first, as a negative index would turn into a huge one in the cast.
  if (listIndex < 0 || static_cast<size_t>(listIndex) >= list.size()) {
    log_.error("Scene at position " + std::to_string(listIndex) + " couldn't be loaded: the scene list has " +
               std::to_string(list.size()) + " entries");
    return false;
  }
  return loadScene(list[static_cast<size_t>(listIndex)]);
}

Async<void> World::loadSceneAsync(const std::string& name) {
  auto load = std::make_shared<BackgroundLoad>();
  load->name = name;
  ContentLibrary* lib = content_.get();
#ifdef __EMSCRIPTEN__
  // A page has one thread: the scene is parsed on it, when the next frame looks.
  constexpr auto policy = std::launch::deferred;
#else
  constexpr auto policy = std::launch::async;
#endif
  // The task holds its own copy of the name and a bare pointer to the library, which must outlive
  // the parse. The name is checked inside the task so that a bad one fails through the returned
  // handle, like any other parse error.
  load->parsed = std::async(policy, [lib, name] {
    if (!isAssetName(name))
      throw ContentError("Scene '" + printable(name, 60) + "' couldn't be loaded: there is no such scene");
    return lib->parseScene(name);
  });
  backgroundLoads_.push_back(load);
  return load->done;
}

// ---------------------------------------------------------------- the frame

void World::post(std::function<void()> fn) {
  // The lock lets other threads hand work to the thread that runs the frame, which carries it out
  // at the start of its next frame.
  std::lock_guard lock(postMutex_);
  posted_.push_back(std::move(fn));
}

int World::addPhaseHook(Phase phase, std::string_view owner, std::function<void()> fn) {
  assert(phase.id() < kMaxPhases && !owner.empty());
  // A phase belongs to one owner name at a time. The same owner may add further hooks, while
  // another name is refused with an exception.
  std::string& taken = phaseOwner_[phase.id()];
  if (taken.empty()) {
    taken = owner;
  } else if (taken != owner) {
    throw std::logic_error(std::string(owner) + " hooks into phase " + phaseName(phase) + ", which " + taken +
                           " holds: give it a phase of its own");
  }
  // A failing hook is an error line: the frame goes on for everything else.
  const int slot = phaseHooks_[phase.id()].subscribe([this, fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      log_.error(std::string("engine hook failed: ") + e.what());
    }
  });
  ++hooksAdded_;
  return slot * kPhaseIdStride + static_cast<int>(phase.id());
}

void World::removePhaseHook(int id) {
  // Smaller ids hold no slot above 0 and are taken as no hook, so 0 or a negative number is
  // ignored.
  if (id < kPhaseIdStride) return;
  const auto p = static_cast<size_t>(id % kPhaseIdStride);
  if (p >= kMaxPhases) return;
  phaseHooks_[p].unsubscribe(id / kPhaseIdStride);
  // A phase whose owner has gone is free for another.
  if (phaseHooks_[p].empty()) phaseOwner_[p].clear();
}

std::vector<std::pair<Phase, std::string>> World::phaseOwners() const {
  std::vector<std::pair<Phase, std::string>> out;
  for (size_t s = 0; s < static_cast<size_t>(Stage::Count); ++s)
    for (Phase p : stagePhases(static_cast<Stage>(s)))
      if (!phaseOwner_[p.id()].empty()) out.emplace_back(p, phaseOwner_[p.id()]);
  return out;
}

std::vector<std::string> World::systemOrder() const {
  std::vector<std::pair<size_t, std::string>> order;
  for (auto& [k, v] : systems_) order.emplace_back(v.order, v.name);
  std::sort(order.begin(), order.end());
  std::vector<std::string> out;
  for (auto& [o, n] : order) out.push_back(n);
  return out;
}

void World::unlistedSystem(const char* typeName) {
  throw std::logic_error(std::string("system ") + typeName +
                         " hooks into the frame but was made on first use: list it with "
                         "ComponentRegistry::addSystem so the world set-up makes it in order");
}

namespace {
using ProfileClock = std::chrono::steady_clock;
double secondsSince(ProfileClock::time_point t) { return std::chrono::duration<double>(ProfileClock::now() - t).count(); }
}  // namespace

void World::runHooks(Stage stage) {
  // The order changes only when a layer defines a phase, which is rare.
  if (const uint32_t v = phaseListVersion(); v != stageOrderVersion_) {
    for (size_t s = 0; s < stageOrder_.size(); ++s) stageOrder_[s] = stagePhases(static_cast<Stage>(s));
    stageOrderVersion_ = v;
  }
  for (Phase phase : stageOrder_[static_cast<size_t>(stage)]) {
    const size_t p = phase.id();
    if (!profilingFrame_) {
      phaseHooks_[p].raise();
      continue;
    }
    const auto t0 = ProfileClock::now();
    phaseHooks_[p].raise();
    profile_.phase[p] += secondsSince(t0);
  }
}

void World::setFocus(bool focused) {
  focused_ = focused;
  // The count is fixed beforehand, so components made by these hooks aren't told. Access is by
  // index because an addition may move the list's storage.
  const size_t n = components_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c && c->awoken_ && c->isActiveAndEnabled() && !c->destroyPending_)
      guarded(log_, c, "onApplicationFocus", [&] { c->onApplicationFocus(focused); });
  }
}

void World::startPending() {
  // By index: a start may destroy waiting components (their entries turn
  // null) or make new ones (appended; they wait for the next frame).
  const size_t n = pendingStart_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = pendingStart_[i];
    if (!c || c->started_ || c->destroyPending_) continue;
    // A component that is disabled or on an inactive object isn't dropped: it stays in the list
    // and is looked at again each frame until it can start.
    if (c->awoken_ && c->isActiveAndEnabled()) {
      c->started_ = true;
      guarded(log_, c, "start", [&] { c->start(); });
    }
  }
  // Packs the list only after all starts have run, since blanking by unlist() relies on slots that
  // hold still. If the first entry has started, the second is null and the third is inactive, the
  // third moves to slot 0.
  size_t out = 0;
  for (size_t i = 0; i < pendingStart_.size(); ++i) {
    Component* c = pendingStart_[i];
    if (!c) continue;
    if (c->started_ || (i < n && c->destroyPending_)) {
      // The slot has to be forgotten, or it would name an entry that now belongs to another
      // component.
      c->slots_[4] = Component::kNoSlot;
      continue;
    }
    c->slots_[4] = static_cast<uint32_t>(out);
    pendingStart_[out++] = c;
  }
  pendingStart_.resize(out);
}

// Turns frames of uneven length into steps of equal length and carries the remainder over. With a
// step of 0.02, a frame of 0.05 runs two steps and keeps 0.01; the next frame of 0.05 makes that
// 0.06 and runs three.
void World::fixedSteps() {
  const double step = time_.fixedDeltaTime();
  fixedAccumulator_ += time_.deltaTime();
  // The small margin lets a sum that rounding left just short of a step still count as one. The
  // remainder may then fall slightly below zero, which the next frame evens out.
  while (fixedAccumulator_ + 1e-7 >= step) {
    fixedAccumulator_ -= step;
    time_.beginFixedStep();
    const auto t0 = profilingFrame_ ? ProfileClock::now() : ProfileClock::time_point{};
    const size_t n = fixedUpdaters_.size();
    for (size_t i = 0; i < n; ++i) {
      Component* c = fixedUpdaters_[i];
      // Requires a start that has run, so a component made during these steps waits for the next
      // frame's startPending().
      if (c && c->started_ && c->enabled_ && !c->destroyPending_ && c->owner_->activeInHierarchy())
        guarded(log_, c, "fixedUpdate", [&] { c->fixedUpdate(); });
    }
    if (profilingFrame_) profile_.fixedUpdate += secondsSince(t0);
    runHooks(Stage::FixedStep);
    time_.endFixedStep();
  }
}

void World::frame(float unscaledDt) {
  time_.beginFrame(unscaledDt);
  // Copied once, so switching profiling on or off during a frame can't leave it half measured.
  profilingFrame_ = profiling_;
  if (profilingFrame_) profile_ = {};
  const auto frameStart = profilingFrame_ ? ProfileClock::now() : ProfileClock::time_point{};
  auto mark = frameStart;
  // Adds the time since the last mark to a part of the profile.
  auto lap = [&](double& into) {
    if (!profilingFrame_) return;
    const auto now = ProfileClock::now();
    into += std::chrono::duration<double>(now - mark).count();
    mark = now;
  };

  std::vector<std::function<void()>> posted;
  {
    // The calls are taken out under the lock but run without it, so one of them may post again
    // without blocking itself; what it posts runs in the next frame.
    std::lock_guard lock(postMutex_);
    posted.swap(posted_);
  }
  for (auto& f : posted) {
    try {
      f();
    } catch (const std::exception& e) {
      log_.error(std::string("posted call failed: ") + e.what());
    }
  }

  std::shared_ptr<BackgroundLoad> readyLoad;
  std::shared_ptr<const ParsedContent> readyParsed;
  for (auto it = backgroundLoads_.begin(); it != backgroundLoads_.end();) {
    auto& l = *it;
    // Trades a stalled frame for a load that finishes in this frame, whatever the speed of the
    // parsing. On a deferred parse, wait() itself does the work.
    if (waitForBackgroundLoads_) l->parsed.wait();
    // A deferred parse (the browser's) runs in get() below.
    if (l->parsed.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) {
      ++it;
      continue;
    }
    try {
      readyParsed = l->parsed.get();
      readyLoad = l;
    } catch (const std::exception& e) {
      log_.error(e.what());
      l->done.fail(ContentError(e.what()));
    }
    it = backgroundLoads_.erase(it);
    // At most one scene is taken per frame; other loads stay in the list for later frames.
    if (readyLoad) break;
  }

  runHooks(Stage::FrameStart);
  startPending();
  fixedSteps();

  // The mark is moved past the stages just run, whose hooks and steps are timed separately, so
  // they don't count as update time.
  if (profilingFrame_) mark = ProfileClock::now();
  const size_t n = updaters_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = updaters_[i];
    if (c && c->started_ && c->enabled_ && !c->destroyPending_ && c->owner_->activeInHierarchy())
      guarded(log_, c, "update", [&] { c->update(); });
  }
  lap(profile_.update);
  // Routines advance after every update and before the Animate and late stages, so those see what
  // the routines moved.
  routines_.step();
  lap(profile_.routines);
  runHooks(Stage::Animate);
  if (profilingFrame_) mark = ProfileClock::now();
  const size_t m = lateUpdaters_.size();
  for (size_t i = 0; i < m; ++i) {
    Component* c = lateUpdaters_[i];
    if (c && c->started_ && c->enabled_ && !c->destroyPending_ && c->owner_->activeInHierarchy())
      guarded(log_, c, "lateUpdate", [&] { c->lateUpdate(); });
  }
  lap(profile_.lateUpdate);
  runHooks(Stage::Late);
  if (profilingFrame_) mark = ProfileClock::now();
  endOfFrame();
  if (profilingFrame_) {
    lap(profile_.endOfFrame);
    profile_.total = secondsSince(frameStart);
    lastProfile_ = profile_;
  }

  // The swap comes after endOfFrame(), so objects queued this frame get their last hooks first. A
  // finished background load goes ahead of a pending name, which is kept for a later frame.
  if (readyLoad) {
    replaceScene(readyLoad->name, *readyParsed);
    readyLoad->done.resolve();
  } else if (!pendingScene_.empty()) {
    std::string name = std::move(pendingScene_);
    // A moved-from string has no guaranteed content, so it is emptied explicitly. Doing so before
    // the load lets hooks of the new scene ask for yet another one.
    pendingScene_.clear();
    loadSceneNow(name);
  }
}

void World::endOfFrame() {
  // onDestroy hooks may destroy more; settle within a few rounds.
  for (int round = 0; round < 8 && destroyQueued_; ++round) {
    // Lowered before the hooks run, so a destroy() made by one of them raises it again and brings
    // another round.
    destroyQueued_ = false;
    std::vector<Ref<GameObject>> queued;
    queued.swap(destroyQueue_);
    std::vector<Ref<Component>> queuedLoose;
    queuedLoose.swap(looseQueue_);
    // The tops of what goes: a marked object under a marked parent goes with it.
    std::vector<Ref<GameObject>> tops;
    for (auto& r : queued) {
      GameObject* o = r.get();
      if (!o || o->dying_ || !o->destroyPending_) continue;
      Transform* p = o->transform().parent();
      // Looking one parent up is enough, because a marked parent is in the queue and is judged the
      // same way. For a marked chain A, B, C only A is a top, and deliverDestroy() reaches the
      // others through it.
      if (!p || !p->gameObject().destroyPending_) tops.push_back(r);
    }
    // Hooks may free what is listed here: hold everything by weak reference.
    std::vector<Ref<Component>> loose;
    for (auto& r : queuedLoose) {
      Component* c = r.get();
      // A component whose object is going too is left to deliverDestroy(), so it doesn't get its
      // hooks twice.
      if (c && c->destroyPending_ && !c->owner_->destroyPending_ &&
          std::find(loose.begin(), loose.end(), r) == loose.end())
        loose.push_back(r);
    }

    for (auto& r : loose) {
      Component* c = r.get();
      if (!c) continue;
      if (c->enabledCalled_) {
        c->enabledCalled_ = false;
        guarded(log_, c, "onDisable", [&] { c->onDisable(); });
      }
      routines_.stopOwner(c);
      // Looked up again because onDisable may have freed the component.
      if (c->awoken_ && r.get()) guarded(log_, c, "onDestroy", [&] { c->onDestroy(); });
    }
    // Freeing is a pass of its own, so every loose component has had its hooks before the first
    // one goes.
    for (auto& r : loose) {
      Component* c = r.get();
      if (!c || c->owner_->dying_) continue;
      unlist(c);
      auto& list = c->owner_->components_;
      ++c->owner_->componentChanges_;
      std::erase_if(list, [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
    }
    for (auto& r : tops)
      if (GameObject* g = r.get(); g && !g->dying_) deliverDestroy(g);
    // Also a separate pass: while the last hooks run, the other marked trees can still be reached.
    // The references are read again since those hooks may have freed some trees already.
    for (auto& r : tops)
      if (GameObject* g = r.get(); g && !g->dying_) destroyNow(g);
  }
  // Packing changes slots, so it is done here, where none of the frame's index loops is under way.
  compactLists();
  runHooks(Stage::EndOfFrame);
}

}  // namespace moto
