#pragma once
// The scene's chat panel: a scroll view of chat lines (its first child), an
// input field (its third child) and a send action. Every bike turns its
// owner's new message into a line here (fisicaandamoto::AddToConsole).
#include <deque>
#include <string>

#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"

namespace moto::game {

class laelekk : public net::NetworkBehaviour {
 public:
  TemplateRef TextBoxPrefab;
  Ref<GameObject> scroll;
  Ref<GameObject> message;
  // How many lines lines() keeps; the panel itself keeps every line.
  int maxLines = 50;

  void reflect(Fields& f) override;
  void start() override;

  void MessageAppend(const std::string& line);
  void MessageSend();
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  std::deque<std::string> lines_;
};

}  // namespace moto::game
