/*
 * Executes a FramePlan with OpenGL and owns the GL objects that takes. Each view is drawn in turn
 * into an offscreen target (shadow map, opaque meshes, sky, sprites, transparent meshes), and the
 * finished picture is then blitted into the window. Meshes, textures and font atlases are uploaded
 * when first drawn, cached by the address of their asset and dropped some time after the asset is
 * gone. The passes share GL state, the one shadow map and the mesh program's uniforms, so their
 * order matters. Everything except abandon() needs the context current that create() ran in.
 */
#include "engine/render/GlBackend.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/render/Font.h"
#include "engine/render/FramePlan.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

namespace moto {

namespace {

const char* const kDesktopPreamble = "#version 330 core\n";
// GLSL wants the version directive ahead of everything else, so compile() puts the preamble in
// front of each shader body. ES has no default precision for floats in fragment shaders or for
// sampler2DShadow, and would refuse such shaders without these lines.
const char* const kEsPreamble =
    "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n";

// A linked program with the uniform locations asked for so far. The cache is never emptied, so it
// holds only as long as `id` keeps naming the same link result.
struct Program {
  GLuint id = 0;
  std::unordered_map<std::string, GLint> locations;
  GLint loc(const char* name) {
    auto it = locations.find(name);
    if (it != locations.end()) return it->second;
    // -1, for a uniform the linker dropped or never saw, is cached like any other answer. GL
    // ignores a glUniform call on -1, so callers need not check.
    GLint l = glGetUniformLocation(id, name);
    locations.emplace(name, l);
    return l;
  }
};

// Returns 0 with the driver's log in `error` when the shader does not compile; otherwise the
// caller owns the shader.
GLuint compile(GLenum type, const char* preamble, const char* body, std::string& error) {
  GLuint s = glCreateShader(type);
  const char* parts[2] = {preamble, body};
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
    error = std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

bool link(Program& p, const char* preamble, const char* vs, const char* fs, std::string& error) {
  GLuint v = compile(GL_VERTEX_SHADER, preamble, vs, error);
  if (!v) return false;
  GLuint f = compile(GL_FRAGMENT_SHADER, preamble, fs, error);
  if (!f) {
    glDeleteShader(v);
    return false;
  }
  p.id = glCreateProgram();
  glAttachShader(p.id, v);
  glAttachShader(p.id, f);
  glLinkProgram(p.id);
  // Shaders attached to a program live on until it is deleted, so they can be released here
  // whether or not the link worked.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(p.id, sizeof log - 1, nullptr, log);
    error = std::string("shader link: ") + log;
    glDeleteProgram(p.id);
    p.id = 0;
    return false;
  }
  return true;
}

// Acts on the program in use, as all the setters here do, so glUseProgram must come first.
// GL_FALSE means the matrix is stored column by column, with the translation in elements 12 to 14.
void setMatrix(GLint loc, const Matrix4& m) {
  if (loc >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, m.m);
}

void setNormalMatrix(GLint loc, const Matrix4& m) {
  if (loc < 0) return;
  // The upper left 3x3: the first three of each column's four elements, without the translation
  // column.
  const float n[9] = {m.m[0], m.m[1], m.m[2], m.m[4], m.m[5], m.m[6], m.m[8], m.m[9], m.m[10]};
  glUniformMatrix3fv(loc, 1, GL_FALSE, n);
}

void setColor3(GLint loc, const Color& c) {
  if (loc >= 0) glUniform3f(loc, c.r, c.g, c.b);
}

// The three rows of each bone matrix, as the vertex shaders read them.
void setBones(GLint loc, const std::vector<Matrix4>& bones, std::vector<float>& scratch) {
  if (loc < 0) return;
  // Bones past the 64th are not sent. Leaving out each matrix's last row makes 12 floats a bone
  // instead of 16: bone 1, row 2 starts at 1 * 12 + 2 * 4 = 20, and 64 bones take 192 vec4s.
  const size_t n = std::min<size_t>(bones.size(), 64);
  scratch.resize(n * 12);
  for (size_t b = 0; b < n; ++b)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) scratch[b * 12 + r * 4 + c] = bones[b].at(r, c);
  glUniform4fv(loc, static_cast<GLsizei>(n * 3), scratch.data());
}

// The GL copy of one Mesh. `owner` tells whether the address it is cached under still belongs to
// the mesh that was uploaded, `version` which state of that mesh the buffers hold. skinVbo stays 0
// until an upload with a skin.
struct GpuMesh {
  std::weak_ptr<Mesh> owner;
  uint32_t version = 0;
  GLuint vao = 0, vbo = 0, ibo = 0, skinVbo = 0;
  GLsizei indexCount = 0;
  int64_t lastUsed = 0;
};

// The GL copy of a Texture or of a Font's atlas; the owner is typeless so that both fit in one
// map. `version` and `anisotropy` matter for Textures only, as an atlas is uploaded once.
struct GpuTexture {
  GLuint id = 0;
  uint32_t version = 0;
  int anisotropy = 0;
  int64_t lastUsed = 0;
  std::weak_ptr<void> owner;
};

// An offscreen framebuffer and its renderbuffers. `samples` is -1 until it is built and 0 when
// single-sampled; `depth` stays 0 for a colour-only target.
struct Target {
  GLuint fbo = 0, color = 0, depth = 0;
  int width = 0, height = 0, samples = -1;
};

}  // namespace

// Holds all the GL objects, but its destructor makes no GL calls: destroyAll() has to run first,
// with the context current, to free them. That split lets abandon() drop everything without
// touching GL.
struct GlBackend::Impl {
  bool es = false;
  const char* preamble = kDesktopPreamble;
  Program mesh, depth, sky, sprite;
  GLuint emptyVao = 0;
  GLuint white = 0;     // 1x1 white: materials without a texture
  GLuint softDisc = 0;  // particles without a texture
  GLuint shadowMap = 0, shadowFbo = 0;
  int shadowSize = 0;
  Target target;
  Target kept;      // the last frame shown, for screenshots
  Target resolved;  // the samples of `target` averaged, before they reach the window
  GLuint spriteVao = 0, spriteVbo = 0, spriteIbo = 0;
  size_t spriteVboBytes = 0;
  uint32_t spriteQuadsIndexed = 0;
  int maxSamples = 0;
  float maxAnisotropy = 1;
  bool hasAnisotropy = false;
  // Counts drawFrame() calls. It dates the cache entries, times sweep() and picks the frames
  // draw() checks for errors.
  int64_t frame = 0;
  bool hasKept = false;
  std::unordered_map<const Mesh*, GpuMesh> meshes;
  std::unordered_map<const void*, GpuTexture> textures;  // Texture* or Font*
  std::vector<float> boneScratch;

  ~Impl() = default;

  bool init(std::string& error) {
    es = !epoxy_is_desktop_gl();
    preamble = es ? kEsPreamble : kDesktopPreamble;
    int version = epoxy_gl_version();
    // epoxy gives major * 10 + minor: 3.3 is 33, and a desktop context that reports 31 is refused
    // as "3.1".
    if ((!es && version < 33) || (es && version < 30)) {
      error = std::string("OpenGL ") + (es ? "ES 3.0" : "3.3") + " is needed, this context offers " +
              std::to_string(version / 10) + "." + std::to_string(version % 10);
      return false;
    }
    if (!link(mesh, preamble, shaders::kMeshVertex, shaders::kMeshFragment, error) ||
        !link(depth, preamble, shaders::kDepthVertex, shaders::kDepthFragment, error) ||
        !link(sky, preamble, shaders::kSkyVertex, shaders::kSkyFragment, error) ||
        !link(sprite, preamble, shaders::kSpriteVertex, shaders::kSpriteFragment, error))
      return false;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    hasAnisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                    epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    if (hasAnisotropy) glGetFloatv(0x84FF /* GL_MAX_TEXTURE_MAX_ANISOTROPY */, &maxAnisotropy);
    glGenVertexArrays(1, &emptyVao);
    white = makeTexture(*Texture::solid(Color::white()), 1);
    softDisc = makeTexture(*Texture::softDisc(64), 1);
    // The shadow map starts small; it takes the quality's size when first used.
    glGenTextures(1, &shadowMap);
    glGenFramebuffers(1, &shadowFbo);
    resizeShadow(16);
    glGenVertexArrays(1, &spriteVao);
    glGenBuffers(1, &spriteVbo);
    glGenBuffers(1, &spriteIbo);
    // The vertex array records the index buffer and the attribute layout, so drawing only has to
    // bind it. The offsets follow SpriteVertex: position at 0, uv after 3 floats at 12, colour
    // after 5 floats at 20, 36 bytes in all.
    glBindVertexArray(spriteVao);
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, spriteIbo);
    const GLsizei stride = sizeof(SpriteVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(20));
    glBindVertexArray(0);
    return true;
  }

  // create() also calls this after a failed init(), when part of the ids are still 0; the glDelete
  // calls ignore those.
  void destroyAll() {
    for (auto& [k, m] : meshes) freeMesh(m);
    meshes.clear();
    for (auto& [k, t] : textures) glDeleteTextures(1, &t.id);
    textures.clear();
    GLuint tex[] = {white, softDisc, shadowMap};
    glDeleteTextures(3, tex);
    glDeleteFramebuffers(1, &shadowFbo);
    freeTarget(target);
    freeTarget(kept);
    freeTarget(resolved);
    glDeleteVertexArrays(1, &emptyVao);
    glDeleteVertexArrays(1, &spriteVao);
    glDeleteBuffers(1, &spriteVbo);
    glDeleteBuffers(1, &spriteIbo);
    for (Program* p : {&mesh, &depth, &sky, &sprite})
      if (p->id) glDeleteProgram(p->id);
  }

  // ------------------------------------------------------------ resources

  GLuint makeTexture(const Texture& t, int anisotropy) {
    GLuint id = 0;
    glGenTextures(1, &id);
    uploadTexture(id, t, anisotropy);
    return id;
  }

  void uploadTexture(GLuint id, const Texture& t, int anisotropy) {
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Too few pixels for the stated size would make the copy below read past the end, so such a
    // texture becomes a single magenta texel. The casts make the product a size_t, which a large
    // image can't overflow as it could an int.
    if (t.width > 0 && t.height > 0 && t.pixels.size() >= static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 4) {
      // Our rows run top first; GL's bottom first. uvs have v up, so flip.
      std::vector<uint8_t> rows(t.pixels.size());
      const size_t stride = static_cast<size_t>(t.width) * 4;
      for (int y = 0; y < t.height; ++y)
        std::memcpy(&rows[static_cast<size_t>(y) * stride], &t.pixels[static_cast<size_t>(t.height - 1 - y) * stride], stride);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    } else {
      const uint8_t px[4] = {255, 0, 255, 255};
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    }
    GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    if (t.smooth) {
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      setAnisotropy(anisotropy);
    } else {
      // The minifying filter must be set here: GL's default samples mipmaps and treats a texture
      // without them as incomplete.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
  }

  // Acts on the texture bound to the active unit. The value is kept at 1 or more, as GL demands,
  // and within the driver's maximum: 16 asked of a driver that offers 8 gives 8.
  void setAnisotropy(int a) {
    if (hasAnisotropy)
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(static_cast<float>(std::max(a, 1)), maxAnisotropy));
  }

  // Finds or makes the GL texture for `t` and uploads it again when its version has moved on; null
  // gives the white texel. An upload binds to the active unit, so callers select the unit first
  // and bind the returned id afterwards.
  GLuint texture(const std::shared_ptr<Texture>& t, int anisotropy) {
    if (!t) return white;
    GpuTexture& g = textures[t.get()];
    // A new asset can be allocated at the address of a deleted one. The expired owner gives that
    // away; without this check the new asset could be drawn with the old one's image.
    if (g.id && (g.owner.expired() || g.owner.lock().get() != t.get())) {
      glDeleteTextures(1, &g.id);
      g = {};
    }
    if (!g.id) {
      glGenTextures(1, &g.id);
      g.version = 0;
      g.owner = std::static_pointer_cast<void>(t);
    }
    if (g.version != t->version()) {
      uploadTexture(g.id, *t, anisotropy);
      g.version = t->version();
      g.anisotropy = anisotropy;
    } else if (g.anisotropy != anisotropy && t->smooth) {
      // Only the filter setting changed, so the pixels are not sent again.
      glBindTexture(GL_TEXTURE_2D, g.id);
      setAnisotropy(anisotropy);
      g.anisotropy = anisotropy;
    }
    g.lastUsed = frame;
    return g.id;
  }

  // Works as texture() does, but uploads once per Font and compares no version.
  GLuint fontAtlas(const std::shared_ptr<Font>& f) {
    GpuTexture& g = textures[f.get()];
    if (g.id && (g.owner.expired() || g.owner.lock().get() != f.get())) {
      glDeleteTextures(1, &g.id);
      g = {};
    }
    if (!g.id) {
      glGenTextures(1, &g.id);
      g.owner = std::static_pointer_cast<void>(f);
      glBindTexture(GL_TEXTURE_2D, g.id);
      // Atlas rows are packed at one byte a pixel. With an alignment of 4, GL would take a row of
      // 510 bytes to fill 512 and skew the image.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      // Atlas rows run top first and glyph v coordinates count from the top too.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, f->atlasWidth(), f->atlasHeight(), 0, GL_RED, GL_UNSIGNED_BYTE,
                   f->atlas().data());
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    g.lastUsed = frame;
    return g.id;
  }

  static void freeMesh(GpuMesh& m) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
    if (m.skinVbo) glDeleteBuffers(1, &m.skinVbo);
    // Zero ids make gpuMesh() treat the entry as empty and build it anew.
    m.vao = m.vbo = m.ibo = m.skinVbo = 0;
  }

  // Returns the mesh's buffers, uploading them when they are new or version() differs. The
  // reference points into `meshes` and stays valid while other meshes are added, until the entry
  // is erased. An upload ends with no vertex array bound, so callers bind after this call, not
  // before.
  const GpuMesh& gpuMesh(const std::shared_ptr<Mesh>& mp) {
    const Mesh& m = *mp;
    GpuMesh& g = meshes[&m];
    if (g.vao && (g.owner.expired() || g.owner.lock().get() != &m)) {
      freeMesh(g);
      g.version = 0;
    }
    if (!g.vao) {
      glGenVertexArrays(1, &g.vao);
      glGenBuffers(1, &g.vbo);
      glGenBuffers(1, &g.ibo);
      g.owner = mp;
      // One off the current version, so that the test below uploads a new entry whatever its
      // version is; at 0 the subtraction wraps and still differs.
      g.version = m.version() - 1;
    }
    if (g.version != m.version()) {
      const size_t n = m.positions.size();
      // Twelve floats, 48 bytes, a vertex: position 3, normal 3, uv 2, colour 4, hence the offsets
      // 0, 12, 24 and 32 below. Where an attribute array is shorter than the positions, the rest
      // get an up normal, a zero uv and white.
      std::vector<float> data(n * 12);
      for (size_t i = 0; i < n; ++i) {
        float* d = &data[i * 12];
        const Vector3& p = m.positions[i];
        const Vector3 nn = i < m.normals.size() ? m.normals[i] : Vector3::up();
        const Vector2 uv = i < m.uvs.size() ? m.uvs[i] : Vector2{};
        const Color c = i < m.colors.size() ? m.colors[i] : Color::white();
        d[0] = p.x, d[1] = p.y, d[2] = p.z, d[3] = nn.x, d[4] = nn.y, d[5] = nn.z, d[6] = uv.x, d[7] = uv.y;
        d[8] = c.r, d[9] = c.g, d[10] = c.b, d[11] = c.a;
      }
      // The vertex array must be bound before the index buffer, because that binding is stored in
      // it. Unbinding it at the end keeps later index buffer work from changing this mesh.
      glBindVertexArray(g.vao);
      glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * sizeof(uint32_t)), m.indices.data(),
                   GL_STATIC_DRAW);
      const GLsizei stride = 12 * sizeof(float);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
      glEnableVertexAttribArray(2);
      glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
      glEnableVertexAttribArray(3);
      glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(32));
      if (m.skinned()) {
        // Four bone indices, then four weights: 8 floats a vertex, with the weights starting at
        // byte 16. m.skin must have an entry for each position.
        std::vector<float> sk(n * 8);
        for (size_t i = 0; i < n; ++i)
          for (int k = 0; k < 4; ++k) {
            sk[i * 8 + k] = static_cast<float>(m.skin[i].index[k]);
            sk[i * 8 + 4 + k] = m.skin[i].weight[k];
          }
        if (!g.skinVbo) glGenBuffers(1, &g.skinVbo);
        glBindBuffer(GL_ARRAY_BUFFER, g.skinVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sk.size() * sizeof(float)), sk.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(4);
        glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(5);
        glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(16));
      } else {
        // The vertex array remembers enabled attributes. A mesh that had a skin at its last upload
        // and has none now would otherwise go on reading the old skin buffer.
        glDisableVertexAttribArray(4);
        glDisableVertexAttribArray(5);
      }
      glBindVertexArray(0);
      g.indexCount = static_cast<GLsizei>(m.indices.size());
      g.version = m.version();
    }
    g.lastUsed = frame;
    return g;
  }

  // Meshes and textures nobody has drawn for a while whose assets are gone.
  void sweep() {
    // A live asset keeps its GL copy however long it goes undrawn. As this runs every 120 frames,
    // a mesh last drawn in frame 100 whose asset is gone survives frame 120 (idle for 20) and is
    // freed in frame 240 (idle for 140).
    for (auto it = meshes.begin(); it != meshes.end();) {
      if (it->second.owner.expired() && frame - it->second.lastUsed > 120) {
        freeMesh(it->second);
        it = meshes.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = textures.begin(); it != textures.end();) {
      if (it->second.owner.expired() && frame - it->second.lastUsed > 120) {
        glDeleteTextures(1, &it->second.id);
        it = textures.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Gives the shadow map new storage and attaches it again. It ends with the window's framebuffer
  // bound, so drawShadow() has to resize before it binds its own.
  void resizeShadow(int size) {
    shadowSize = size;
    glBindTexture(GL_TEXTURE_2D, shadowMap);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A lookup now returns the outcome of comparing a depth with the stored one, which
    // sampler2DShadow requires. With linear filtering GL can blend the outcomes of neighbouring
    // texels, which softens shadow edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap, 0);
    // There is no colour attachment, so colour writes and reads are turned off; desktop GL may
    // otherwise call the framebuffer incomplete. glDrawBuffers exists in ES as well, unlike
    // glDrawBuffer.
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  static void freeTarget(Target& t) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    GLuint rb[] = {t.color, t.depth};
    glDeleteRenderbuffers(2, rb);
    t = {};
  }
  void freeTarget() { freeTarget(target); }

  // A plain RGBA8 colour buffer of w x h.
  static void ensureColorTarget(Target& t, int w, int h) {
    // The buffer and its contents stay when the size is unchanged. A rebuild leaves the new
    // framebuffer bound for both reading and drawing, so callers bind what they need afterwards.
    if (t.fbo && t.width == w && t.height == h) return;
    freeTarget(t);
    glGenFramebuffers(1, &t.fbo);
    glGenRenderbuffers(1, &t.color);
    glBindRenderbuffer(GL_RENDERBUFFER, t.color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.color);
    t.width = w;
    t.height = h;
    t.samples = 0;
  }

  // Copies the window's ww x wh pixels into `kept` at the drawn size w x h; a window size of 0
  // means the two are equal. It must run before the buffers are swapped, as the back buffer's
  // contents are undefined afterwards.
  void keepFrame(int w, int h, int ww, int wh) {
    if (w <= 0 || h <= 0) return;
    if (ww <= 0 || wh <= 0) ww = w, wh = h;
    ensureColorTarget(kept, w, h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, kept.fbo);
    glBlitFramebuffer(0, 0, ww, wh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, ww == w && wh == h ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    hasKept = true;
  }

  // Returns false until keepFrame() has stored a frame. glReadPixels into memory waits for the GPU
  // to finish, so this is too slow to call each frame.
  bool readKept(std::vector<unsigned char>& rgba, int& w, int& h) {
    if (!hasKept || !kept.fbo) return false;
    w = kept.width;
    h = kept.height;
    std::vector<unsigned char> rows(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, kept.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL reads bottom row first.
    rgba.resize(rows.size());
    const size_t stride = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
      std::memcpy(&rgba[static_cast<size_t>(y) * stride], &rows[static_cast<size_t>(h - 1 - y) * stride], stride);
    // Blending leaves alpha values that say nothing about the finished picture and would make
    // parts of a saved image see-through, so the copy is made opaque.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return true;
  }

  // The offscreen colour and depth the cameras draw into (multisampled when
  // the quality level asks), resolved into the window at the end of the frame.
  void ensureTarget(int w, int h, int samples) {
    // The count is settled before it is compared: a plan asking for 8 samples on a driver that
    // offers 4 would otherwise rebuild the target every frame. One sample becomes 0, which lets
    // drawFrame() skip the averaging step.
    samples = std::min(samples, maxSamples);
    if (samples == 1) samples = 0;
    if (target.fbo && target.width == w && target.height == h && target.samples == samples) return;
    freeTarget();
    glGenFramebuffers(1, &target.fbo);
    glGenRenderbuffers(1, &target.color);
    glGenRenderbuffers(1, &target.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, target.color);
    // With 0 samples this makes ordinary single-sampled storage. Colour and depth must have the
    // same count for the framebuffer to be complete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, target.depth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depth);
    target.width = w;
    target.height = h;
    target.samples = samples;
  }

  // Leaves spriteVao and spriteVbo bound; drawSprites() counts on that for its upload and its
  // draws.
  void ensureSpriteCapacity(size_t quads) {
    const size_t bytes = quads * 4 * sizeof(SpriteVertex);
    glBindVertexArray(spriteVao);
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
    if (bytes > spriteVboBytes) {
      // At least doubling keeps a slowly rising count from reallocating every frame. A quad is 4 *
      // 36 = 144 bytes, so going from 100 quads (14400 bytes) to 120 (17280) makes room for 28800.
      // The old contents are lost, and the caller writes its quads afresh.
      spriteVboBytes = std::max(bytes, spriteVboBytes * 2);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(spriteVboBytes), nullptr, GL_STREAM_DRAW);
    }
    if (quads > spriteQuadsIndexed) {
      uint32_t n = static_cast<uint32_t>(std::max<size_t>(quads, spriteQuadsIndexed * 2));
      std::vector<uint32_t> idx(static_cast<size_t>(n) * 6);
      for (uint32_t q = 0; q < n; ++q) {
        // Two triangles share the diagonal from corner 0 to corner 2: quad 1 gets 4, 5, 6 and 4,
        // 6, 7. The indices depend on the quad's number alone, so the buffer is rewritten only to
        // grow.
        uint32_t b = q * 4;
        uint32_t* d = &idx[static_cast<size_t>(q) * 6];
        d[0] = b, d[1] = b + 1, d[2] = b + 2, d[3] = b, d[4] = b + 2, d[5] = b + 3;
      }
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, spriteIbo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data(), GL_STATIC_DRAW);
      spriteQuadsIndexed = n;
    }
  }

  // ------------------------------------------------------------ drawing

  void setFog(Program& p, const FramePlan& f) {
    glUniform4f(p.loc("u_fog"), f.fog ? static_cast<float>(f.fogMode) : 0.0f, f.fogDensity, f.fogStart, f.fogEnd);
    setColor3(p.loc("u_fogColor"), f.fogColor);
  }

  // Fills the shadow map for one view. All views share the map, so a view's meshes must be drawn
  // before the next view's shadows overwrite it.
  void drawShadow(const ViewPlan& v, const FramePlan& f, RenderStats& stats) {
    if (shadowSize != f.shadowResolution) resizeShadow(f.shadowResolution);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glViewport(0, 0, shadowSize, shadowSize);
    // The previous view leaves its scissor on, which would confine the clear and the casters to a
    // part of the map.
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Both faces cast, so open meshes (a plane, a quad) shadow too; the slope
    // offset keeps surfaces from shadowing themselves.
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);
    glUseProgram(depth.id);
    setMatrix(depth.loc("u_viewProj"), v.shadow.viewProj);
    const GLint model = depth.loc("u_model");
    const GLint skinned = depth.loc("u_skinned"), bones = depth.loc("u_bones");
    bool skinOn = false;
    // Uniforms keep their values in the program between passes, so the last one may have left this
    // at 1.
    glUniform1i(skinned, 0);
    const Mesh* bound = nullptr;
    GLsizei count = 0;
    for (const DrawItem& d : v.shadow.casters) {
      if ((d.skin != nullptr) != skinOn) {
        skinOn = d.skin != nullptr;
        glUniform1i(skinned, skinOn ? 1 : 0);
      }
      if (d.skin) setBones(bones, *d.skin, boneScratch);
      const Mesh* m = d.mesh->get();
      if (m != bound) {
        const GpuMesh& g = gpuMesh(*d.mesh);
        glBindVertexArray(g.vao);
        bound = m;
        count = g.indexCount;
      }
      if (!count) continue;
      setMatrix(model, d.model);
      glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
      ++stats.shadowDrawCalls;
      stats.triangles += count / 3;
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
  }

  void clearView(const ViewPlan& v) {
    glViewport(v.x, v.y, v.width, v.height);
    // glClear ignores the viewport but heeds the scissor, so this keeps a camera with a small rect
    // from wiping the others' parts. It heeds the depth mask too, which is why that is switched on
    // before clearing.
    glScissor(v.x, v.y, v.width, v.height);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    switch (v.clear) {
      case CameraClear::Skybox:
      case CameraClear::SolidColor:
        glClearColor(v.background.r, v.background.g, v.background.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        break;
      case CameraClear::Depth:
        glClear(GL_DEPTH_BUFFER_BIT);
        break;
      case CameraClear::Nothing:
        break;
    }
  }

  void drawSky(const ViewPlan& v, const FramePlan& f, RenderStats& stats) {
    const Material& m = *f.sky;
    // Drawn after the opaque pass, at the far plane: only the pixels nothing
    // covered pay for its noise.
    glEnable(GL_DEPTH_TEST);
    // The cleared depth equals that of the far plane, so a strict less-than test would reject the
    // sky everywhere.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glUseProgram(sky.id);
    // The sky ignores where the eye is: only directions matter.
    Matrix4 viewRot = v.view;
    // Column 3 holds the view's translation. With it zeroed, the inverse leads from screen
    // positions to directions seen from the origin.
    viewRot.at(0, 3) = viewRot.at(1, 3) = viewRot.at(2, 3) = 0;
    setMatrix(sky.loc("u_invViewProj"), (v.proj * viewRot).inverse());
    setColor3(sky.loc("u_zenith"), m.getColor("_SkyTint", {0.30f, 0.52f, 0.86f}));
    setColor3(sky.loc("u_horizon"), m.getColor("_HorizonColor", {0.78f, 0.86f, 0.93f}));
    setColor3(sky.loc("u_ground"), m.getColor("_GroundColor", {0.36f, 0.34f, 0.31f}));
    Vector3 toSun = -f.sunDir;
    glUniform3f(sky.loc("u_sunDir"), toSun.x, toSun.y, toSun.z);
    setColor3(sky.loc("u_sunColor"), f.lightCount ? f.sunColor : Color::black());
    glUniform1f(sky.loc("u_sunSize"), std::max(0.001f, m.getFloat("_SunSize", 0.04f)));
    glUniform1f(sky.loc("u_exposure"), m.getFloat("_Exposure", 1.0f));
    glUniform1f(sky.loc("u_rotation"), m.getFloat("_Rotation", 0.0f) * kDeg2Rad);
    glUniform1f(sky.loc("u_cloudCover"), clamp01(m.getFloat("_CloudCover", 0.45f)));
    setColor3(sky.loc("u_fogColor"), f.fogColor);
    float horizon = 0;
    if (f.fog) {
      // The temporary RenderSettings lends its fog formula, giving the amount at the far clip
      // distance; the sky has no distance of its own to work it out from.
      RenderSettings rs;
      rs.fog = true;
      rs.fogMode = static_cast<FogMode>(f.fogMode);
      rs.fogDensity = f.fogDensity;
      rs.fogStartDistance = f.fogStart;
      rs.fogEndDistance = f.fogEnd;
      horizon = rs.fogAmount(v.farClip);
    }
    glUniform1f(sky.loc("u_fogHorizon"), horizon);
    glBindVertexArray(emptyVao);
    // Three vertices without attributes. A core profile still needs a vertex array bound to draw,
    // hence the empty one.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats.drawCalls;
  }

  void bindMaterial(const Material& m, int anisotropy) {
    glUniform4f(mesh.loc("u_color"), m.color.r, m.color.g, m.color.b, m.color.a);
    glUniform1f(mesh.loc("u_lit"), m.shader == ShaderKind::Lit ? 1.0f : 0.0f);
    glUniform1f(mesh.loc("u_smoothness"), m.smoothness);
    setColor3(mesh.loc("u_emission"), m.emission);
    glUniform4f(mesh.loc("u_uvScaleOffset"), m.textureScale.x, m.textureScale.y, m.textureOffset.x, m.textureOffset.y);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture(m.texture, anisotropy));
  }

  // Sets what holds for a whole mesh pass and leaves what varies by item to drawItems(). It runs
  // again before the transparent pass because the sky and the sprites put their own programs in
  // use.
  void beginMeshes(const ViewPlan& v, const FramePlan& f, bool shadowed) {
    glUseProgram(mesh.id);
    setMatrix(mesh.loc("u_viewProj"), v.viewProj);
    glUniform3f(mesh.loc("u_eye"), v.eye.x, v.eye.y, v.eye.z);
    glUniform1i(mesh.loc("u_texture"), 0);
    glUniform1i(mesh.loc("u_shadowMap"), 1);
    glUniform1i(mesh.loc("u_lightCount"), f.lightCount);
    // Unused slots are sent as zeros. lightCount must be at most 4, the size of the plan's light
    // arrays.
    float dirs[12] = {}, cols[12] = {};
    for (int i = 0; i < f.lightCount; ++i) {
      dirs[i * 3] = f.lightDir[i].x, dirs[i * 3 + 1] = f.lightDir[i].y, dirs[i * 3 + 2] = f.lightDir[i].z;
      cols[i * 3] = f.lightColor[i].r, cols[i * 3 + 1] = f.lightColor[i].g, cols[i * 3 + 2] = f.lightColor[i].b;
    }
    glUniform3fv(mesh.loc("u_lightDir"), 4, dirs);
    glUniform3fv(mesh.loc("u_lightColor"), 4, cols);
    setColor3(mesh.loc("u_ambientSky"), f.ambientSky);
    setColor3(mesh.loc("u_ambientGround"), f.ambientGround);
    setFog(mesh, f);
    setMatrix(mesh.loc("u_shadowMatrix"), v.shadow.viewProj);
    glUniform1f(mesh.loc("u_shadowStrength"), f.shadowStrength);
    glUniform1i(mesh.loc("u_shadowKernel"), f.shadowKernel);
    glUniform1f(mesh.loc("u_shadowTexel"), 1.0f / static_cast<float>(std::max(shadowSize, 1)));
    glUniform1f(mesh.loc("u_shadowDistance"), std::max(v.shadow.distance, 0.01f));
    // The bias comes in metres while the map stores depth as 0..1 over depthRange, so 0.05 m over
    // 100 m becomes 0.0005. The normal offset below goes from texels to world size instead: 0.4 of
    // a 0.05 texel is 0.02.
    glUniform1f(mesh.loc("u_shadowBias"), f.shadowBias / std::max(v.shadow.depthRange, 0.01f));
    glUniform1f(mesh.loc("u_shadowNormalOffset"), shadowed ? f.shadowNormalBias * v.shadow.texelWorld : 0.0f);
    glUniform1f(mesh.loc("u_shadowOn"), shadowed ? 1.0f : 0.0f);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadowMap);
    glActiveTexture(GL_TEXTURE0);
  }

  // Keeps the order of `items`, on which blending the transparent ones depends, and skips state
  // the previous item already set. beginMeshes() must have run with the same `shadowed`, as
  // `receiving` starts out from the value it sent.
  void drawItems(const std::vector<DrawItem>& items, const FramePlan& f, bool shadowed, RenderStats& stats) {
    const GLint model = mesh.loc("u_model"), normal = mesh.loc("u_normalMatrix"), shadowOn = mesh.loc("u_shadowOn");
    const GLint skinned = mesh.loc("u_skinned"), bones = mesh.loc("u_bones");
    bool skinOn = false;
    glUniform1i(skinned, 0);
    const Material* boundMaterial = nullptr;
    const Mesh* boundMesh = nullptr;
    GLsizei count = 0;
    bool receiving = shadowed;
    for (const DrawItem& d : items) {
      if (d.material != boundMaterial) {
        bindMaterial(*d.material, f.anisotropy);
        boundMaterial = d.material;
        ++stats.materialChanges;
      }
      const Mesh* m = d.mesh->get();
      if (m != boundMesh) {
        const GpuMesh& g = gpuMesh(*d.mesh);
        glBindVertexArray(g.vao);
        boundMesh = m;
        count = g.indexCount;
      }
      if (!count) continue;
      bool want = shadowed && d.receiveShadows;
      if (want != receiving) {
        glUniform1f(shadowOn, want ? 1.0f : 0.0f);
        receiving = want;
      }
      if ((d.skin != nullptr) != skinOn) {
        skinOn = d.skin != nullptr;
        glUniform1i(skinned, skinOn ? 1 : 0);
      }
      if (d.skin) setBones(bones, *d.skin, boneScratch);
      setMatrix(model, d.model);
      setNormalMatrix(normal, d.normalMatrix);
      glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
      ++stats.drawCalls;
      stats.triangles += count / 3;
    }
    if (receiving != shadowed) glUniform1f(shadowOn, shadowed ? 1.0f : 0.0f);
  }

  void drawSprites(const ViewPlan& v, const FramePlan& f, RenderStats& stats) {
    if (v.spriteBatches.empty()) return;
    ensureSpriteCapacity(v.sprites.size() / 4);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(v.sprites.size() * sizeof(SpriteVertex)), v.sprites.data());
    glUseProgram(sprite.id);
    setMatrix(sprite.loc("u_viewProj"), v.viewProj);
    glUniform3f(sprite.loc("u_eye"), v.eye.x, v.eye.y, v.eye.z);
    glUniform1i(sprite.loc("u_texture"), 0);
    setFog(sprite, f);
    glEnable(GL_DEPTH_TEST);
    // Sprites are tested against the depth already drawn but write none, so overlapping ones blend
    // instead of cutting each other out.
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    const GLint isText = sprite.loc("u_text"), isAdditive = sprite.loc("u_additive");
    glActiveTexture(GL_TEXTURE0);
    for (const SpriteBatch& b : v.spriteBatches) {
      if (b.font) {
        glBindTexture(GL_TEXTURE_2D, fontAtlas(*b.font));
        glUniform1f(isText, 1.0f);
      } else {
        glBindTexture(GL_TEXTURE_2D, b.texture ? texture(*b.texture, f.anisotropy) : softDisc);
        glUniform1f(isText, 0.0f);
      }
      glUniform1f(isAdditive, b.additive ? 1.0f : 0.0f);
      // Additive batches add their colour scaled by alpha and leave the target's alpha alone. The
      // others cover what is behind them in proportion to alpha.
      if (b.additive) glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
      else glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      // The offset into the index buffer is in bytes: quad 10 starts at index 60, byte 240.
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.quadCount * 6), GL_UNSIGNED_INT,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(b.firstQuad) * 6 * sizeof(uint32_t)));
      ++stats.drawCalls;
      stats.triangles += static_cast<int64_t>(b.quadCount) * 2;
    }
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }

  void drawFrame(const FramePlan& f, RenderStats& stats) {
    ++frame;
    const int w = std::max(f.width, 1), h = std::max(f.height, 1);
    // A window with more pixels than the driver draws gets the frame stretched.
    const int ww = f.windowWidth > 0 ? f.windowWidth : w, wh = f.windowHeight > 0 ? f.windowHeight : h;
    // With no camera the offscreen target is passed over and the window itself cleared to black;
    // it would otherwise show whatever its back buffer held.
    if (f.views.empty()) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glViewport(0, 0, w, h);
      glDisable(GL_SCISSOR_TEST);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      return;
    }
    ensureTarget(w, h, f.msaaSamples);
    glFrontFace(GL_CW);  // our triangles wind clockwise seen from the front
    glCullFace(GL_BACK);
    for (const ViewPlan& v : f.views) {
      // Without casters the map is not redrawn and still holds older depths; `shadowed` being
      // false switches shadows off for this view's meshes.
      const bool shadowed = v.shadow.enabled && !v.shadow.casters.empty();
      if (shadowed) drawShadow(v, f, stats);
      glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
      clearView(v);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LEQUAL);
      glDepthMask(GL_TRUE);
      glEnable(GL_CULL_FACE);
      glDisable(GL_BLEND);
      beginMeshes(v, f, shadowed);
      // Opaque meshes go first: the later passes are tested against the depth they write, and
      // sprites and transparent meshes blend over their colour.
      drawItems(v.opaque, f, shadowed, stats);
      if (v.clear == CameraClear::Skybox && f.sky) {
        drawSky(v, f, stats);
        glEnable(GL_CULL_FACE);  // what the passes below expect, as before the sky
        glDepthMask(GL_TRUE);
      }
      drawSprites(v, f, stats);
      if (!v.transparent.empty()) {
        beginMeshes(v, f, shadowed);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        drawItems(v.transparent, f, shadowed, stats);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
      }
    }
    // Into the window; the interface draws over it next. Samples are averaged
    // into a buffer of the same format first: OpenGL ES refuses to resolve
    // into a window whose format differs (RGB8, RGB565...).
    glDisable(GL_SCISSOR_TEST);
    // Blits obey the scissor, so it had to be off by now. GL also wants equal source and
    // destination rectangles when the source is multisampled, so stretching to the window is left
    // to the second blit.
    GLuint source = target.fbo;
    if (target.samples > 0) {
      ensureColorTarget(resolved, w, h);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, target.fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved.fbo);
      glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      source = resolved.fbo;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, ww == w && wh == h ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glFrontFace(GL_CCW);  // GL's default, for whoever draws next
    glUseProgram(0);
    glBindVertexArray(0);
    glActiveTexture(GL_TEXTURE0);
    if (frame % 120 == 0) sweep();
  }
};

GlBackend::GlBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<GlBackend> GlBackend::create(std::string& error) {
  auto impl = std::make_unique<Impl>();
  if (!impl->init(error)) {
    // Impl's destructor frees no GL objects, so what a failed init() had already made is released
    // here.
    impl->destroyAll();
    return nullptr;
  }
  return std::unique_ptr<GlBackend>(new GlBackend(std::move(impl)));
}

// The context must be current here, unless abandon() has emptied impl_.
GlBackend::~GlBackend() {
  if (impl_) impl_->destroyAll();
}

// Forgets the GL objects without a GL call, for when the context can't be used any more. After it
// draw() and keepWindowFrame() do nothing, and readKeptFrame() returns false.
void GlBackend::abandon() { impl_.reset(); }

void GlBackend::keepWindowFrame(int width, int height, int windowWidth, int windowHeight) {
  if (impl_) impl_->keepFrame(width, height, windowWidth, windowHeight);
}

bool GlBackend::readKeptFrame(std::vector<unsigned char>& rgba, int& width, int& height) {
  return impl_ && impl_->readKept(rgba, width, height);
}

// Returns a line about a GL error, or an empty string. The error may stem from any GL call in this
// context since the last check, not just from this frame.
std::string GlBackend::draw(const FramePlan& plan, RenderStats& stats) {
  if (!impl_) return {};
  impl_->drawFrame(plan, stats);
  // Early frames are checked every time, later ones now and then: a stray GL
  // error is worth a line, a glGetError per frame is not worth the stall.
  if (impl_->frame > 3 && impl_->frame % 300 != 0) return {};
  GLenum e = glGetError();
  if (e == GL_NO_ERROR) return {};
  // GL can hold several error flags at once. They are cleared so that none turns up at a later
  // check, and only the first is returned. The frames checked are 1 to 3, then 300, 600 and so on.
  while (glGetError() != GL_NO_ERROR) {
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "OpenGL error 0x%04x", static_cast<unsigned>(e));
  return buf;
}

}  // namespace moto
