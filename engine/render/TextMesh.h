#pragma once
// Text in the world (name plates, signs). It lies in its object's xy plane and
// reads correctly from a camera looking along the object's forward (+z); turn
// the object to face a direction, or set faceCamera to have it turned towards
// whichever camera draws it. Content:
//   {"type": "TextMesh", "text": "Player", "color": [1,1,1], "characterSize": 0.25,
//    "anchor": 4, "alignment": 1, "faceCamera": false}
#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace moto {

class Font;

// Which point of the text sits at the object's position.
enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
enum class TextAlignment { Left, Center, Right };

class TextMesh : public Component {
 public:
  std::string text;
  Color color = Color::white();
  float characterSize = 0.25f;  // height of one line in metres (before the object's scale)
  TextAnchor anchor = TextAnchor::MiddleCenter;
  TextAlignment alignment = TextAlignment::Center;
  bool faceCamera = false;
  std::shared_ptr<Font> font;  // null: the engine's font (DejaVu Sans)

  // The text block's width and height in metres (before scale); zero until a font is loaded.
  Vector2 size();

  void reflect(Fields& f) override;
  void onEnable() override;
  void onDisable() override;
};

}  // namespace moto
