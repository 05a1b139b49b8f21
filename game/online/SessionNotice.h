#pragma once
// The menu's word on how the last session ended: when an online failure left
// a message under "error" (the host refused us, the host left), the panel
// shows it once; the online screen marks it as shown.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class SessionNotice : public Component {
 public:
  Ref<GameObject> panel;
  Ref<GameObject> text;
  void reflect(Fields& f) override {
    f("panel", panel);
    f("text", text);
  }
  void start() override;
  void Close();
};

}  // namespace moto::game
