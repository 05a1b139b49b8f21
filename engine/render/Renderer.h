#pragma once
// The renderer of one World (world.get<Renderer>()). In the World's Render
// phase (order 0, before the interface at 100) it draws every enabled camera,
// lowest depth first: the sky, then opaque meshes sorted by material (frustum
// culled, shadowed by the sun), particles, 3D text and transparent meshes.
//
// Nothing here touches OpenGL until a window is open (Screen::hasWindow with a
// GL context): without one the null backend keeps every component's state and
// draws nothing, so headless runs and tests make no GL call.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/PointerList.h"

namespace moto {

class World;
class Camera;
class MeshRenderer;
class Light;
class TextMesh;
class ParticleSystem;
class Material;
class Font;
class GlBackend;

struct RenderStats {
  int64_t frames = 0;     // Render phases run
  int64_t gpuFrames = 0;  // of those, drawn through OpenGL
  int cameras = 0;        // cameras drawn in the last frame
  int drawCalls = 0;
  int shadowDrawCalls = 0;
  int materialChanges = 0;
  int visibleRenderers = 0;
  int culledRenderers = 0;
  int64_t triangles = 0;
  int particles = 0;
  int texts = 0;
};

class Renderer {
 public:
  explicit Renderer(World& world);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Draws the frame (the Render hook calls this).
  void render();
  const RenderStats& stats() const { return stats_; }
  // True once an OpenGL backend exists for the World's window.
  bool gpuActive() const { return gl_ != nullptr; }
  // Frees every GL object while the context is still current; the window calls
  // this before it closes.
  void releaseGpu();
  // Why the GL backend couldn't start, if it couldn't.
  const std::string& gpuError() const { return gpuError_; }

  // For the window, before it presents a frame: copies what the window shows
  // (the scene and the interface over it) on the GPU, so that readKeptFrame
  // can hand out the last frame shown later.
  void keepWindowFrame();
  // The last kept frame: RGBA, top row first. False when none was kept.
  bool readKeptFrame(std::vector<uint8_t>& rgba, int& width, int& height);

  // Enabled cameras on active objects, in drawing order (depth, then creation).
  std::vector<Camera*> camerasInDrawOrder() const;
  // What the camera would draw: enabled renderers on its layers inside its frustum.
  std::vector<MeshRenderer*> visibleRenderers(const Camera& camera) const;
  // The sun: RenderSettings::sun when set and enabled, else the brightest light.
  Light* sun() const;
  const std::vector<Light*>& lights() const { return lights_.items(); }

  const std::shared_ptr<Material>& defaultMaterial() const { return defaultMaterial_; }
  // DejaVu Sans, loaded on first use; null (with an error line) when missing.
  const std::shared_ptr<Font>& defaultFont();

  // Components announce themselves while enabled.
  void add(Camera* c);
  void remove(Camera* c);
  void add(MeshRenderer* r);
  void remove(MeshRenderer* r);
  void add(Light* l);
  void remove(Light* l);
  void add(TextMesh* t);
  void remove(TextMesh* t);
  void add(ParticleSystem* p);
  void remove(ParticleSystem* p);

  const std::vector<MeshRenderer*>& meshRenderers() const { return renderers_.items(); }
  const std::vector<TextMesh*>& texts() const { return texts_.items(); }
  const std::vector<ParticleSystem*>& particleSystems() const { return particles_.items(); }
  World& world() const { return world_; }

 private:
  bool ensureGpu();

  World& world_;
  int hook_ = 0;
  RenderStats stats_;
  std::unique_ptr<GlBackend> gl_;
  std::string gpuError_;
  std::string lastGlError_;
  bool gpuFailed_ = false;
  std::vector<Camera*> cameras_;
  PointerList<MeshRenderer> renderers_;
  PointerList<Light> lights_;
  PointerList<TextMesh> texts_;
  PointerList<ParticleSystem> particles_;
  std::shared_ptr<Material> defaultMaterial_;
  std::shared_ptr<Font> font_;
  bool fontTried_ = false;
};

// Registers the asset loaders of this folder with the World (meshes, materials,
// textures, fonts; see README.md for the names they take). Idempotent; the
// Renderer and every render component call it, so content can name them.
void registerRenderAssets(World& world);

}  // namespace moto
