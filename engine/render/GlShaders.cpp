// The renderer's shaders. They stay within what GLSL 330 core and GLSL ES 300
// share: explicit attribute and output locations, no implicit conversions,
// loops bounded by constants.
#include "engine/render/GlBackend.h"

#include <string>

namespace moto::shaders {

// The mesh and the shadow passes skin alike.
const char* const kSkinning = R"(// Linear-blend skinning: three rows of each bone's matrix, four bones a vertex.
uniform int u_skinned;
uniform vec4 u_bones[192];
mat4 skinMatrix() {
  vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0);
  for (int i = 0; i < 4; ++i) {
    float w = a_boneWeight[i];
    int b = int(a_boneIndex[i] + 0.5) * 3;
    r0 += u_bones[b] * w;
    r1 += u_bones[b + 1] * w;
    r2 += u_bones[b + 2] * w;
  }
  // Rows to columns.
  return mat4(vec4(r0.x, r1.x, r2.x, 0.0), vec4(r0.y, r1.y, r2.y, 0.0), vec4(r0.z, r1.z, r2.z, 0.0),
              vec4(r0.w, r1.w, r2.w, 1.0));
})";

// kSkinning is spliced in after the attributes because skinMatrix() reads a_boneIndex and
// a_boneWeight. Each bone takes three u_bones rows, so index 5 reads rows 15 to 17 and the 192
// rows hold 64 bones. Adding 0.5 before the cast rounds the float index. The matrix's last element
// is fixed at 1, so the four weights must sum to 1 or the vertex is pulled towards the origin. The
// shadow lookup position is shifted along the normal, in world units, before projection.
const std::string kMeshVertexText = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 4) in vec4 a_boneIndex;
layout(location = 5) in vec4 a_boneWeight;
)" + std::string(kSkinning) + R"(
uniform mat4 u_model;
uniform mat3 u_normalMatrix;
uniform mat4 u_viewProj;
uniform mat4 u_shadowMatrix;
uniform float u_shadowNormalOffset;
uniform vec4 u_uvScaleOffset;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
out vec4 v_shadowPos;
void main() {
  vec3 pos = a_position;
  vec3 nrm = a_normal;
  if (u_skinned != 0) {
    mat4 s = skinMatrix();
    pos = (s * vec4(a_position, 1.0)).xyz;
    nrm = mat3(s) * a_normal;
  }
  vec4 world = u_model * vec4(pos, 1.0);
  vec3 n = normalize(u_normalMatrix * nrm);
  v_world = world.xyz;
  v_normal = n;
  v_uv = a_uv * u_uvScaleOffset.xy + u_uvScaleOffset.zw;
  v_color = a_color;
  v_shadowPos = u_shadowMatrix * vec4(world.xyz + n * u_shadowNormalOffset, 1.0);
  gl_Position = u_viewProj * world;
}
)";
// Points into kMeshVertexText, so it must stay below it: initialisers in one file run top to
// bottom. Both are filled during start-up, so another file's static initialiser could still read
// null here.
const char* const kMeshVertex = kMeshVertexText.c_str();

// Lighting is summed in linear space; fog is mixed after toSrgb, so u_fogColor is used as given.
// Only light 0 is shadowed, and u_lightDir points the way the light travels, at unit length.
// Smoothness 0, 0.5 and 1 give shininess 2, 64 and 2048. Kernel 0 snaps to a texel centre, 1 takes
// one sample, and 3 averages nine at offsets of -1, 0 and 1 texel. Shadows fade over the last 15%
// of u_shadowDistance: at 100, full until 85, half at 92.5. Linear fog from 10 to 50 is 0.5 at 30.
const char* const kMeshFragment = R"(
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
in vec4 v_shadowPos;
layout(location = 0) out vec4 o_color;
uniform sampler2D u_texture;
uniform sampler2DShadow u_shadowMap;
uniform vec4 u_color;
uniform float u_lit;
uniform float u_smoothness;
uniform vec3 u_emission;
uniform vec3 u_eye;
uniform int u_lightCount;
uniform vec3 u_lightDir[4];
uniform vec3 u_lightColor[4];
uniform vec3 u_ambientSky;
uniform vec3 u_ambientGround;
uniform float u_shadowOn;
uniform float u_shadowStrength;
uniform int u_shadowKernel;
uniform float u_shadowTexel;
uniform float u_shadowDistance;
uniform float u_shadowBias;
uniform vec4 u_fog;  // mode (0 off, 1 linear, 2 exp, 3 exp2), density, start, end
uniform vec3 u_fogColor;

vec3 toLinear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }
vec3 toSrgb(vec3 c) { return pow(max(c, vec3(0.0)), vec3(1.0 / 2.2)); }

float fogAmount(float d) {
  if (u_fog.x < 0.5) return 0.0;
  if (u_fog.x < 1.5) return clamp((d - u_fog.z) / max(u_fog.w - u_fog.z, 0.0001), 0.0, 1.0);
  if (u_fog.x < 2.5) return 1.0 - exp(-u_fog.y * d);
  float x = u_fog.y * d;
  return 1.0 - exp(-x * x);
}

float shadowFactor(float eyeDistance) {
  if (u_shadowOn < 0.5) return 1.0;
  vec3 p = v_shadowPos.xyz / v_shadowPos.w * 0.5 + 0.5;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  p.z -= u_shadowBias;
  float lit = 0.0;
  if (u_shadowKernel == 0) {
    // Hard: the nearest texel alone.
    vec2 t = (floor(p.xy / u_shadowTexel) + 0.5) * u_shadowTexel;
    lit = texture(u_shadowMap, vec3(t, p.z));
  } else if (u_shadowKernel == 1) {
    lit = texture(u_shadowMap, p);
  } else {
    float half_ = float(u_shadowKernel - 1) * 0.5;
    float taps = 0.0;
    for (int y = 0; y < 4; ++y) {
      if (y >= u_shadowKernel) break;
      for (int x = 0; x < 4; ++x) {
        if (x >= u_shadowKernel) break;
        vec2 off = (vec2(float(x), float(y)) - half_) * u_shadowTexel;
        lit += texture(u_shadowMap, vec3(p.xy + off, p.z));
        taps += 1.0;
      }
    }
    lit /= taps;
  }
  float fade = clamp((u_shadowDistance - eyeDistance) / (u_shadowDistance * 0.15), 0.0, 1.0);
  return mix(1.0, lit, u_shadowStrength * fade);
}

void main() {
  vec4 base = u_color * texture(u_texture, v_uv) * v_color;
  vec3 albedo = toLinear(base.rgb);
  float eyeDistance = distance(v_world, u_eye);
  vec3 col;
  if (u_lit > 0.5) {
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing) n = -n;
    vec3 view = normalize(u_eye - v_world);
    vec3 ambient = mix(toLinear(u_ambientGround), toLinear(u_ambientSky), n.y * 0.5 + 0.5);
    vec3 diffuse = vec3(0.0);
    vec3 specular = vec3(0.0);
    float shininess = exp2(10.0 * u_smoothness + 1.0);
    float shadow = shadowFactor(eyeDistance);
    for (int i = 0; i < 4; ++i) {
      if (i >= u_lightCount) break;
      vec3 l = -u_lightDir[i];
      float nl = max(dot(n, l), 0.0);
      float s = i == 0 ? shadow : 1.0;
      vec3 lc = toLinear(u_lightColor[i]);
      vec3 h = normalize(l + view);
      float highlight = pow(max(dot(n, h), 0.0), shininess) * (shininess + 8.0) / 25.0;
      diffuse += lc * nl * s;
      specular += lc * highlight * nl * s * u_smoothness * 0.2;
    }
    col = albedo * (ambient + diffuse) + specular + toLinear(u_emission);
  } else {
    col = albedo + toLinear(u_emission);
  }
  col = toSrgb(col);
  col = mix(col, u_fogColor, fogAmount(eyeDistance));
  o_color = vec4(col, base.a);
}
)";

// Must place vertices as the mesh shader does, through the same skinning and then u_model, or
// shadows would drift from their casters. Locations 0, 4 and 5 match the mesh shader's, so the
// same vertex layout serves both. The skin matrix's bottom row is 0, 0, 0, 1, which keeps p.w at
// 1.
const std::string kDepthVertexText = R"(
layout(location = 0) in vec3 a_position;
layout(location = 4) in vec4 a_boneIndex;
layout(location = 5) in vec4 a_boneWeight;
)" + std::string(kSkinning) + R"(
uniform mat4 u_model;
uniform mat4 u_viewProj;
void main() {
  vec4 p = vec4(a_position, 1.0);
  if (u_skinned != 0) p = skinMatrix() * p;
  gl_Position = u_viewProj * (u_model * p);
}
)";
// Same order rule as kMeshVertex: the string it points into has to be initialised first.
const char* const kDepthVertex = kDepthVertexText.c_str();

// Depth comes from the rasteriser through gl_Position; the constant colour carries no information.
const char* const kDepthFragment = R"(
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(1.0); }
)";

// Needs no vertex attributes: a three-vertex draw gives corners (-1,-1), (3,-1) and (-1,3), one
// triangle whose long edge just touches the screen corner (1,1). With z equal to w the depth is
// 1.0, so against a buffer cleared to 1.0 the depth test must accept equal values.
const char* const kSkyVertex = R"(
out vec2 v_ndc;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  v_ndc = p;
  gl_Position = vec4(p, 1.0, 1.0);  // on the far plane, behind everything drawn
}
)";

const char* const kSkyFragment = R"(
in vec2 v_ndc;
layout(location = 0) out vec4 o_color;
uniform mat4 u_invViewProj;
uniform vec3 u_zenith;
uniform vec3 u_horizon;
uniform vec3 u_ground;
uniform vec3 u_sunDir;    // towards the sun
uniform vec3 u_sunColor;
uniform float u_sunSize;
uniform float u_exposure;
uniform float u_rotation;  // radians about y
uniform float u_cloudCover;
uniform vec3 u_fogColor;
uniform float u_fogHorizon;

float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
float fbm(vec2 p) {
  float v = 0.0;
  float a = 0.5;
  for (int i = 0; i < 5; ++i) {
    v += a * noise(p);
    p = p * 2.03 + vec2(17.0, 9.0);
    a *= 0.5;
  }
  return v;
}

void main() {
  vec4 a = u_invViewProj * vec4(v_ndc, -1.0, 1.0);
  vec4 b = u_invViewProj * vec4(v_ndc, 1.0, 1.0);
  vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
  float y = dir.y;
  vec3 col;
  if (y >= 0.0) {
    col = mix(u_horizon, u_zenith, pow(y, 0.5));
    float c = cos(u_rotation);
    float s = sin(u_rotation);
    vec3 r = vec3(c * dir.x + s * dir.z, y, -s * dir.x + c * dir.z);
    vec2 uv = r.xz / (r.y + 0.15);
    float n = fbm(uv * 1.6);
    float cover = smoothstep(1.0 - u_cloudCover, 1.0 - u_cloudCover + 0.3, n);
    float lightSide = 0.5 + 0.5 * max(dot(dir, u_sunDir), 0.0);
    vec3 cloud = mix(vec3(0.72, 0.75, 0.80), vec3(1.0), lightSide * (1.0 - 0.5 * (n - 0.5)));
    col = mix(col, cloud, cover * smoothstep(0.0, 0.15, y) * 0.9);
  } else {
    col = mix(u_horizon, u_ground, clamp(-y * 8.0, 0.0, 1.0));
  }
  float sd = dot(dir, u_sunDir);
  float disc = smoothstep(cos(u_sunSize), cos(u_sunSize * 0.8), sd);
  float glow = pow(max(sd, 0.0), 48.0) * 0.35 + pow(max(sd, 0.0), 6.0) * 0.08;
  col += u_sunColor * (disc * 1.5 + glow) * step(-0.02, y);
  col *= u_exposure;
  float band = y < 0.0 ? 1.0 : 1.0 - smoothstep(0.0, 0.25, y);
  col = mix(col, u_fogColor, u_fogHorizon * band);
  o_color = vec4(col, 1.0);
}
)";

// There is no model matrix: a_position is already in world space, and the fragment shader measures
// fog distance from it. Locations 1 and 2 hold uv and colour here, unlike in the mesh shader, so
// the two vertex layouts can't be swapped.
const char* const kSpriteVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform mat4 u_viewProj;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_world;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  v_world = a_position;
  gl_Position = u_viewProj * vec4(a_position, 1.0);
}
)";

// For text, the atlas's red scales alpha alone and the vertex supplies the colour. An alpha of
// 1/255 falls under 0.004 and is discarded, so it writes no depth either; 2/255 is kept. Additive
// sprites fade towards black, since adding fog colour would brighten the scene: fog 0.25 leaves
// 0.75 of their colour. fogAmount repeats the mesh shader's and must change with it.
const char* const kSpriteFragment = R"(
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
layout(location = 0) out vec4 o_color;
uniform sampler2D u_texture;
uniform float u_text;      // 1: the texture is a glyph atlas (coverage in red)
uniform float u_additive;
uniform vec3 u_eye;
uniform vec4 u_fog;
uniform vec3 u_fogColor;

float fogAmount(float d) {
  if (u_fog.x < 0.5) return 0.0;
  if (u_fog.x < 1.5) return clamp((d - u_fog.z) / max(u_fog.w - u_fog.z, 0.0001), 0.0, 1.0);
  if (u_fog.x < 2.5) return 1.0 - exp(-u_fog.y * d);
  float x = u_fog.y * d;
  return 1.0 - exp(-x * x);
}

void main() {
  vec4 t = texture(u_texture, v_uv);
  vec4 c = u_text > 0.5 ? vec4(v_color.rgb, v_color.a * t.r) : v_color * t;
  if (c.a < 0.004) discard;
  float f = fogAmount(distance(v_world, u_eye));
  if (u_additive > 0.5) c.rgb *= 1.0 - f;
  else c.rgb = mix(c.rgb, u_fogColor, f);
  o_color = c;
}
)";

}  // namespace moto::shaders
