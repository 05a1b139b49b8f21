/*
 * Loads render assets by name and turns the components registered with a World into a drawn frame.
 * The constructor registers the loaders and hooks render() into the Render phase; each run settles
 * the backend through ensureGpu(), lets buildFramePlan() work from this renderer, then hands the
 * plan to the backend. A loader returns null when it finds nothing under a name and throws when
 * the name is refused. The component lists hold plain pointers and own nothing, so a component
 * must be removed before it is destroyed.
 */
#include "engine/render/Renderer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/core/AssetName.h"
#include "engine/input/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Font.h"
#include "engine/render/FramePlan.h"
#include "engine/render/GlBackend.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/TextMesh.h"
#include "engine/render/Texture.h"
#include "engine/scene/ContentLibrary.h"
#include "engine/scene/World.h"

namespace moto {

namespace fs = std::filesystem;


namespace {

constexpr const char* kSystemFontDir = "/usr/share/fonts/truetype/dejavu";
constexpr const char* kDefaultFont = "DejaVuSans";

// The whole file in one read where its size is known (the city's meshes are
// megabytes: a character at a time was most of their loading).
template <class Bytes>
bool readWhole(const fs::path& p, Bytes& out) {
  // Opened at its end, so tellg() gives the size before anything is read.
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size >= 0 && in.seekg(0)) {
    out.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(out.data()), size);
    // Accepted only when every expected byte arrived and none follows. An empty file passes too:
    // zero bytes read, then end of file, leaving `out` empty.
    if (in.gcount() == size && in.peek() == std::char_traits<char>::eof()) return true;
    // The failed attempt may have left end or fail bits set, and a stream in that state won't seek
    // or read until they are cleared.
    in.clear();
    in.seekg(0);
  }
  // Not a plain file (or it changed while read): read it as a stream.
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool readBytes(const fs::path& p, std::vector<uint8_t>& out) { return readWhole(p, out); }

bool readText(const fs::path& p, std::string& out) { return readWhole(p, out); }

// Compares only what stands before the first bracket: "Box(1,0.5,2)" gives "Box" and matches,
// "Boxes" doesn't. Without a bracket the whole name is compared.
bool isBuiltInMeshName(const std::string& name) {
  static const char* names[] = {"Box", "Sphere", "Cylinder", "Capsule", "Plane", "Quad", "Torus", "Wheel", "Cone"};
  std::string head = name.substr(0, name.find('('));
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return head == n; });
}

// Built-in shapes win over files, so a content file called Box is never reached. Otherwise binary
// files are tried before JSON.
std::shared_ptr<Mesh> loadMesh(World& world, const std::string& name) {
  std::string error;
  if (isBuiltInMeshName(name)) {
    auto m = Mesh::builtIn(name, error);
    if (!m) throw std::runtime_error(error);
    return m;
  }
  if (!isAssetName(name)) throw std::runtime_error("'" + name + "' is not a mesh name this game accepts");
  fs::path dir = fs::path(world.content().dir()) / "meshes";
  std::vector<uint8_t> bytes;
  std::shared_ptr<Mesh> m;
  // Meshes the build's content tools make (the city's chunks) come after the
  // content folder's own.
  if (readBytes(dir / (name + ".mesh"), bytes) ||
      (!world.generatedDir().empty() && readBytes(fs::path(world.generatedDir()) / "meshes" / (name + ".mesh"), bytes))) {
    // A binary file that exists but doesn't parse is an error; the JSON of the same name is not
    // tried in its place.
    m = Mesh::fromBinary(bytes, error);
    if (!m) throw std::runtime_error("meshes/" + name + ".mesh: " + error);
  } else if (std::string text; readText(dir / (name + ".json"), text)) {
    m = Mesh::fromJson(text, error, name);
    if (!m) throw std::runtime_error(error);
  } else {
    return nullptr;
  }
  m->name = name;
  return m;
}

std::shared_ptr<Texture> loadTexture(World& world, const std::string& name) {
  if (auto t = Texture::builtIn(name)) return t;
  if (!isAssetName(name)) throw std::runtime_error("'" + name + "' is not a texture name this game accepts");
  std::vector<uint8_t> bytes;
  fs::path p = fs::path(world.content().dir()) / "materials" / (name + ".png");
  if (!readBytes(p, bytes)) return nullptr;
  std::string error;
  auto t = Texture::fromPng(bytes, error);
  if (!t) throw std::runtime_error("materials/" + name + ".png: " + error);
  t->name = name;
  return t;
}

// Files come first here, unlike meshes and textures, so content can replace Default or DefaultSky
// with a JSON of that name.
std::shared_ptr<Material> loadMaterial(World& world, const std::string& name) {
  if (!isAssetName(name)) throw std::runtime_error("'" + name + "' is not a material name this game accepts");
  std::string text;
  if (readText(fs::path(world.content().dir()) / "materials" / (name + ".json"), text)) {
    return Material::fromJson(text, name, &world);
  }
  if (name == "Default") return Material::lit(Color::white(), name);
  if (name == "DefaultSky") return Material::sky(name);
  return nullptr;
}

std::shared_ptr<Font> loadFont(World& world, const std::string& name) {
  if (!isAssetName(name)) throw std::runtime_error("'" + name + "' is not a font name this game accepts");
  // The content folder is searched before the system's, so a font shipped with the game wins over
  // an installed one of the same name.
  for (fs::path p : {fs::path(world.content().dir()) / "fonts" / (name + ".ttf"), fs::path(kSystemFontDir) / (name + ".ttf")}) {
    // With an error code, exists() answers false for a folder it can't look into instead of
    // throwing, and the search goes on.
    std::error_code ec;
    if (!fs::exists(p, ec)) continue;
    std::string error;
    auto f = Font::load(p.string(), error);
    if (!f) throw std::runtime_error(error);
    return f;
  }
  return nullptr;
}

template <class T>
void addUnique(std::vector<T*>& v, T* p) {
  if (std::find(v.begin(), v.end(), p) == v.end()) v.push_back(p);
}
template <class T>
void removeOne(std::vector<T*>& v, T* p) {
  // Erasing in place keeps the others in order, which camerasInDrawOrder() relies on for cameras
  // of equal depth.
  auto it = std::find(v.begin(), v.end(), p);
  if (it != v.end()) v.erase(it);
}

}  // namespace

void registerRenderAssets(World& world) {
  Assets& a = world.assets();
  // The Mesh loader stands for all four, since they are registered together.
  if (a.hasLoader(typeid(Mesh))) return;
  // The loaders keep this pointer, so the World must outlive every load made through them.
  World* w = &world;
  a.registerLoader<Mesh>([w](const std::string& n) { return loadMesh(*w, n); });
  a.registerLoader<Texture>([w](const std::string& n) { return loadTexture(*w, n); });
  a.registerLoader<Material>([w](const std::string& n) { return loadMaterial(*w, n); });
  a.registerLoader<Font>([w](const std::string& n) { return loadFont(*w, n); });
}

Renderer::Renderer(World& world) : world_(world) {
  registerRenderAssets(world_);
  defaultMaterial_ = Material::lit(Color::white(), "Default");
  hook_ = world_.addPhaseHook(Phase::Render, "Renderer", [this] { render(); });
}

Renderer::~Renderer() {
  // The hook captured `this`; left in place, the next Render phase would call into a destroyed
  // object.
  world_.removePhaseHook(hook_);
  // A backend still alive here lost its context with the window; forget its
  // objects without calling GL.
  if (gl_) gl_->abandon();
}

// Leaves gpuFailed_ alone, so if the window is still there the next ensureGpu() builds a new
// backend.
void Renderer::releaseGpu() { gl_.reset(); }

const std::shared_ptr<Font>& Renderer::defaultFont() {
  if (!font_ && !fontTried_) {
    // Set before the attempt, so a missing font is looked up and reported once, not on every call.
    fontTried_ = true;
    try {
      font_ = world_.assets().get<Font>(kDefaultFont);
    } catch (const std::exception& e) {
      world_.log().error(std::string("Text can't be drawn: ") + e.what());
    }
    if (!font_) world_.log().error(std::string("Text can't be drawn: there is no font ") + kDefaultFont);
  }
  return font_;
}

bool Renderer::ensureGpu() {
  const Screen& screen = world_.get<Screen>();
  if (!screen.hasWindow || !screen.glContext) {
    // The context went with the window, so the backend must forget its objects before it is
    // destroyed; freeing them would need GL calls.
    if (gl_) {
      gl_->abandon();
      gl_.reset();
    }
    return false;
  }
  // A failed start is remembered, so creation is tried and logged once rather than every frame.
  if (!gl_ && !gpuFailed_) {
    gl_ = GlBackend::create(gpuError_);
    if (!gl_) {
      gpuFailed_ = true;
      world_.log().error("The renderer can't use this window's OpenGL: " + gpuError_);
    }
  }
  return gl_ != nullptr;
}

void Renderer::render() {
  // Counted before the GPU check, so headless runs count frames too while gpuFrames stands still.
  ++stats_.frames;
  if (!ensureGpu()) return;
  const Screen& screen = world_.get<Screen>();
  FramePlan plan;
  buildFramePlan(*this, screen.width, screen.height, plan);
  plan.windowWidth = screen.drawableWidth;
  plan.windowHeight = screen.drawableHeight;
  // Works on a copy: the running totals carry over, the per-frame figures are zeroed, and stats_
  // changes only once the frame is drawn.
  RenderStats s = stats_;
  s.cameras = static_cast<int>(plan.views.size());
  s.drawCalls = s.shadowDrawCalls = s.materialChanges = 0;
  s.triangles = 0;
  s.visibleRenderers = s.culledRenderers = 0;
  s.particles = 0;
  for (const ViewPlan& v : plan.views) {
    const int seen = static_cast<int>(v.opaque.size() + v.transparent.size());
    // Summed over views, so one renderer can count several times. With 10 renderers and two views
    // listing 4 and 7, visible is 11 and culled is 6 + 3 = 9.
    s.visibleRenderers += seen;
    s.culledRenderers += static_cast<int>(renderers_.size()) - seen;
  }
  for (ParticleSystem* p : particles_) s.particles += p->particleCount();
  s.texts = static_cast<int>(texts_.size());
  std::string glError = gl_->draw(plan, s);
  // Logs a message only when it differs from the last one, so a fault repeated every frame gives
  // one line. A clean frame doesn't reset this.
  if (!glError.empty() && glError != lastGlError_) world_.log().error("Rendering: " + glError);
  if (!glError.empty()) lastGlError_ = glError;
  ++s.gpuFrames;
  stats_ = s;
}

void Renderer::keepWindowFrame() {
  if (!ensureGpu()) return;
  const Screen& screen = world_.get<Screen>();
  gl_->keepWindowFrame(screen.width, screen.height, screen.drawableWidth, screen.drawableHeight);
}

bool Renderer::readKeptFrame(std::vector<uint8_t>& rgba, int& width, int& height) {
  // Doesn't go through ensureGpu(), so asking for a frame never creates a backend; without one the
  // answer is false.
  return gl_ && gl_->readKeptFrame(rgba, width, height);
}

std::vector<Camera*> Renderer::camerasInDrawOrder() const {
  std::vector<Camera*> out;
  for (Camera* c : cameras_)
    if (c->isActiveAndEnabled()) out.push_back(c);
  // The stable sort leaves cameras of equal depth in the order they were added.
  std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return out;
}

std::vector<MeshRenderer*> Renderer::visibleRenderers(const Camera& camera) const {
  std::vector<MeshRenderer*> out;
  Frustum f = Frustum::fromMatrix(camera.viewProjectionMatrix());
  const Vector3 eye = camera.transform().position();
  const float k = camera.sizeCulling;
  for (MeshRenderer* r : renderers_) {
    // Each layer is one bit of the mask: layer 3 tests the value 8. The `& 31` keeps the shift
    // within the 32 bits.
    if (!r->mesh || !(camera.cullingMask & (1 << (r->gameObject().layer() & 31)))) continue;
    // worldBounds() returns by value; binding it to a const reference keeps the box alive to the
    // end of this pass of the loop.
    const Bounds& b = r->worldBounds();
    if (k > 0) {
      // The reach grows with the object's size: a radius of 2 m and a sizeCulling of 50 give 2 *
      // 50 + 2 = 102 m. Distances are compared squared to save a root, and zero or less turns this
      // test off.
      const float radius = b.extents.magnitude(), reach = radius * k + radius;
      if ((b.center - eye).sqrMagnitude() > reach * reach) continue;
    }
    if (f.intersects(b)) out.push_back(r);
  }
  return out;
}

Light* Renderer::sun() const {
  const RenderSettings* rs = world_.tryGet<RenderSettings>();
  if (rs)
    if (Light* l = rs->sun.get(); l && l->isActiveAndEnabled()) return l;
  // Reached when no sun is set or the one set is disabled. Equal intensities keep the earlier
  // light in the list, and with no lights the result is null.
  Light* best = nullptr;
  for (Light* l : lights_)
    if (!best || l->intensity > best->intensity) best = l;
  return best;
}

// Cameras may be added twice without being drawn twice.
void Renderer::add(Camera* c) { addUnique(cameras_, c); }
void Renderer::remove(Camera* c) { removeOne(cameras_, c); }
void Renderer::add(MeshRenderer* r) { renderers_.add(r); }
void Renderer::remove(MeshRenderer* r) { renderers_.remove(r); }
void Renderer::add(Light* l) { lights_.add(l); }
void Renderer::remove(Light* l) { lights_.remove(l); }
void Renderer::add(TextMesh* t) { texts_.add(t); }
void Renderer::remove(TextMesh* t) { texts_.remove(t); }
void Renderer::add(ParticleSystem* p) { particles_.add(p); }
void Renderer::remove(ParticleSystem* p) { particles_.remove(p); }

}  // namespace moto
