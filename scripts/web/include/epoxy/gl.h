// The browser build's stand-in for libepoxy: WebGL 2 through emscripten's GLES 3
// headers, and the three queries the engine makes of libepoxy.
#pragma once
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <cstring>

#ifndef GL_TEXTURE_MAX_ANISOTROPY
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#endif
#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

inline bool epoxy_is_desktop_gl() { return false; }
inline int epoxy_gl_version() { return 30; }
inline bool epoxy_has_gl_extension(const char* name) {
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    // WebGL names its extensions without the GL_ prefix.
    if (e && (std::strcmp(e, name) == 0 || (std::strncmp(name, "GL_", 3) == 0 && std::strcmp(e, name + 3) == 0)))
      return true;
  }
  return false;
}
