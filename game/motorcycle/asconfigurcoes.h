#pragma once
// The lean reference body: a separate body that sits where the local bike is,
// with its pitch and heading and the roll the bike should have, connected to
// the bike's joint so the joint holds the bike to that lean.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class fisicaandamoto;

class asconfigurcoes : public Component {
 public:
  Ref<fisicaandamoto> mt;
  void update() override;
};

}  // namespace moto::game
