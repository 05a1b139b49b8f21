#pragma once
// Where the World is heard from. The first enabled listener wins; without
// one, sound is heard from the object tagged "MainCamera" (the main camera),
// and without that from the origin.
#include "engine/scene/Component.h"

namespace moto {

class AudioListener : public Component {
 public:
  void reflect(Fields& f) override;
  void onEnable() override;
  void onDisable() override;
};

}  // namespace moto
