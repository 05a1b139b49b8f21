#pragma once
// A walker's level of detail: beyond `farFrom` metres from the main camera its
// body wears the plain mesh `far` (under half the triangles, no face), beyond
// `distantFrom` the plainest, `distant`, and nearer the one it was made with;
// beyond `hideFrom` (0: never) it is not drawn at all. A street keeps a few
// dozen walkers about the bike, most of them too far off for their faces and
// hands to show, and every one drawn costs the frame.
#include <memory>

#include "engine/render/Mesh.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {
class SkinnedMeshRenderer;
}  // namespace moto

namespace moto::game {

class WalkerDetail : public Component {
 public:
  Ref<GameObject> body;  // the object with the SkinnedMeshRenderer
  std::shared_ptr<Mesh> far, distant;
  float farFrom = 22, distantFrom = 45, hideFrom = 0;

  void reflect(Fields& f) override {
    f("body", body);
    f("far", far);
    f("distant", distant);
    f("farFrom", farFrom, field::range(0, 10000));
    f("distantFrom", distantFrom, field::range(0, 10000));
    f("hideFrom", hideFrom, field::range(0, 10000));
  }
  void start() override;
  void update() override;

  // 0 the whole body, 1 far, 2 distant, 3 not drawn.
  int level() const { return level_; }

 private:
  Ref<SkinnedMeshRenderer> renderer_;
  std::shared_ptr<Mesh> near_;
  int level_ = 0;
};

}  // namespace moto::game
