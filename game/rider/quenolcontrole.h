#pragma once
// The hand pose: holds the fingers (every descendant of the hand) in the grip
// they had at start, or straight open while isHandOpen; runs after the
// animation each frame, so it overrides whatever the clips gave the fingers.
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"

namespace moto::game {

class quenolcontrole : public net::NetworkBehaviour {
 public:
  std::vector<Ref<GameObject>> fingers;
  std::vector<Quaternion> rotations;
  bool isHandOpen = false;

  void reflect(Fields& f) override { f("isHandOpen", isHandOpen); }
  void start() override;
  void lateUpdate() override;
};

}  // namespace moto::game
