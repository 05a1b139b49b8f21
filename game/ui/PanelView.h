#pragma once
// A 3D view inside a panel: while the panel's object is up, `camera` draws
// into the screen rectangle of `frame` (a rectangle of the panel) and is off
// otherwise. The interface draws over every camera, so the panel leaves the
// frame uncovered: its background lies around it, not under it.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "engine/scene/GameObject.h"

namespace moto::game {

class PanelView : public Component {
 public:
  Ref<GameObject> camera;
  Ref<GameObject> frame;

  void reflect(Fields& f) override {
    f("camera", camera);
    f("frame", frame);
  }
  void onEnable() override { place(); }
  void onDisable() override;
  void lateUpdate() override { place(); }

 private:
  void place();
};

}  // namespace moto::game
