#include "engine/render/Material.h"

#include <nlohmann/json.hpp>

#include "engine/core/ColorText.h"
#include "engine/render/Texture.h"

namespace moto {

void Material::setFloat(std::string_view p, float v) {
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
using nlohmann::json;

bool readColor(const json& j, Color& out) {
  if (j.is_string()) {
    auto c = parseHexColor(j.get<std::string>());
    if (!c) return false;
    out = *c;
    return true;
  }
  if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return false;
  float v[4] = {0, 0, 0, 1};
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number() || !fitsFloat(j[i].get<double>())) return false;
    v[i] = j[i].get<float>();
  }
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

bool readVector2(const json& j, Vector2& out) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number() || !fitsFloat(j[0].get<double>()) ||
      !fitsFloat(j[1].get<double>()))
    return false;
  out = {j[0].get<float>(), j[1].get<float>()};
  return true;
}
}  // namespace

std::shared_ptr<Material> Material::fromJson(std::string_view text, std::string& error, TextureLookup lookup,
                                             void* context) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "not a JSON object";
    return nullptr;
  }
  std::shared_ptr<Material> m;
  std::string shader = j.value("shader", std::string("Lit"));
  if (shader == "Lit") m = lit(Color::white());
  else if (shader == "Unlit") m = unlit(Color::white());
  else if (shader == "Sky") m = sky();
  else {
    error = "'shader' must be Lit, Unlit or Sky, not '" + shader + "'";
    return nullptr;
  }
  auto bad = [&](const std::string& what) {
    error = what;
    return nullptr;
  };
  for (auto& [key, v] : j.items()) {
    if (key == "shader") continue;
    if (key == "color") {
      if (!readColor(v, m->color)) return bad("'color' must be [r, g, b] or [r, g, b, a]");
    } else if (key == "emission") {
      if (!readColor(v, m->emission)) return bad("'emission' must be [r, g, b]");
    } else if (key == "textureScale") {
      if (!readVector2(v, m->textureScale)) return bad("'textureScale' must be [x, y]");
    } else if (key == "textureOffset") {
      if (!readVector2(v, m->textureOffset)) return bad("'textureOffset' must be [x, y]");
    } else if (key == "smoothness") {
      if (!v.is_number() || !fitsFloat(v.get<double>())) return bad("'smoothness' must be a number");
      m->smoothness = clamp01(v.get<float>());
    } else if (key == "transparent") {
      if (!v.is_boolean()) return bad("'transparent' must be true or false");
      m->transparent = v.get<bool>();
    } else if (key == "texture") {
      if (!v.is_string()) return bad("'texture' must be a texture name");
      if (!lookup) return bad("textures can't be loaded here");
      std::string e;
      m->texture = lookup(context, v.get<std::string>(), e);
      if (!m->texture) return bad("texture '" + v.get<std::string>() + "': " + (e.empty() ? "there is no such texture" : e));
    } else if (key == "floats") {
      if (!v.is_object()) return bad("'floats' must map names to numbers");
      for (auto& [name, f] : v.items()) {
        if (!f.is_number() || !fitsFloat(f.get<double>())) return bad("'floats." + name + "' must be a number");
        m->setFloat(name, f.get<float>());
      }
    } else if (key == "colors") {
      if (!v.is_object()) return bad("'colors' must map names to colours");
      for (auto& [name, c] : v.items()) {
        Color col;
        if (!readColor(c, col)) return bad("'colors." + name + "' must be [r, g, b] or [r, g, b, a]");
        m->setColor(name, col);
      }
    } else {
      return bad("unknown key '" + key + "'");
    }
  }
  return m;
}

}  // namespace moto
