#pragma once
// The scene's chat panel. Keeps the lines handed to it, newest last; the panel
// that shows them comes with the chat screen.
#include <deque>
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class laelekk : public Component {
 public:
  int maxLines = 50;
  void reflect(Fields& f) override { f("maxLines", maxLines); }

  void MessageAppend(const std::string& line) {
    lines_.push_back(line);
    while (static_cast<int>(lines_.size()) > maxLines && !lines_.empty()) lines_.pop_front();
  }
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  std::deque<std::string> lines_;
};

}  // namespace moto::game
