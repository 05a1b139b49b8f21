#pragma once
// How a surface looks: a shader, a colour, an optional texture and named
// properties ("_Rotation" of the sky...). Materials are shared assets: a
// renderer that wants its own look takes its own copy (MeshRenderer::material()).
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Math.h"

namespace moto {

class Fields;
class Texture;
class World;

enum class ShaderKind {
  Lit,    // lit by the lights and ambient, shadowed, fogged
  Unlit,  // its colour as it is, fogged
  Sky,    // the procedural sky (RenderSettings::skybox)
};

class Material {
 public:
  std::string name;
  ShaderKind shader = ShaderKind::Lit;
  Color color = Color::white();
  std::shared_ptr<Texture> texture;  // null: plain colour
  Vector2 textureScale{1, 1};
  Vector2 textureOffset{0, 0};
  float smoothness = 0.2f;  // 0 matte .. 1 glossy highlights
  Color emission = Color::black();
  bool transparent = false;  // alpha-blended, drawn after the opaque geometry

  // Named properties. The sky reads "_Rotation" (degrees about y), "_Exposure",
  // "_SunSize", "_CloudCover" and the colours "_SkyTint", "_HorizonColor",
  // "_GroundColor".
  void setFloat(std::string_view property, float v);
  float getFloat(std::string_view property, float fallback = 0.0f) const;
  bool hasFloat(std::string_view property) const;
  void setColor(std::string_view property, const Color& c);
  Color getColor(std::string_view property, const Color& fallback = Color::white()) const;
  bool hasColor(std::string_view property) const;
  const std::map<std::string, float, std::less<>>& floats() const { return floats_; }
  const std::map<std::string, Color, std::less<>>& colors() const { return colors_; }

  static std::shared_ptr<Material> lit(const Color& c, std::string name = "Lit");
  static std::shared_ptr<Material> unlit(const Color& c, std::string name = "Unlit");
  // The procedural sky with its default look (clear midday).
  static std::shared_ptr<Material> sky(std::string name = "Sky");

  // {"shader": "Lit"|"Unlit"|"Sky", "color": [r,g,b(,a)] or "#rrggbb(aa)", "texture": "Name",
  //  "textureScale": [x,y], "textureOffset": [x,y], "smoothness": 0.2,
  //  "emission": [r,g,b], "transparent": false,
  //  "floats": {"_Rotation": 0}, "colors": {"_SkyTint": [r,g,b]}}
  // Colour channels and smoothness are 0 to 1, texture scales and offsets and
  // named floats within ten thousand of 0.
  void reflect(Fields& f);
  // Throws ContentError naming the file (materials/<name>.json), the material
  // and the field. A texture loads through `world`'s assets (none without one).
  // A sky keeps the default look of every property the file leaves out.
  static std::shared_ptr<Material> fromJson(std::string_view text, const std::string& name, World* world = nullptr);

 private:
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Color, std::less<>> colors_;
};

}  // namespace moto
