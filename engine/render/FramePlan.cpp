/*
 * Turns the scene into a FramePlan that can be drawn without asking the scene for more decisions.
 * buildFramePlan copies the settings and lights shared by the frame, then makes one ViewPlan per
 * camera: culled and sorted meshes, shadow casters, then particles and text. Particles and text
 * share one vertex list per view, cut into batches by quad index. The plan holds pointers into
 * renderers, materials and fonts, so these must stay alive and in place until it has been drawn.
 */
#include "engine/render/FramePlan.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/render/Font.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/World.h"

namespace moto {

namespace {

constexpr float kCasterReach = 150.0f;  // metres behind the shadowed area that casters still count

// Stores the address of the renderer's mesh pointer, not a copy that would keep the mesh alive.
// Distance runs to the centre of the world bounds, because a model's origin can lie far from its
// visible part.
DrawItem makeItem(MeshRenderer* r, const Material* m, const Vector3& eye) {
  DrawItem d;
  d.mesh = &r->mesh;
  d.material = m;
  const Transform& t = r->transform();
  d.model = Matrix4::trs(t.position(), t.rotation(), t.lossyScale());
  // The inverse transpose keeps normals perpendicular under uneven scale: stretching x by 2 must
  // shrink a normal's x by half.
  d.normalMatrix = d.model.inverse().transposed();
  d.distance = Vector3::distance(r->worldBounds().center, eye);
  d.receiveShadows = r->receiveShadows;
  d.skin = r->skinMatrices();
  return d;
}

// The light's view of a sphere around the part of the camera frustum that
// gets shadows, snapped to whole texels so shadows don't shimmer as the camera moves.
void fitShadow(const Camera& cam, const Vector3& lightDir, float shadowDistance, int resolution, ShadowPlan& out) {
  const Transform& t = cam.transform();
  const float n = std::max(cam.nearClipPlane, 0.01f);
  const float f = std::max(std::min(shadowDistance, cam.farClipPlane), n + 0.1f);
  const float ty = std::tan(cam.fieldOfView * kDeg2Rad * 0.5f), tx = ty * cam.aspect();
  const float k2 = tx * tx + ty * ty;
  // The point on the view axis equally far from the near and far corners, which gives the smallest
  // sphere around both. For wide views it would fall beyond the far plane, so it is capped there:
  // at 60 degrees and 16:9, k2 is about 1.39, z becomes f, and the radius is about 1.18 f.
  float z = 0.5f * (f + n) * (1 + k2);
  z = std::min(z, f);
  // Depends on the lens and distances but not on where the camera looks, so the texel size stays
  // the same while it turns.
  const float radius = std::sqrt((f - z) * (f - z) + f * f * k2);
  const Vector3 centre = t.position() + t.forward() * z;

  // An up vector parallel to the light would leave the rotation about the light's axis undefined.
  Vector3 up = std::abs(lightDir.y) > 0.99f ? Vector3::forward() : Vector3::up();
  Quaternion rot = Quaternion::lookRotation(lightDir, up);
  // The view sits at the world origin with the light's rotation alone. Placed at the camera
  // instead, the texel grid would move along with it and the snapping below would do nothing.
  Matrix4 view = Matrix4::view({}, rot);
  Vector3 c = view.transformPointAffine(centre);
  const float texel = 2 * radius / static_cast<float>(resolution);
  // Moves the centre in whole texels: with a texel of 0.05, 1.23 becomes 1.20.
  c.x = std::floor(c.x / texel) * texel;
  c.y = std::floor(c.y / texel) * texel;
  // Only the side towards the light is extended, since things beyond the sphere on the far side
  // can't cast shadows into it.
  const float nearZ = c.z - radius - kCasterReach, farZ = c.z + radius;
  Matrix4 proj = Matrix4::orthographic(c.x - radius, c.x + radius, c.y - radius, c.y + radius, nearZ, farZ);
  out.viewProj = proj * view;
  out.texelWorld = texel;
  out.depthRange = farZ - nearZ;
  out.distance = f;
}

// right and up are half sizes. The corners go bottom left, bottom right, top right, top left; the
// backend's index pattern 0 1 2, 0 2 3 relies on that order, and planTexts follows it too.
void addSpriteQuad(ViewPlan& v, const Vector3& c, const Vector3& right, const Vector3& up, Vector2 uvMin, Vector2 uvMax,
                   const Color& col) {
  const Vector3 p[4] = {c - right - up, c + right - up, c + right + up, c - right + up};
  const Vector2 uv[4] = {uvMin, {uvMax.x, uvMin.y}, uvMax, {uvMin.x, uvMax.y}};
  for (int i = 0; i < 4; ++i) v.sprites.push_back({p[i].x, p[i].y, p[i].z, uv[i].x, uv[i].y, col.r, col.g, col.b, col.a});
}

// Sorts whole systems by the distance of their transforms, then particles within each system.
// Particles of two overlapping systems are therefore not interleaved by depth.
void planParticles(Renderer& r, const Camera& cam, ViewPlan& v) {
  const Vector3 right = cam.transform().right(), up = cam.transform().up();
  Frustum fr = Frustum::fromMatrix(v.viewProj);
  struct Entry {
    ParticleSystem* ps;
    float distance;
  };
  std::vector<Entry> systems;
  for (ParticleSystem* ps : r.particleSystems()) {
    // Masking the layer with 31 keeps the shift within the 32 bits of the culling mask.
    if (ps->particleCount() == 0 || !(cam.cullingMask & (1 << (ps->gameObject().layer() & 31)))) continue;
    systems.push_back({ps, Vector3::distance(ps->transform().position(), v.eye)});
  }
  std::sort(systems.begin(), systems.end(), [](const Entry& a, const Entry& b) { return a.distance > b.distance; });
  std::vector<std::pair<float, const ParticleSystem::Particle*>> order;
  for (const Entry& e : systems) {
    ParticleSystem* ps = e.ps;
    SpriteBatch b;
    b.texture = ps->material && ps->material->texture ? &ps->material->texture : nullptr;
    b.additive = ps->additive;
    b.firstQuad = static_cast<uint32_t>(v.sprites.size() / 4);
    const Color tint = ps->material ? ps->material->color : Color::white();
    order.clear();
    for (const auto& p : ps->particles()) {
      // The full size serves as the culling radius. The quad's corners lie at about 0.71 of it
      // from the centre, so nothing visible is cut.
      float s = ps->sizeOf(p);
      if (!fr.intersectsSphere(p.position, s)) continue;
      order.push_back({Vector3::dot(p.position - v.eye, cam.transform().forward()), &p});
    }
    // Far to near, so alpha blending layers them right.
    if (!ps->additive)
      std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (auto& [d, p] : order) {
      float h = ps->sizeOf(*p) * 0.5f;
      Color c = ps->colorOf(*p);
      c = {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a};
      addSpriteQuad(v, p->position, right * h, up * h, {0, 0}, {1, 1}, c);
    }
    // Four vertices make a quad, so 40 vertices before and 52 after mean 3 quads starting at quad
    // 10.
    b.quadCount = static_cast<uint32_t>(v.sprites.size() / 4) - b.firstQuad;
    if (b.quadCount) v.spriteBatches.push_back(b);
  }
}

void planTexts(Renderer& r, const Camera& cam, ViewPlan& v) {
  struct Entry {
    TextMesh* t;
    float distance;
  };
  std::vector<Entry> texts;
  for (TextMesh* t : r.texts()) {
    if (t->text.empty() || !(cam.cullingMask & (1 << (t->gameObject().layer() & 31)))) continue;
    texts.push_back({t, Vector3::distance(t->transform().position(), v.eye)});
  }
  std::sort(texts.begin(), texts.end(), [](const Entry& a, const Entry& b) { return a.distance > b.distance; });
  Frustum fr = Frustum::fromMatrix(v.viewProj);
  for (const Entry& e : texts) {
    TextMesh* t = e.t;
    const std::shared_ptr<Font>& f = t->font ? t->font : r.defaultFont();
    if (!f) continue;
    const int a = static_cast<int>(t->anchor);
    // The anchor is read as a cell of a 3 x 3 grid, row by row: 5 is column 2, row 1, giving ax =
    // 1 and ay = 0.5, the middle of the right edge.
    const float ax = static_cast<float>(a % 3) * 0.5f, ay = static_cast<float>(a / 3) * 0.5f;
    // Shifts 0, 1, 2 to the -1, 0, 1 that Font::layout expects.
    const int align = static_cast<int>(t->alignment) - 1;
    Vector2 size;
    std::vector<Font::Quad> quads = f->layout(t->text, align, ax, ay, &size);
    if (quads.empty()) continue;
    const Transform& tr = t->transform();
    // Taking the camera's rotation keeps the text parallel to the screen wherever it stands.
    Quaternion rot = t->faceCamera ? cam.transform().rotation() : tr.rotation();
    Vector3 scale = tr.lossyScale() * t->characterSize;
    Vector3 pos = tr.position();
    float reach = std::max(size.x, size.y) * std::max({std::abs(scale.x), std::abs(scale.y), 1e-6f});
    if (!fr.intersectsSphere(pos, reach)) continue;
    Matrix4 m = Matrix4::trs(pos, rot, scale);
    SpriteBatch b;
    b.firstQuad = static_cast<uint32_t>(v.sprites.size() / 4);
    for (const Font::Quad& q : quads) {
      const Vector3 p[4] = {m.transformPointAffine({q.min.x, q.min.y, 0}), m.transformPointAffine({q.max.x, q.min.y, 0}),
                            m.transformPointAffine({q.max.x, q.max.y, 0}), m.transformPointAffine({q.min.x, q.max.y, 0})};
      const Vector2 uv[4] = {q.uvMin, {q.uvMax.x, q.uvMin.y}, q.uvMax, {q.uvMin.x, q.uvMax.y}};
      for (int i = 0; i < 4; ++i)
        v.sprites.push_back({p[i].x, p[i].y, p[i].z, uv[i].x, uv[i].y, t->color.r, t->color.g, t->color.b, t->color.a});
    }
    b.quadCount = static_cast<uint32_t>(v.sprites.size() / 4) - b.firstQuad;
    b.font = t->font ? &t->font : &r.defaultFont();
    v.spriteBatches.push_back(b);
  }
}

}  // namespace

// Appends to plan.views without emptying it, so a plan used again must come in with no views.
// Fields that depend on a sun keep the values they came with when there is none.
void buildFramePlan(Renderer& r, int width, int height, FramePlan& plan) {
  World& world = r.world();
  const RenderSettings& rs = world.get<RenderSettings>();
  const QualitySettings& qs = world.get<QualitySettings>();
  const QualityLevel& q = qs.current();
  plan.width = width;
  plan.height = height;
  plan.msaaSamples = q.msaaSamples;
  plan.shadowResolution = q.shadowResolution;
  plan.anisotropy = q.anisotropy;

  // Lights: the sun first (it alone casts shadows), then up to three others.
  Light* sun = r.sun();
  // The plan has four light slots. The sun must take slot 0, because sunDir and sunColor are
  // copied from there.
  std::vector<Light*> lights;
  if (sun) lights.push_back(sun);
  for (Light* l : r.lights())
    if (l != sun && lights.size() < 4) lights.push_back(l);
  plan.lightCount = static_cast<int>(lights.size());
  for (size_t i = 0; i < lights.size(); ++i) {
    plan.lightDir[i] = lights[i]->direction().normalized();
    const Color& c = lights[i]->color;
    float k = std::max(0.0f, lights[i]->intensity);
    plan.lightColor[i] = {c.r * k, c.g * k, c.b * k, 1};
  }
  const bool shadows = sun && qs.shadows() && sun->shadows != LightShadows::None && sun->shadowStrength > 0;
  if (sun) {
    plan.sunDir = plan.lightDir[0];
    plan.sunColor = plan.lightColor[0];
    // Hard shadows are expressed as a kernel of 0.
    plan.shadowKernel = sun->shadows == LightShadows::Soft ? q.shadowKernel : 0;
    plan.shadowStrength = clamp01(sun->shadowStrength);
    plan.shadowBias = sun->shadowBias;
    plan.shadowNormalBias = sun->shadowNormalBias;
  }
  const float ai = std::max(0.0f, rs.ambientIntensity);
  plan.ambientSky = {rs.ambientSkyColor.r * ai, rs.ambientSkyColor.g * ai, rs.ambientSkyColor.b * ai, 1};
  plan.ambientGround = {rs.ambientGroundColor.r * ai, rs.ambientGroundColor.g * ai, rs.ambientGroundColor.b * ai, 1};
  plan.fog = rs.fog;
  plan.fogMode = static_cast<int>(rs.fogMode);
  plan.fogDensity = rs.fogDensity;
  plan.fogStart = rs.fogStartDistance;
  plan.fogEnd = rs.fogEndDistance;
  plan.fogColor = rs.fogColor;
  plan.sky = rs.skybox && rs.skybox->shader == ShaderKind::Sky ? rs.skybox.get() : nullptr;

  const Material* fallback = r.defaultMaterial().get();
  for (Camera* cam : r.camerasInDrawOrder()) {
    ViewPlan& v = plan.views.emplace_back();
    v.view = cam->worldToCameraMatrix();
    v.proj = cam->projectionMatrix();
    v.viewProj = v.proj * v.view;
    v.invViewProj = v.viewProj.inverse();
    v.eye = cam->transform().position();
    const ViewportRect& rc = cam->rect;
    v.x = static_cast<int>(std::lround(clamp01(rc.x) * static_cast<float>(width)));
    v.y = static_cast<int>(std::lround(clamp01(rc.y) * static_cast<float>(height)));
    // A rect with no width or height still gets one pixel, so the view's size is never zero.
    v.width = std::max(1, static_cast<int>(std::lround(clamp01(rc.width) * static_cast<float>(width))));
    v.height = std::max(1, static_cast<int>(std::lround(clamp01(rc.height) * static_cast<float>(height))));
    v.clear = cam->clearFlags;
    v.background = cam->backgroundColor;
    v.farClip = cam->farClipPlane;

    for (MeshRenderer* mr : r.visibleRenderers(*cam)) {
      const Material* m = mr->drawnMaterial();
      // A mesh without a material, or with one meant for the sky, is drawn with the default
      // material.
      if (!m || m->shader == ShaderKind::Sky) m = fallback;
      (m->transparent ? v.transparent : v.opaque).push_back(makeItem(mr, m, v.eye));
    }
    // Fewest state changes: by shader, then material, then mesh.
    std::sort(v.opaque.begin(), v.opaque.end(), [](const DrawItem& a, const DrawItem& b) {
      // Comparing addresses gives no meaningful order, but it puts equal materials and meshes side
      // by side, and the backend binds only on a change.
      return std::make_tuple(static_cast<int>(a.material->shader), a.material, a.mesh->get()) <
             std::make_tuple(static_cast<int>(b.material->shader), b.material, b.mesh->get());
    });
    std::sort(v.transparent.begin(), v.transparent.end(),
              [](const DrawItem& a, const DrawItem& b) { return a.distance > b.distance; });

    if (shadows) {
      // Must come before the light frustum below, which is built from the matrix it writes.
      fitShadow(*cam, plan.sunDir, q.shadowDistance, q.shadowResolution, v.shadow);
      v.shadow.enabled = true;
      Frustum lf = Frustum::fromMatrix(v.shadow.viewProj);
      // Goes through all mesh renderers, not just the visible ones: an object behind the camera
      // can still throw its shadow into view.
      for (MeshRenderer* mr : r.meshRenderers()) {
        if (!mr->castShadows || !mr->mesh) continue;
        const Material* m = mr->drawnMaterial();
        if (m && (m->transparent || m->shader == ShaderKind::Sky)) continue;
        if (!lf.intersects(mr->worldBounds())) continue;
        v.shadow.casters.push_back(makeItem(mr, m ? m : fallback, v.eye));
      }
      std::sort(v.shadow.casters.begin(), v.shadow.casters.end(),
                [](const DrawItem& a, const DrawItem& b) { return a.mesh->get() < b.mesh->get(); });
    }
    // Particles come first, so text batches are drawn after them whatever their distances.
    planParticles(r, *cam, v);
    planTexts(r, *cam, v);
  }
}

}  // namespace moto
