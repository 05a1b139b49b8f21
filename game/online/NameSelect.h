#pragma once
// The menu's name entry, the one-shot notice panel and the quit action.
#include <string>
#include <string_view>

#include "engine/ui/InputField.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"


namespace moto::game {

// UTF-16 code units of a UTF-8 text (characters beyond the basic plane count twice).
size_t utf16Length(std::string_view utf8);

class NameSelect : public Component {
 public:
  static constexpr size_t kMinName = 2, kMaxName = 32;
  Ref<InputField> name;
  Ref<GameObject> warning;

  void reflect(Fields& f) override {
    f("name", name);
    f("warning", warning);
  }
  void start() override;
  void SaveName();
};

class Atualizar : public Component {
 public:
  Ref<GameObject> atualizarPanel;
  void reflect(Fields& f) override { f("atualizarPanel", atualizarPanel); }
  void update() override;
};

class parodejaogar : public Component {
 public:
  void update() override;
  void SairDoJogo();
};

}  // namespace moto::game
