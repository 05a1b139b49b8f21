#pragma once
// Stacks the active children (those with a RectTransform) of its object from
// the top down (or left to right), with padding and spacing, optionally
// stretching them across and growing its own RectTransform to fit them: the
// list of a scroll view.
#include "engine/scene/Component.h"

namespace moto {

class LayoutGroup : public Component {
 public:
  bool vertical = true;
  float spacing = 8;
  float paddingLeft = 0, paddingRight = 0, paddingTop = 0, paddingBottom = 0;
  bool controlChildSize = true;  // children fill the width (height when horizontal)
  bool fitContent = true;        // this rectangle grows to hold them

  void reflect(Fields& f) override;
  // Places the children now (the UI system does it before each layout).
  void arrange();
};

}  // namespace moto
