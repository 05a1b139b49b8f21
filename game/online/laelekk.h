#pragma once
// The scene's chat panel: a scroll view of chat lines (its first child), an
// input field (its third child) and a send action. Every bike turns its
// owner's new message into a line here (fisicaandamoto::AddToConsole).
//
// The panel shows the newest `maxLines` lines; an older line's object leaves
// with it. A chat line costs the server and every peer an object, so each
// sender gets a small burst and then a steady rate (TakeChatLine): the server
// refuses a faster sender's lines, counted as bad messages, and the local
// send keeps the text in the field rather than send over the rate.
#include <cstdint>
#include <deque>
#include <string>

#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"

namespace moto::game {

class laelekk : public net::NetworkBehaviour {
 public:
  // Lines a sender may send at once, and then lines a second.
  static constexpr double kChatBurst = 10;
  static constexpr double kChatLinesPerSecond = 5;

  TemplateRef TextBoxPrefab;
  Ref<GameObject> scroll;
  Ref<GameObject> message;
  // How many lines the panel keeps (0: every line).
  int maxLines = 50;

  void reflect(Fields& f) override;
  void start() override;

  void MessageAppend(const std::string& line);
  void MessageSend();
  const std::deque<std::string>& lines() const { return lines_; }

  // True, taking one line from the sender's allowance in this World, when
  // `sender` may send a chat line at `now` (seconds of network time).
  static bool TakeChatLine(World& world, net::ClientId sender, double now);

 private:
  std::deque<std::string> lines_;
  std::deque<Ref<GameObject>> boxes_;
};

}  // namespace moto::game
