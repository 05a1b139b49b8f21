/*
 * Keeps a surface's look in plain fields plus two maps of named floats and colours, and exchanges
 * it with files through reflect. The colour accessors treat "_Color" as another name for the color
 * field, so setColor puts no such entry in the map. The factories start from a default Material,
 * and fromJson uses sky() to complete a sky after reading it.
 */
#include "engine/render/Material.h"

#include "engine/render/Texture.h"
#include "engine/scene/AssetFile.h"
#include "engine/scene/Fields.h"

namespace moto {

void Material::setFloat(std::string_view p, float v) {
  // The maps compare with std::less<>, so a string_view is looked up as it is and a std::string is
  // built just for a new entry.
  auto it = floats_.find(p);
  if (it != floats_.end()) it->second = v;
  else floats_.emplace(std::string(p), v);
}

float Material::getFloat(std::string_view p, float fallback) const {
  auto it = floats_.find(p);
  return it == floats_.end() ? fallback : it->second;
}

bool Material::hasFloat(std::string_view p) const { return floats_.find(p) != floats_.end(); }

void Material::setColor(std::string_view p, const Color& c) {
  if (p == "_Color") {
    color = c;
    return;
  }
  auto it = colors_.find(p);
  if (it != colors_.end()) it->second = c;
  else colors_.emplace(std::string(p), c);
}

Color Material::getColor(std::string_view p, const Color& fallback) const {
  if (p == "_Color") return color;
  auto it = colors_.find(p);
  return it == colors_.end() ? fallback : it->second;
}

bool Material::hasColor(std::string_view p) const { return p == "_Color" || colors_.find(p) != colors_.end(); }

std::shared_ptr<Material> Material::lit(const Color& c, std::string name) {
  auto m = std::make_shared<Material>();
  m->name = std::move(name);
  m->color = c;
  return m;
}

std::shared_ptr<Material> Material::unlit(const Color& c, std::string name) {
  auto m = lit(c, std::move(name));
  m->shader = ShaderKind::Unlit;
  return m;
}

std::shared_ptr<Material> Material::sky(std::string name) {
  auto m = std::make_shared<Material>();
  m->name = std::move(name);
  m->shader = ShaderKind::Sky;
  m->setFloat("_Rotation", 0);
  m->setFloat("_Exposure", 1.0f);
  m->setFloat("_SunSize", 0.04f);
  m->setFloat("_CloudCover", 0.45f);
  m->setColor("_SkyTint", {0.30f, 0.52f, 0.86f});
  m->setColor("_HorizonColor", {0.78f, 0.86f, 0.93f});
  m->setColor("_GroundColor", {0.36f, 0.34f, 0.31f});
  return m;
}

namespace {

// Indexed by the value of ShaderKind, so the order must match the enum; reflect also has the count
// of 3 written into its search.
const char* const kShaderNames[] = {"Lit", "Unlit", "Sky"};

}  // namespace

void Material::reflect(Fields& f) {
  std::string s = kShaderNames[static_cast<int>(shader)];
  f("shader", s);
  if (f.reading()) {
    int i = 0;
    while (i < 3 && s != kShaderNames[i]) ++i;
    if (i == 3) f.fail("shader", "must be Lit, Unlit or Sky, not '" + s + "'");
    // This relies on fail not returning: after a failed search i is 3, which is no ShaderKind and
    // would index past kShaderNames.
    shader = static_cast<ShaderKind>(i);
  }
  f("color", color, field::range(0, 1));
  f("texture", texture);
  f("textureScale", textureScale, field::range(-1e4, 1e4));
  f("textureOffset", textureOffset, field::range(-1e4, 1e4));
  f("smoothness", smoothness, field::range(0, 1));
  f("emission", emission, field::range(0, 1));
  f("transparent", transparent);
  f("floats", floats_, field::range(-1e4, 1e4));
  f("colors", colors_, field::range(0, 1));
}

std::shared_ptr<Material> Material::fromJson(std::string_view text, const std::string& name, World* world) {
  auto m = std::make_shared<Material>();
  m->name = name;
  readAssetJson(text, "materials/" + name + ".json", name, [&](Fields& f) { m->reflect(f); }, world);
  if (m->shader == ShaderKind::Sky) {
    auto look = sky();
    // Runs after reading so that the file's values win: a sky that sets just "_CloudCover" keeps
    // it and gains the remaining defaults.
    for (auto& [k, v] : look->floats())
      if (!m->hasFloat(k)) m->setFloat(k, v);
    for (auto& [k, c] : look->colors())
      if (!m->hasColor(k)) m->setColor(k, c);
  }
  return m;
}

}  // namespace moto
