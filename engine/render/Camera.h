#pragma once
// A camera: what a view of the scene is seen through. Every enabled camera on an
// active object draws, lowest depth first; a hidden one (disabled, or its object
// inactive) draws nothing.
#include "engine/core/Math.h"
#include "engine/render/Matrix4.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {

// What a camera puts in its part of the screen before drawing.
enum class CameraClear {
  Skybox = 1,      // the sky of RenderSettings (the background colour when there is none)
  SolidColor = 2,  // the background colour
  Depth = 3,       // keeps what earlier cameras drew, clears depth only
  Nothing = 4,
};

// Part of the screen, 0..1 from the bottom left.
struct ViewportRect {
  float x = 0, y = 0, width = 1, height = 1;
  void reflect(Fields& f) {
    f("x", x, field::range(0, 1));
    f("y", y, field::range(0, 1));
    f("width", width, field::range(0, 1));
    f("height", height, field::range(0, 1));
  }
};

class Camera : public Component {
 public:
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  Color backgroundColor{0.45f, 0.6f, 0.8f, 1.0f};
  int depth = 0;  // higher draws later, over lower ones
  CameraClear clearFlags = CameraClear::Skybox;
  ViewportRect rect;
  int cullingMask = -1;  // bit n set: objects on layer n are drawn
  // Small things are drawn only within this many times their bounding radius
  // (a 0.5 m bin at 80 m with 160), and never beyond the far clip; 0: no limit
  // but the far clip.
  float sizeCulling = 0;

  void reflect(Fields& f) override {
    f("fieldOfView", fieldOfView, field::range(1, 179));
    f("nearClipPlane", nearClipPlane, field::range(0.001, 1e5));
    f("farClipPlane", farClipPlane, field::range(0.01, 1e6));
    f("backgroundColor", backgroundColor, field::range(0, 1));
    f("depth", depth, field::range(-100, 100));
    f("clearFlags", clearFlags, field::range(1, 4));
    f("rect", rect);
    f("cullingMask", cullingMask);
    f("sizeCulling", sizeCulling, field::range(0, 1e5));
    if (f.reading() && nearClipPlane >= farClipPlane) f.fail("nearClipPlane", "must be less than farClipPlane");
  }

  // The enabled camera tagged "MainCamera" (the first one found), or null.
  static Camera* main(World& world);

  // Width over height of this camera's part of the screen.
  float aspect() const;
  Matrix4 worldToCameraMatrix() const;
  Matrix4 projectionMatrix() const;
  Matrix4 viewProjectionMatrix() const { return projectionMatrix() * worldToCameraMatrix(); }
  // Screen pixels (origin top left, as pointer input) and the distance in front
  // of the camera (negative: behind it).
  Vector3 worldToScreenPoint(const Vector3& world) const;
  // The ray from the camera through a screen pixel (origin top left).
  Ray screenPointToRay(const Vector2& pixel) const;

  void onEnable() override;
  void onDisable() override;
};

}  // namespace moto
