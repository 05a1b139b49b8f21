#pragma once
// The frame's phases: the places where systems and other layers hook into a
// World's frame, in the order they run. Every hook names its phase; nothing
// else orders them, so neither creation order nor a number decides.
//
// A frame, in order:
//   posted completions and finished background loads
//   frame start:    FrameBegin .. NetworkReceive (input, then whatever reads it)
//   start of components made before this frame
//   fixed steps, as many as game time owes; each one: fixedUpdate, then
//                   PhysicsBegin .. FixedStepEnd (physics step and contacts)
//   update, routines
//   animation:      Animators, Rigs
//   lateUpdate
//   network:        NetworkSend (tick and send)
//   render:         Render, Audio, UiRender
//   end of frame:   destruction, then SavePreferences
//   a requested scene change (SceneLoaded once it is built)
#include <cstdint>

namespace moto {

enum class Phase : uint8_t {
  // --- frame start ---
  FrameBegin,      // first of all: probes that time the frame
  InputFrame,      // Input: last frame's presses and deltas are cleared
  WindowEvents,    // the window's queued events reach Input
  HandInput,       // input fed by hand (tests, tools), over the devices'
  ScriptedInput,   // a --script's events, after the devices, before anything reads input
  BannerLayout,    // banner ads take their place before the interface hit-tests
  UiPointers,      // the interface routes pointers and keys to its widgets
  AppState,        // the ad SDK's foreground/background notice
  Ads,             // the ad SDK: load timeouts, the full-screen ad's controls
  NetworkReceive,  // the networked layer polls its transport and applies what came
  // --- each fixed step, after fixedUpdate ---
  PhysicsBegin,    // probes: fixed updates done, physics not yet stepped
  PhysicsStep,     // the physics step, then contact and trigger events
  StepRecord,      // per-step records of the stepped state (the ride trace)
  FixedStepEnd,    // probes: the fixed step is complete
  // --- after update and routines ---
  Animators,       // animators sample their clips
  Rigs,            // then rigs apply their constraints, before lateUpdate
  // --- after lateUpdate ---
  NetworkSend,     // the networked layer's tick and send
  Render,          // cameras draw the scene
  Audio,           // sources and the listener follow their objects; the mixer runs
  UiRender,        // the interface draws over the scene
  // --- after end-of-frame destruction ---
  SavePreferences,  // unsaved preferences are written
  // --- outside the frame ---
  SceneLoaded,     // a scene has been built
  Count
};

// The stretches of phases the World runs at one point of its frame.
struct PhaseSpan {
  Phase first, last;
};
inline constexpr PhaseSpan kFrameStartPhases{Phase::FrameBegin, Phase::NetworkReceive};
inline constexpr PhaseSpan kFixedStepPhases{Phase::PhysicsBegin, Phase::FixedStepEnd};
inline constexpr PhaseSpan kAnimatePhases{Phase::Animators, Phase::Rigs};
inline constexpr PhaseSpan kLatePhases{Phase::NetworkSend, Phase::UiRender};
inline constexpr PhaseSpan kEndOfFramePhases{Phase::SavePreferences, Phase::SavePreferences};
inline constexpr PhaseSpan kSceneLoadedPhases{Phase::SceneLoaded, Phase::SceneLoaded};

// For messages and tests.
const char* phaseName(Phase p);

}  // namespace moto
