#pragma once
// The OpenGL 3.3 core / OpenGL ES 3.0 backend: it executes a FramePlan. Made
// only once a window's context is current. Internal to engine/render; no GL
// header appears here.
#include <memory>
#include <string>
#include <vector>

namespace moto {

struct FramePlan;
struct RenderStats;

class GlBackend {
 public:
  // Null with `error` set when the context lacks what the renderer needs.
  static std::unique_ptr<GlBackend> create(std::string& error);
  ~GlBackend();
  GlBackend(const GlBackend&) = delete;
  GlBackend& operator=(const GlBackend&) = delete;

  // Draws the plan into the window's framebuffer. Returns a GL error seen, or empty.
  std::string draw(const FramePlan& plan, RenderStats& stats);
  // Copies the window's back buffer aside (GPU only), scaled to width x height
  // when the window has more pixels / reads that copy back.
  void keepWindowFrame(int width, int height, int windowWidth = 0, int windowHeight = 0);
  bool readKeptFrame(std::vector<unsigned char>& rgba, int& width, int& height);
  // The context is gone: forget every object without calling GL.
  void abandon();

  struct Impl;

 private:
  explicit GlBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Shader sources (GlShaders.cpp): bodies that compile as GLSL 330 core and as
// GLSL ES 300 once the matching preamble is put in front.
namespace shaders {
extern const char* const kMeshVertex;
extern const char* const kMeshFragment;
extern const char* const kDepthVertex;
extern const char* const kDepthFragment;
extern const char* const kSkyVertex;
extern const char* const kSkyFragment;
extern const char* const kSpriteVertex;
extern const char* const kSpriteFragment;
}  // namespace shaders

}  // namespace moto
