/*
 * Keeps one process-wide list of phases behind a mutex and works out the running order of a stage
 * from it. The engine's phases fill the list first and defined ones are only appended, so an
 * entry's index is its phase id for good. Each defined entry records what it was placed after,
 * which links the entries into trees hanging from a stage's start or an engine phase. Listing a
 * stage walks those trees depth first.
 */
#include "engine/scene/Phase.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace moto {

namespace {

struct Entry {
  std::string name;
  Stage stage;
  int after;  // a phase's id; -1: first in the stage; -2: an engine phase
};

struct PhaseList {
  std::mutex mutex;
  std::vector<Entry> entries;
  std::atomic<uint32_t> version{0};
  PhaseList() {
// Expanded from the same macro as `EnginePhaseId`, so the engine's entries land at the indices the
// enum gives them.
#define MOTO_PHASE_ENTRY(name, stage) entries.push_back({#name, Stage::stage, -2});
    MOTO_ENGINE_PHASES(MOTO_PHASE_ENTRY)
#undef MOTO_PHASE_ENTRY
  }
};

// Never destroyed: Worlds of static objects may still ask at exit.
PhaseList& phaseList() {
  static PhaseList* list = new PhaseList;
  return *list;
}

Phase define(std::string_view name, Stage stage, int after) {
  PhaseList& l = phaseList();
  std::lock_guard lock(l.mutex);
  for (size_t i = 0; i < l.entries.size(); ++i) {
    const Entry& e = l.entries[i];
    if (e.name != name) continue;
    // Engine entries hold -2, which `definePhase` never passes as `after`, so taking an engine
    // phase's name always ends in the throw below.
    if (e.stage == stage && e.after == after) return Phase(static_cast<uint8_t>(i));
    throw std::logic_error("phase " + std::string(name) + " is already placed elsewhere in the frame");
  }
  if (name.empty()) throw std::logic_error("a phase needs a name");
  if (l.entries.size() >= kMaxPhases) throw std::logic_error("too many phases: " + std::string(name) + " has no room");
  l.entries.push_back({std::string(name), stage, after});
  // Raised once the entry is in, under the lock: whoever sees the new version and then calls
  // `stagePhases` finds the new phase.
  l.version.fetch_add(1, std::memory_order_release);
  return Phase(static_cast<uint8_t>(l.entries.size() - 1));
}

// `id` then what is placed after it, those in the order of their names.
void appendWithFollowers(const std::vector<Entry>& entries, int id, std::vector<Phase>& out) {
  // With B and A both placed after Render and C after A, the result is Render, A, C, B. The
  // recursion ends because a phase can only follow one defined before it.
  if (id >= 0) out.push_back(Phase(static_cast<uint8_t>(id)));
  std::vector<int> followers;
  for (size_t i = detail::kEnginePhaseCount; i < entries.size(); ++i)
    if (entries[i].after == id) followers.push_back(static_cast<int>(i));
  std::sort(followers.begin(), followers.end(), [&](int a, int b) { return entries[size_t(a)].name < entries[size_t(b)].name; });
  for (int f : followers) appendWithFollowers(entries, f, out);
}

}  // namespace

Phase definePhase(std::string_view name, Phase after) {
  PhaseList& l = phaseList();
  Stage stage;
  {
    // The lock is released before `define` takes it again, as std::mutex isn't recursive. The
    // stage read here stays valid because entries don't change.
    std::lock_guard lock(l.mutex);
    if (after.id() >= l.entries.size()) throw std::logic_error("phase " + std::string(name) + " follows an unknown phase");
    stage = l.entries[after.id()].stage;
  }
  return define(name, stage, after.id());
}

Phase definePhase(std::string_view name, Stage first) { return define(name, first, -1); }

const char* phaseName(Phase p) {
  PhaseList& l = phaseList();
  std::lock_guard lock(l.mutex);
  // Entries are never removed and their names never change: the text outlives the lock.
  return p.id() < l.entries.size() ? l.entries[p.id()].name.c_str() : "?";
}

Stage phaseStage(Phase p) {
  PhaseList& l = phaseList();
  std::lock_guard lock(l.mutex);
  // An unknown id gives `Stage::Count`, which is no real stage.
  return p.id() < l.entries.size() ? l.entries[p.id()].stage : Stage::Count;
}

std::vector<Phase> stagePhases(Stage s) {
  PhaseList& l = phaseList();
  std::lock_guard lock(l.mutex);
  std::vector<Phase> out;
  // Phases placed first in the stage, then each engine phase with what follows it.
  std::vector<int> firsts;
  for (size_t i = detail::kEnginePhaseCount; i < l.entries.size(); ++i)
    if (l.entries[i].after == -1 && l.entries[i].stage == s) firsts.push_back(static_cast<int>(i));
  std::sort(firsts.begin(), firsts.end(),
            [&](int a, int b) { return l.entries[size_t(a)].name < l.entries[size_t(b)].name; });
  for (int f : firsts) appendWithFollowers(l.entries, f, out);
  for (int i = 0; i < detail::kEnginePhaseCount; ++i)
    if (l.entries[size_t(i)].stage == s) appendWithFollowers(l.entries, i, out);
  return out;
}

uint32_t phaseListVersion() { return phaseList().version.load(std::memory_order_acquire); }

}  // namespace moto
