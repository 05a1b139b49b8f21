#pragma once
// What one frame draws, worked out on the CPU from the scene (culled, sorted,
// particles and text turned into world-space quads). The GL backend only
// executes it. Internal to engine/render.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/Camera.h"
#include "engine/render/Matrix4.h"

namespace moto {

class Mesh;
class Material;
class Texture;
class Font;
class Renderer;

struct DrawItem {
  const std::shared_ptr<Mesh>* mesh = nullptr;  // held by its renderer for the frame
  const Material* material = nullptr;
  Matrix4 model;
  Matrix4 normalMatrix;  // inverse transpose of model (upper 3x3 used)
  float distance = 0;    // from the eye
  bool receiveShadows = true;
  const std::vector<Matrix4>* skin = nullptr;  // bone matrices of a skinned mesh, held by its renderer
};

struct SpriteVertex {
  float x, y, z;
  float u, v;
  float r, g, b, a;
};

struct SpriteBatch {
  const std::shared_ptr<Texture>* texture = nullptr;  // null: the soft particle disc
  const std::shared_ptr<Font>* font = nullptr;        // text: the font's atlas
  bool additive = false;
  uint32_t firstQuad = 0, quadCount = 0;
};

struct ShadowPlan {
  bool enabled = false;
  Matrix4 viewProj;
  float texelWorld = 0.05f;  // world size of one shadow texel
  float depthRange = 1;      // metres covered by the map's depth
  float distance = 0;        // metres from the eye that shadows reach
  std::vector<DrawItem> casters;
};

struct ViewPlan {
  Matrix4 view, proj, viewProj, invViewProj;
  Vector3 eye;
  int x = 0, y = 0, width = 1, height = 1;  // pixels from the bottom left
  CameraClear clear = CameraClear::Skybox;
  Color background;
  float farClip = 1000;
  std::vector<DrawItem> opaque;       // sorted by shader, material, mesh
  std::vector<DrawItem> transparent;  // far to near
  ShadowPlan shadow;
  std::vector<SpriteVertex> sprites;  // four per quad
  std::vector<SpriteBatch> spriteBatches;
};

struct FramePlan {
  int width = 0, height = 0;
  int windowWidth = 0, windowHeight = 0;  // the window's pixels the frame fills (0: width x height)
  int msaaSamples = 0;
  int shadowResolution = 1024;
  int shadowKernel = 1;
  float shadowStrength = 1;
  float shadowBias = 0.05f;
  float shadowNormalBias = 0.4f;
  int anisotropy = 1;

  int lightCount = 0;
  Vector3 lightDir[4];
  Color lightColor[4];  // colour times intensity
  Color ambientSky, ambientGround;
  bool fog = false;
  int fogMode = 3;
  float fogDensity = 0, fogStart = 0, fogEnd = 1;
  Color fogColor;
  const Material* sky = nullptr;
  Vector3 sunDir{0, -1, 0};  // towards which the sun shines
  Color sunColor = Color::white();

  std::vector<ViewPlan> views;
};

// Fills `plan` from the Renderer's scene for a screen of width x height.
void buildFramePlan(Renderer& renderer, int width, int height, FramePlan& plan);

}  // namespace moto
