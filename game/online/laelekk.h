#pragma once
// The scene's chat panel: a scroll view of chat lines (its first child), an
// input field (its third child) and a send action. Every bike turns its
// owner's new message into a line here (fisicaandamoto::AddToConsole).
//
// The panel keeps the newest `maxLines` lines; an older line's object leaves
// with it. The log stays out of the way of the ride: a new line shows for
// `lineSeconds` and then fades out over `fadeSeconds`; the whole log, on its
// box and scrollable, shows only while the player types in the field. Out of
// that, nothing of the log takes a press, so a drag there still looks around.
// The log's view (anchored at its bottom, above the field) shrinks to the
// lines shown. A chat line costs the server and every peer an object, so each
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
  // Seconds (real time: a pause does not hold them) a new line stays, then
  // fades.
  float lineSeconds = 10;
  float fadeSeconds = 2;

  void reflect(Fields& f) override;
  void start() override;
  void update() override;

  void MessageAppend(const std::string& line);
  void MessageSend();
  const std::deque<std::string>& lines() const { return lines_; }
  // The player is typing a line (the field has the focus).
  bool typing() const;
  // How much of line `i` (0: the oldest kept) shows now: 1 while it is new or
  // while typing, down to 0 once it has faded.
  float lineAlpha(size_t i) const;

  // True, taking one line from the sender's allowance in this World, when
  // `sender` may send a chat line at `now` (seconds of network time).
  static bool TakeChatLine(World& world, net::ClientId sender, double now);

 private:
  void showLog();

  // How a kept line is drawn: its object, when it came (unscaled seconds)
  // and the alphas its template gave its text and its strip.
  struct LineLook {
    Ref<GameObject> box;
    double at = 0;
    float textAlpha = 1, stripAlpha = 0;
  };
  std::deque<std::string> lines_;
  std::deque<LineLook> looks_;
  float boxAlpha_ = 0;     // the log box's own alpha, read at start
  float fullHeight_ = 0;   // the log's height while typing, read at start
  bool wasTyping_ = false;
};

}  // namespace moto::game
