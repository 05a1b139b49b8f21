#pragma once
// How one pedestrian looks: skin, hair and clothes. Each look is a template
// of its own (its body mesh bakes the colours in, so every walker shares one
// material).
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace ridergen {

struct WalkerLook {
  enum class Hair { Short, Long, Bun, Cap };
  std::string name;  // the template's; its body mesh is <name>Body
  moto::Color skin, hair, top, bottom, shoes;
  moto::Color accent;  // belt, collar, the cap
  Hair hairStyle = Hair::Short;
  bool shortSleeves = false;
  bool shorts = false;
  float shoulders = 1, hips = 1;  // widths against the rider's build

  static const std::vector<WalkerLook>& all();
};

}  // namespace ridergen
