#pragma once
// The frame's stages and phases: the places where systems and other layers
// hook into a World's frame, in the order they run. Every hook names its
// phase; nothing else orders them, so neither creation order nor a number
// decides.
//
// A frame, in order:
//   posted completions and finished background loads
//   FrameStart:   FrameBegin .. UiPointers (input, then whatever reads it)
//   start of components made before this frame
//   fixed steps, as many as game time owes; each one: fixedUpdate, then
//   FixedStep:    PhysicsBegin .. FixedStepEnd (physics step and contacts)
//   update, routines
//   Animate:      Animators, Rigs
//   lateUpdate
//   Late:         Render, Audio, UiRender
//   end of frame: destruction, then
//   EndOfFrame:   SavePreferences
//   a requested scene change (World::onSceneLoaded once it is built)
//
// The stages and the engine's own phases are a closed list. The layers above
// the engine place phases of their own within a stage with `definePhase`: a
// defined phase runs right after the phase it names (an engine phase or
// another defined one), or first in its stage; phases placed at the same
// point run in the order of their names.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace moto {

enum class Stage : uint8_t { FrameStart, FixedStep, Animate, Late, EndOfFrame, Count };

// The engine's phases, in running order, each with its stage.
#define MOTO_ENGINE_PHASES(X)                                                                   \
  X(FrameBegin, FrameStart)     /* first of all: probes that time the frame */                 \
  X(InputFrame, FrameStart)     /* Input: last frame's presses and deltas are cleared */       \
  X(WindowEvents, FrameStart)   /* the window's queued events reach Input */                   \
  X(HandInput, FrameStart)      /* input fed by hand (tests, tools), over the devices' */      \
  X(ScriptedInput, FrameStart)  /* a --script's events, after the devices */                   \
  X(UiPointers, FrameStart)     /* the interface routes pointers and keys to its widgets */    \
  X(PhysicsBegin, FixedStep)    /* probes: fixed updates done, physics not yet stepped */      \
  X(PhysicsStep, FixedStep)     /* the physics step, then contact and trigger events */        \
  X(FixedStepEnd, FixedStep)    /* probes: the fixed step is complete */                       \
  X(Animators, Animate)         /* animators sample their clips */                             \
  X(Rigs, Animate)              /* then rigs apply their constraints, before lateUpdate */     \
  X(Render, Late)               /* cameras draw the scene */                                   \
  X(Audio, Late)                /* sources and the listener follow their objects; mixing */    \
  X(UiRender, Late)             /* the interface draws over the scene */                       \
  X(SavePreferences, EndOfFrame) /* unsaved preferences are written */

namespace detail {
enum EnginePhaseId : uint8_t {
#define MOTO_PHASE_ID(name, stage) name,
  MOTO_ENGINE_PHASES(MOTO_PHASE_ID)
#undef MOTO_PHASE_ID
  kEnginePhaseCount
};
}  // namespace detail

// A phase: one of the engine's (Phase::Render) or one a layer defined.
class Phase {
 public:
  constexpr Phase() = default;
  constexpr explicit Phase(uint8_t id) : id_(id) {}
  constexpr uint8_t id() const { return id_; }
  friend constexpr bool operator==(Phase a, Phase b) { return a.id_ == b.id_; }
  friend constexpr bool operator!=(Phase a, Phase b) { return a.id_ != b.id_; }
  friend constexpr bool operator<(Phase a, Phase b) { return a.id_ < b.id_; }

#define MOTO_PHASE_DECL(name, stage) static const Phase name;
  MOTO_ENGINE_PHASES(MOTO_PHASE_DECL)
#undef MOTO_PHASE_DECL

 private:
  uint8_t id_ = 0;
};

#define MOTO_PHASE_DEF(name, stage) inline constexpr Phase Phase::name{detail::name};
MOTO_ENGINE_PHASES(MOTO_PHASE_DEF)
#undef MOTO_PHASE_DEF

// How many phases there can be, the engine's and the defined ones together.
inline constexpr size_t kMaxPhases = 32;

// A phase of a layer above the engine, run right after `after` in its stage
// (or first in `stage`). Defining the same name at the same place again gives
// the same phase; the same name elsewhere, or more than kMaxPhases, is a
// programming error (std::logic_error). Thread-safe.
Phase definePhase(std::string_view name, Phase after);
Phase definePhase(std::string_view name, Stage first);

// For messages, tests and the debug overlay.
const char* phaseName(Phase p);
Stage phaseStage(Phase p);
// A stage's phases in running order, the engine's and those defined so far.
std::vector<Phase> stagePhases(Stage s);
// Grows each time a phase is defined, for those that keep the order.
uint32_t phaseListVersion();

}  // namespace moto
