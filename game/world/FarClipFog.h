#pragma once
// Keeps the far plane out of sight: the main camera draws out to the player's
// "RenderDistance" (100 to 1000 m, read when the scene starts; the settings
// change the camera's far clip later), and the fog thickens so that almost
// nothing shows through it at the far clip, whatever that is. The scene's own
// fog is kept when it is already thicker.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class FarClipFog : public Component {
 public:
  bool applyPreference = true;  // take the far clip from "RenderDistance" at start
  float hidden = 0.98f;          // how much of the far clip the fog hides (0..1)

  void reflect(Fields& f) override {
    f("applyPreference", applyPreference);
    f("hidden", hidden);
  }
  void start() override;
  void lateUpdate() override;

  // The density of squared-exponential fog that hides `hidden` at `far` metres.
  static float densityFor(float far, float hidden);

 private:
  float sceneDensity_ = -1;
};

}  // namespace moto::game
