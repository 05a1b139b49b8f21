#pragma once
// A walker's level of detail: beyond `farFrom` metres from the main camera its
// body wears the plain mesh `far` (under half the triangles, no face), nearer
// the one it was made with. A street keeps a few dozen walkers in view, most
// of them too far off for their faces and fingers to show.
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
  Ref<GameObject> body;       // the object with the SkinnedMeshRenderer
  std::shared_ptr<Mesh> far;  // the plain body
  float farFrom = 22;

  void reflect(Fields& f) override {
    f("body", body);
    f("far", far);
    f("farFrom", farFrom, field::range(0, 10000));
  }
  void start() override;
  void update() override;

  bool showingFar() const { return showingFar_; }

 private:
  Ref<SkinnedMeshRenderer> renderer_;
  std::shared_ptr<Mesh> near_;
  bool showingFar_ = false;
};

}  // namespace moto::game
