/*
 * Turns a camera's transform and lens settings into matrices, and converts between world points
 * and screen pixels. A world point passes through the view matrix, the projection and then the
 * viewport rect; screenPointToRay undoes the same steps from the field of view without inverting a
 * matrix. Enabling a camera registers it with the world's Renderer, and disabling it takes it out
 * again.
 */
#include "engine/render/Camera.h"

#include "engine/input/Screen.h"
#include "engine/render/Renderer.h"
#include "engine/scene/World.h"

namespace moto {

Camera* Camera::main(World& world) {
  for (GameObject* g : world.findAllWithTag("MainCamera"))
    if (auto* c = g->getComponent<Camera>(); c && c->enabled()) return c;
  return nullptr;
}

void Camera::onEnable() { world().get<Renderer>().add(this); }

void Camera::onDisable() {
  // Unlike onEnable, this accepts a world that has no Renderer.
  if (auto* r = world().tryGet<Renderer>()) r->remove(this);
}

float Camera::aspect() const {
  const Screen& s = world().get<Screen>();
  float w = static_cast<float>(s.width) * rect.width, h = static_cast<float>(s.height) * rect.height;
  return h > 0 ? w / h : 1.0f;
}

Matrix4 Camera::worldToCameraMatrix() const { return Matrix4::view(transform().position(), transform().rotation()); }

Matrix4 Camera::projectionMatrix() const {
  float n = nearClipPlane > 1e-4f ? nearClipPlane : 1e-4f;
  // Keeps far beyond near, so the projection's depth range is not zero: 0.3 for both gives a far
  // plane of 0.301.
  float f = farClipPlane > n + 1e-3f ? farClipPlane : n + 1e-3f;
  return Matrix4::perspective(fieldOfView, aspect(), n, f);
}

Vector3 Camera::worldToScreenPoint(const Vector3& p) const {
  const Screen& s = world().get<Screen>();
  Vector3 view = worldToCameraMatrix().transformPointAffine(p);
  Vector3 ndc = projectionMatrix().transformPoint(view);
  float vx = rect.x + (ndc.x * 0.5f + 0.5f) * rect.width;
  float vy = rect.y + (ndc.y * 0.5f + 0.5f) * rect.height;
  // Viewport y counts up and pixels count down, hence 1 - vy.
  return {vx * static_cast<float>(s.width), (1.0f - vy) * static_cast<float>(s.height), view.z};
}

Ray Camera::screenPointToRay(const Vector2& pixel) const {
  const Screen& s = world().get<Screen>();
  float vx = s.width > 0 ? pixel.x / static_cast<float>(s.width) : 0.5f;
  float vy = s.height > 0 ? 1.0f - pixel.y / static_cast<float>(s.height) : 0.5f;
  float nx = ((vx - rect.x) / (rect.width > 0 ? rect.width : 1)) * 2 - 1;
  float ny = ((vy - rect.y) / (rect.height > 0 ? rect.height : 1)) * 2 - 1;
  float t = std::tan(fieldOfView * kDeg2Rad * 0.5f);
  // The pixel at the middle of the rect has nx = ny = 0 and looks straight along the camera's
  // forward axis.
  Vector3 dirView{nx * t * aspect(), ny * t, 1.0f};
  return {transform().position(), (transform().rotation() * dirView).normalized()};
}

}  // namespace moto
