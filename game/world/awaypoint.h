#pragma once
// Marks a waypoint of a pedestrian block; the block's first one is its start.
// Only a marker: walking order is the order of the block's children.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

class awaypoint : public Component {
 public:
  bool inicio = false;
  void reflect(Fields& f) override { f("inicio", inicio); }
  // What the editor's marker looks like: a sphere of radius 1, 1 m above the point.
  Color gizmoColor() const { return inicio ? Color{1, 0.92f, 0.016f, 1} : Color{0, 0, 1, 1}; }
};

}  // namespace moto::game
