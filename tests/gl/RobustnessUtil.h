// Helpers for the host-robustness tests: the plugin library as a fixture,
// a check of premultiplied output, the whole GL state a plugin call must
// hand back, and a census of live GL objects.
#pragma once
#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/GLTestSupport.h"

namespace orvtest {

inline FFUInt32 floatBits(float f) {
  FFUInt32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

// A fresh context with the plugin library loaded and not yet initialised
// (earlier tests in the process may have left it initialised).
class PluginLibraryTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    std::string error;
    lib = host::PluginLibrary::load(ORV_PLUGIN_PATH, &error);
    ASSERT_TRUE(lib) << error;
    lib->deinitialise();
  }
  void TearDown() override {
    if (lib) lib->deinitialise();
    lib.reset();
    GLTest::TearDown();
  }
  std::unique_ptr<host::PluginLibrary> lib;
};

// A premultiplied picture with a distinct colour per pixel (row 0 = bottom).
inline std::vector<float> testPicture(int w, int h) {
  std::vector<float> p(std::size_t(w) * std::size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* c = &p[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      const float a = (x + y) % 5 == 0 ? 0.5f : 1.0f;
      c[0] = a * float(x + 1) / float(w + 1);
      c[1] = a * float(y + 1) / float(h + 1);
      c[2] = a * float((x * 7 + y * 3) % 11) / 10.0f;
      c[3] = a;
    }
  return p;
}

// Empty when every pixel is finite and 0 <= rgb <= alpha <= 1 (within tol),
// else a description of the first offending pixel.
inline std::string premultipliedFault(const std::vector<float>& img, int width, float tol) {
  for (std::size_t i = 0; i + 3 < img.size(); i += 4) {
    const float* c = &img[i];
    bool ok = std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3]);
    ok = ok && c[3] >= -tol && c[3] <= 1.0f + tol;
    for (int k = 0; k < 3 && ok; ++k) ok = c[k] >= -tol && c[k] <= c[3] + tol;
    if (!ok) {
      std::ostringstream s;
      const std::size_t p = i / 4;
      s << "pixel (" << p % std::size_t(width) << ", " << p / std::size_t(width) << ") = " << c[0] << " " << c[1]
        << " " << c[2] << " " << c[3];
      return s.str();
    }
  }
  return {};
}

// Everything ffgl-abi §7.4 lists, plus framebuffers, viewport and the
// state the plugin forces for its own draws while a call runs.
struct FullGLState {
  std::vector<GLint> values;
  std::vector<std::string> names;

  void add(const std::string& name, GLint v) {
    names.push_back(name);
    values.push_back(v);
  }
  void addEnum(const char* name, GLenum e) {
    GLint v = 0;
    glGetIntegerv(e, &v);
    add(name, v);
  }

  static FullGLState take() {
    FullGLState s;
    s.addEnum("draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING);
    s.addEnum("read framebuffer", GL_READ_FRAMEBUFFER_BINDING);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    for (int i = 0; i < 4; ++i) s.add("viewport " + std::to_string(i), vp[i]);
    s.addEnum("program", GL_CURRENT_PROGRAM);
    s.addEnum("active texture", GL_ACTIVE_TEXTURE);
    s.addEnum("array buffer", GL_ARRAY_BUFFER_BINDING);
    s.addEnum("element array buffer", GL_ELEMENT_ARRAY_BUFFER_BINDING);
    s.addEnum("uniform buffer", GL_UNIFORM_BUFFER_BINDING);
    s.addEnum("draw indirect buffer", GL_DRAW_INDIRECT_BUFFER_BINDING);
    s.addEnum("pixel pack buffer", GL_PIXEL_PACK_BUFFER_BINDING);
    s.addEnum("pixel unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING);
    s.addEnum("transform feedback buffer", GL_TRANSFORM_FEEDBACK_BUFFER_BINDING);
    s.addEnum("copy read buffer", GL_COPY_READ_BUFFER_BINDING);
    s.addEnum("copy write buffer", GL_COPY_WRITE_BUFFER_BINDING);
    s.addEnum("texture buffer", GL_TEXTURE_BUFFER_BINDING);
    s.addEnum("vertex array", GL_VERTEX_ARRAY_BINDING);
    s.addEnum("renderbuffer", GL_RENDERBUFFER_BINDING);
    s.addEnum("transform feedback", GL_TRANSFORM_FEEDBACK_BINDING);
    GLint poly[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, poly);
    s.add("polygon mode", poly[0]);
    s.add("cull face", glIsEnabled(GL_CULL_FACE));
    s.addEnum("cull face mode", GL_CULL_FACE_MODE);
    s.addEnum("front face", GL_FRONT_FACE);
    s.add("blend", glIsEnabled(GL_BLEND));
    s.addEnum("blend equation rgb", GL_BLEND_EQUATION_RGB);
    s.addEnum("blend equation alpha", GL_BLEND_EQUATION_ALPHA);
    s.addEnum("blend src rgb", GL_BLEND_SRC_RGB);
    s.addEnum("blend src alpha", GL_BLEND_SRC_ALPHA);
    s.addEnum("blend dst rgb", GL_BLEND_DST_RGB);
    s.addEnum("blend dst alpha", GL_BLEND_DST_ALPHA);
    s.add("depth test", glIsEnabled(GL_DEPTH_TEST));
    s.addEnum("depth func", GL_DEPTH_FUNC);
    s.addEnum("depth write", GL_DEPTH_WRITEMASK);
    for (GLuint b = 0; b < 8; ++b) {
      GLboolean mask[4];
      glGetBooleani_v(GL_COLOR_WRITEMASK, b, mask);
      for (int i = 0; i < 4; ++i) s.add("colour mask " + std::to_string(b) + "." + std::to_string(i), mask[i]);
    }
    GLfloat blendColour[4];
    glGetFloatv(GL_BLEND_COLOR, blendColour);
    for (int i = 0; i < 4; ++i) s.add("blend colour " + std::to_string(i), GLint(blendColour[i] * 1000.0f));
    s.add("scissor test", glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    for (int i = 0; i < 4; ++i) s.add("scissor box " + std::to_string(i), box[i]);
    s.add("stencil test", glIsEnabled(GL_STENCIL_TEST));
    for (GLenum e : {GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK, GL_STENCIL_WRITEMASK, GL_STENCIL_FAIL,
                     GL_STENCIL_PASS_DEPTH_FAIL, GL_STENCIL_PASS_DEPTH_PASS, GL_STENCIL_BACK_FUNC,
                     GL_STENCIL_BACK_WRITEMASK})
      s.addEnum(("stencil state " + std::to_string(e)).c_str(), e);
    s.add("framebuffer sRGB", glIsEnabled(GL_FRAMEBUFFER_SRGB));
    s.add("primitive restart", glIsEnabled(GL_PRIMITIVE_RESTART));
    s.addEnum("primitive restart index", GL_PRIMITIVE_RESTART_INDEX);
    s.add("program point size", glIsEnabled(GL_PROGRAM_POINT_SIZE));
    s.add("rasterizer discard", glIsEnabled(GL_RASTERIZER_DISCARD));
    s.add("colour logic op", glIsEnabled(GL_COLOR_LOGIC_OP));
    s.addEnum("logic op mode", GL_LOGIC_OP_MODE);
    for (int i = 0; i < 8; ++i) s.add("clip distance " + std::to_string(i), glIsEnabled(GLenum(GL_CLIP_DISTANCE0 + i)));
    s.addEnum("provoking vertex", GL_PROVOKING_VERTEX);
    if (GLEW_VERSION_4_5 || GLEW_ARB_clip_control) {
      s.addEnum("clip origin", GL_CLIP_ORIGIN);
      s.addEnum("clip depth mode", GL_CLIP_DEPTH_MODE);
    }
    if (GLEW_VERSION_4_4 || GLEW_ARB_query_buffer_object) s.addEnum("query buffer", GL_QUERY_BUFFER_BINDING);
    for (GLenum e : {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_UNPACK_ALIGNMENT,
                     GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS})
      s.addEnum(("pixel store " + std::to_string(e)).c_str(), e);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    for (int i = 0; i < 4; ++i) s.add("clear colour " + std::to_string(i), GLint(clear[i] * 1000.0f));

    struct Target {
      const char* name;
      GLenum binding;
    };
    static const Target targets[] = {
        {"1D", GL_TEXTURE_BINDING_1D},
        {"2D", GL_TEXTURE_BINDING_2D},
        {"3D", GL_TEXTURE_BINDING_3D},
        {"1D array", GL_TEXTURE_BINDING_1D_ARRAY},
        {"2D array", GL_TEXTURE_BINDING_2D_ARRAY},
        {"rectangle", GL_TEXTURE_BINDING_RECTANGLE},
        {"cube map", GL_TEXTURE_BINDING_CUBE_MAP},
        {"cube map array", GL_TEXTURE_BINDING_CUBE_MAP_ARRAY},
        {"buffer", GL_TEXTURE_BINDING_BUFFER},
        {"2D multisample", GL_TEXTURE_BINDING_2D_MULTISAMPLE},
        {"2D multisample array", GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY},
    };
    GLint active = 0, units = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    for (int u = 0; u < units; ++u) {
      glActiveTexture(GLenum(GL_TEXTURE0 + u));
      for (const Target& t : targets) {
        GLint v = 0;
        glGetIntegerv(t.binding, &v);
        s.add(std::string("unit ") + std::to_string(u) + " " + t.name, v);
      }
      GLint sampler = 0;
      glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
      s.add("unit " + std::to_string(u) + " sampler", sampler);
    }
    glActiveTexture(GLenum(active));
    return s;
  }

  // Empty when equal, else the differing items.
  std::string diff(const FullGLState& after) const {
    std::string out;
    for (std::size_t i = 0; i < values.size() && i < after.values.size(); ++i)
      if (values[i] != after.values[i])
        out += names[i] + ": " + std::to_string(values[i]) + " -> " + std::to_string(after.values[i]) + "\n";
    return out;
  }
};

// Live GL objects of each kind, found by asking glIs* over a range of names,
// each with its debug label (where KHR_debug gives one).
struct ObjectCensus {
  std::array<int, 8> live{};
  static constexpr const char* kKinds[8] = {"textures", "framebuffers", "buffers", "vertex arrays",
                                            "queries",  "programs",     "shaders", "renderbuffers"};
  struct Object {
    int kind;
    GLuint name;
    std::string label;
  };
  std::vector<Object> objects;

  static ObjectCensus take(GLuint range = 4096) {
    static constexpr GLenum kIdentifiers[8] = {GL_TEXTURE, GL_FRAMEBUFFER, GL_BUFFER,  GL_VERTEX_ARRAY,
                                               GL_QUERY,   GL_PROGRAM,     GL_SHADER, GL_RENDERBUFFER};
    ObjectCensus c;
    for (GLuint n = 1; n <= range; ++n) {
      const bool is[8] = {bool(glIsTexture(n)), bool(glIsFramebuffer(n)), bool(glIsBuffer(n)),
                          bool(glIsVertexArray(n)), bool(glIsQuery(n)), bool(glIsProgram(n)),
                          bool(glIsShader(n)), bool(glIsRenderbuffer(n))};
      for (int k = 0; k < 8; ++k) {
        if (!is[k]) continue;
        c.live[std::size_t(k)] += 1;
        char label[128] = {};
        GLsizei length = 0;
        if (GLEW_KHR_debug && glGetObjectLabel) glGetObjectLabel(kIdentifiers[k], n, sizeof label, &length, label);
        c.objects.push_back({k, n, std::string(label, std::size_t(length))});
      }
    }
    return c;
  }
  // The objects live here but not in `earlier`, by kind, name and label:
  // 'textures 37 "EchoSlot"; queries 40 (no label)'. Empty when none.
  std::string newSince(const ObjectCensus& earlier) const {
    std::string s;
    for (const Object& o : objects) {
      bool known = false;
      for (const Object& e : earlier.objects) known = known || (e.kind == o.kind && e.name == o.name);
      if (known) continue;
      s += std::string(s.empty() ? "" : "; ") + kKinds[o.kind] + " " + std::to_string(o.name) +
           (o.label.empty() ? " (no label)" : " \"" + o.label + "\"");
    }
    return s;
  }
  std::string describe() const {
    std::string s;
    for (std::size_t i = 0; i < live.size(); ++i) s += std::string(kKinds[i]) + " " + std::to_string(live[i]) + "; ";
    return s;
  }
};

// The names the next glGen* calls hand out.
struct NextNames {
  GLuint texture = 0, framebuffer = 0, buffer = 0, vertexArray = 0, query = 0;
  static NextNames take() {
    NextNames n;
    glGenTextures(1, &n.texture);
    glGenFramebuffers(1, &n.framebuffer);
    glGenBuffers(1, &n.buffer);
    glGenVertexArrays(1, &n.vertexArray);
    glGenQueries(1, &n.query);
    glDeleteTextures(1, &n.texture);
    glDeleteFramebuffers(1, &n.framebuffer);
    glDeleteBuffers(1, &n.buffer);
    glDeleteVertexArrays(1, &n.vertexArray);
    glDeleteQueries(1, &n.query);
    return n;
  }
};

}  // namespace orvtest
