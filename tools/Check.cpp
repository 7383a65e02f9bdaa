// orv_render --check: loads a plugin library the way an FFGL 2 host does
// (info, initialise, metadata, instantiate with a GL context, a few frames,
// deinstantiate, deinitialise) and says in a few lines what the host would see
// and whether it would get a picture back with its GL state untouched.
#include "tools/Check.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/HeadlessHost.h"
#include "tools/ExitCodes.h"

namespace render {
namespace {

// Pads the label to 11 columns so the texts line up, e.g. "parameters" (10 characters) gets one
// extra space before its text.
void line(const char* label, const std::string& text) { std::printf("%-11s %s\n", label, text.c_str()); }

// Formats v with `decimals` digits after the point, e.g. fixed(2.14, 1) gives "2.1"; snprintf
// truncates rather than overruns the 32-byte buffer.
std::string fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// One named piece of the GL state a host expects back, read as integers.
struct StateItem {
  // The label printed when this item differs after a plugin call.
  std::string name;
  // One integer for most items, four for the viewport and the colour write mask.
  std::vector<GLint> value;
};
using GLState = std::vector<StateItem>;

// What ffgl-abi's state rule covers: the host's framebuffer and viewport, and
// GL defaults everywhere else a plugin is likely to touch.
GLState readState() {
  // Items are pushed in a fixed order on every call, and stateChanges relies on that order by
  // comparing two readings index by index.
  GLState s;
  // The vector is sized to n before glGetIntegerv writes n integers into it.
  auto ints = [&](std::string name, GLenum what, int n = 1) {
    std::vector<GLint> v(std::size_t(n), 0);
    glGetIntegerv(what, v.data());
    s.push_back({std::move(name), std::move(v)});
  };
  // Records 0 or 1 from glIsEnabled.
  auto flag = [&](std::string name, GLenum cap) { s.push_back({std::move(name), {GLint(glIsEnabled(cap))}}); };
  ints("draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING);
  ints("read framebuffer", GL_READ_FRAMEBUFFER_BINDING);
  ints("viewport", GL_VIEWPORT, 4);
  ints("program", GL_CURRENT_PROGRAM);
  ints("vertex array", GL_VERTEX_ARRAY_BINDING);
  ints("array buffer", GL_ARRAY_BUFFER_BINDING);
  ints("uniform buffer", GL_UNIFORM_BUFFER_BINDING);
  ints("pixel pack buffer", GL_PIXEL_PACK_BUFFER_BINDING);
  ints("pixel unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING);
  ints("draw indirect buffer", GL_DRAW_INDIRECT_BUFFER_BINDING);
  ints("transform feedback buffer", GL_TRANSFORM_FEEDBACK_BUFFER_BINDING);
  ints("active texture", GL_ACTIVE_TEXTURE);
  // The current unit is read before the loop so that it can be restored afterwards.
  GLint active = GL_TEXTURE0, units = 16;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  const struct {
    const char* name;
    GLenum binding;
  } targets[] = {{"2D", GL_TEXTURE_BINDING_2D},
                 {"3D", GL_TEXTURE_BINDING_3D},
                 {"2D array", GL_TEXTURE_BINDING_2D_ARRAY},
                 {"rectangle", GL_TEXTURE_BINDING_RECTANGLE},
                 {"cube map", GL_TEXTURE_BINDING_CUBE_MAP},
                 {"buffer", GL_TEXTURE_BINDING_BUFFER},
                 {"2D multisample", GL_TEXTURE_BINDING_2D_MULTISAMPLE}};
  // Capped at 32 units, e.g. 80 combined units gives 32 units of 7 texture targets plus a sampler,
  // so 256 items.
  for (int u = 0; u < std::min(units, 32); ++u) {
    glActiveTexture(GLenum(GL_TEXTURE0 + u));
    for (const auto& t : targets) ints("texture unit " + std::to_string(u) + " " + t.name, t.binding);
    ints("sampler on unit " + std::to_string(u), GL_SAMPLER_BINDING);
  }
  // Without this restore, reading the state would itself change the active unit, and the next
  // reading would differ from `expected`.
  glActiveTexture(GLenum(active));
  flag("blending", GL_BLEND);
  // Source factors: this item is the source RGB factor, and the next one is the source alpha
  // factor.
  ints("blend factors", GL_BLEND_SRC_RGB);
  ints("blend factors (alpha)", GL_BLEND_SRC_ALPHA);
  ints("blend destination factors", GL_BLEND_DST_RGB);
  ints("blend destination factors (alpha)", GL_BLEND_DST_ALPHA);
  ints("blend equation", GL_BLEND_EQUATION_RGB);
  ints("blend equation (alpha)", GL_BLEND_EQUATION_ALPHA);
  flag("depth test", GL_DEPTH_TEST);
  ints("depth function", GL_DEPTH_FUNC);
  ints("depth write mask", GL_DEPTH_WRITEMASK);
  ints("colour write mask", GL_COLOR_WRITEMASK, 4);
  flag("face culling", GL_CULL_FACE);
  ints("front face", GL_FRONT_FACE);
  flag("scissor test", GL_SCISSOR_TEST);
  flag("stencil test", GL_STENCIL_TEST);
  flag("sRGB framebuffer", GL_FRAMEBUFFER_SRGB);
  flag("primitive restart", GL_PRIMITIVE_RESTART);
  flag("rasterizer discard", GL_RASTERIZER_DISCARD);
  flag("polygon offset", GL_POLYGON_OFFSET_FILL);
  flag("program point size", GL_PROGRAM_POINT_SIZE);
  ints("unpack alignment", GL_UNPACK_ALIGNMENT);
  ints("pack alignment", GL_PACK_ALIGNMENT);
  return s;
}

// Joins the integers with commas, e.g. a viewport {0,0,640,360} gives "0,0,640,360".
std::string values(const std::vector<GLint>& v) {
  std::string text;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(v[i]);
  }
  return text;
}

// "program 3 (was 0), ..." or empty when nothing changed.
std::string stateChanges(const GLState& before, const GLState& after) {
  // Reports every differing item, as the value after the call and then the value before it.
  // Comparison is by position, so both readings must come from readState.
  std::string text;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (before[i].value != after[i].value)
      text += (text.empty() ? "" : ", ") + after[i].name + " " + values(after[i].value) + " (was " +
              values(before[i].value) + ")";
  return text;
}

// Named codes for the standard errors; anything else is printed as its number.
std::string errorName(GLenum e) {
  switch (e) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error " + std::to_string(e);
  }
}

// Pending GL errors, emptied.
std::string takeErrors() {
  // At most 16 errors are read per call, which keeps the loop finite even if glGetError never
  // returns GL_NO_ERROR.
  std::string text;
  for (int n = 0; n < 16; ++n) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    text += (text.empty() ? "" : ", ") + errorName(e);
  }
  return text;
}

// Colour bands under a disc of alpha 1 on a field of alpha 0.45, premultiplied:
// something for the glass to bend and a mask for the person features.
std::vector<float> testPicture(int w, int h) {
  // The size is computed in size_t, so w*h*4 does not overflow int for large sizes.
  std::vector<float> rgba(std::size_t(w) * std::size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // u and v are the pixel centres, in the range 0 to 1.
      const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
      // dx is scaled by w/h so the disc is round; 0.09 is a radius of 0.3 of the height, so the
      // disc is 108 pixels across a height of 360.
      const float dx = (u - 0.5f) * float(w) / float(h), dy = v - 0.5f;
      const float a = dx * dx + dy * dy < 0.09f ? 1.0f : 0.45f;
      // Twelve flat steps, e.g. u = 0.5 gives floor(6)/12 = 0.5.
      const float bands = std::floor(u * 12.0f) / 12.0f;
      float* p = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      // Each colour is multiplied by its alpha, so the stored RGBA is premultiplied.
      p[0] = bands * a;
      p[1] = v * a;
      p[2] = (1.0f - bands) * a;
      p[3] = a;
    }
  return rgba;
}

const char* typeName(FFUInt32 type) {
  switch (type) {
    case FF_EFFECT: return "effect";
    case FF_SOURCE: return "source";
    case FF_MIXER: return "mixer";
    default: return "unknown type";
  }
}

// Collects problems; the first kind of failure decides the exit code.
struct Verdict {
  // Each failure's text is kept and printed at the end, joined with "; ".
  std::vector<std::string> problems;
  int code = kExitOk;
  // Only the first failure sets the code, e.g. kExitRenderFailed followed by kExitPlugin still
  // exits with kExitRenderFailed.
  void fail(int exitCode, const std::string& what) {
    problems.push_back(what);
    if (code == kExitOk) code = exitCode;
  }
};

// Prints OK only when no problem was recorded, and returns the code of the first failure.
int finish(const Verdict& v) {
  if (v.problems.empty()) {
    line("result", "OK: a host can load this plugin and render with it");
  } else {
    std::string text;
    for (const std::string& p : v.problems) text += (text.empty() ? "" : "; ") + p;
    line("result", "FAILED: " + text);
  }
  return v.code;
}

// FF_PROCESS_OPENGL as a host sends it, with the host's framebuffer bound and
// left bound afterwards, so that what the plugin hands back can be compared.
FFResult processFrame(const host::PluginLibrary& lib, FFInstanceID id, const host::InputTexture* input,
                      const host::RenderTarget& target) {
  // For a source, the struct stays zeroed, with no input textures and a null list.
  FFGLTextureStruct tex{};
  FFGLTextureStruct* list[1] = {&tex};
  ProcessOpenGLStruct gl{};
  if (input) {
    tex = {FFUInt32(input->width), FFUInt32(input->height), FFUInt32(input->allocWidth),
           FFUInt32(input->allocHeight), input->handle};
    gl.numInputTextures = 1;
    gl.inputTextures = list;
  }
  // HostFBO is the framebuffer the plugin must leave bound. It is bound here with a full-target
  // viewport, which matches the state captured as `expected`.
  gl.HostFBO = target.framebuffer();
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
  glViewport(0, 0, target.width(), target.height());
  // The FFResult is read from the UIntValue field of the returned value.
  return lib.callPointer(FF_PROCESS_OPENGL, &gl, id).UIntValue;
}

constexpr int kFrames = 4;  // the first compiles and allocates; the rest are the steady cost

}  // namespace

// Runs the host's sequence in order and stops at a crash or at early problems. It reports every GL
// error, but only the first state change.
int checkPlugin(const std::string& path, int width, int height) {
  Verdict verdict;
  line("plugin", path.empty() ? "(none given)" : path);
  std::string error;
  // A context must be current before glGetString and before any plugin call that touches GL.
  auto context = host::GLContext::create(4, 1, &error);
  if (!context) {
    line("OpenGL", "no 4.1 context: " + error);
    verdict.fail(kExitPlugin, "no OpenGL 4.1 context on this machine");
    return finish(verdict);
  }
  line("OpenGL", std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))) + ", " +
                     reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

  host::PluginLibrary::clearLog();
  auto library = host::PluginLibrary::load(path, &error);
  if (!library) {
    verdict.fail(kExitPlugin, "not a plugin library: " + error);
    return finish(verdict);
  }

  // A crash (caught by the guard) ends the check there: the plugin is never
  // called again and the context may be mid-draw.
  auto crashed = [&]() {
    if (!library->crashed()) return false;
    line("crash", library->crashText());
    verdict.fail(kExitPlugin, "the plugin " + library->crashText());
    return true;
  };
  const PluginInfoStruct* info = library->info();
  // crashed() is checked after every plugin call. Once it is true, the function returns without
  // calling the plugin again, and without deinitialising it.
  if (crashed()) return finish(verdict);
  // FF_EFFECT stands only when info is null, and in that case the check stops at the problems test
  // below, before rendering.
  FFUInt32 type = FF_EFFECT;
  if (!info) {
    verdict.fail(kExitPlugin, "FF_GET_INFO fails, so a host cannot tell what the library is");
  } else {
    type = info->PluginType;
    // strnlen is bounded by the array size, so a field filled to the end without a nul ends at the
    // array's end.
    const std::string name(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
    const std::string id(info->PluginUniqueID, strnlen(info->PluginUniqueID, sizeof info->PluginUniqueID));
    std::string identity = "\"" + name + "\" (" + id + "), " + typeName(type);
    if (const PluginExtendedInfoStruct* ext = library->extendedInfo())
      identity += ", version " + std::to_string(ext->PluginMajorVersion) + "." + std::to_string(ext->PluginMinorVersion);
    line("identity", identity);
    line("API", "FFGL " + std::to_string(info->APIMajorVersion) + "." + std::to_string(info->APIMinorVersion));
    // These failures are recorded without returning, so initialise and the parameter count still
    // run and are reported first.
    if (info->APIMajorVersion < 2) verdict.fail(kExitPlugin, "API version below 2: FFGL 2 hosts will not load it");
    if (type == FF_MIXER) verdict.fail(kExitPlugin, "a mixer: this check renders effects and sources only");
  }
  if (!library->initialise()) {
    if (crashed()) return finish(verdict);
    verdict.fail(kExitPlugin, "FF_INITIALISE_V2 refused");
    return finish(verdict);
  }
  const FFUInt32 count = library->callUInt(FF_GET_NUM_PARAMETERS, 0).UIntValue;
  if (crashed()) return finish(verdict);
  line("parameters", count == FF_FAIL ? "FF_GET_NUM_PARAMETERS fails" : std::to_string(count));
  if (count == FF_FAIL) verdict.fail(kExitPlugin, "FF_GET_NUM_PARAMETERS fails");
  // Any problem so far ends the check before rendering. Initialise succeeded, so it is paired with
  // deinitialise here.
  if (!verdict.problems.empty()) {
    library->deinitialise();
    return finish(verdict);
  }

  // The host's objects, made before the plugin sees the context.
  auto target = host::RenderTarget::create(width, height, GL_RGBA8);
  host::InputTexture input = host::makeInputTexture(width, height, testPicture(width, height));
  // Discards errors left by the host's own setup, so that only the plugin's errors are reported.
  takeErrors();
  glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
  glViewport(0, 0, width, height);
  const GLState expected = readState();
  std::string changes, errors;
  // After each plugin call: its GL errors and what it left changed.
  auto afterCall = [&](const char* call) {
    // Errors are gathered after every call, while only the first state change is kept, together
    // with the call that made it.
    if (std::string e = takeErrors(); !e.empty()) errors += (errors.empty() ? "" : "; ") + e + " after " + call;
    if (changes.empty())
      if (std::string c = stateChanges(expected, readState()); !c.empty()) changes = c + " after " + call;
  };

  auto instance = host::PluginInstance::create(*library, width, height, &error);
  if (crashed()) return finish(verdict);
  // The check runs even when instantiation failed, since a failing plugin may still leave errors
  // or state behind.
  afterCall("FF_INSTANTIATE_GL");
  if (!instance) {
    verdict.fail(kExitPlugin, "FF_INSTANTIATE_GL fails at " + std::to_string(width) + "x" + std::to_string(height));
  } else {
    line("instance", std::to_string(width) + "x" + std::to_string(height));
    double first = 0.0, rest = 0.0;
    FFResult result = FF_SUCCESS;
    // The loop stops at the first frame that is not FF_SUCCESS.
    for (int k = 0; k < kFrames && result == FF_SUCCESS; ++k) {
      // Magenta (1,0,1,1) is the colour tested below as "untouched".
      target->clear(1.0f, 0.0f, 1.0f, 1.0f);
      // glFinish before starting the clock keeps the clear out of the timing; the glFinish after
      // the call includes the plugin's GPU work.
      glFinish();
      const auto t0 = std::chrono::steady_clock::now();
      // Frame k is at k/30 seconds: 0, 0.033, 0.067 and 0.1.
      instance->setTime(k / 30.0);
      result = processFrame(*library, instance->id(), type == FF_SOURCE ? nullptr : &input, *target);
      glFinish();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      (k == 0 ? first : rest) += ms;
      if (crashed()) return finish(verdict);
      afterCall("FF_PROCESS_OPENGL");
    }
    if (result != FF_SUCCESS) {
      verdict.fail(kExitRenderFailed, "FF_PROCESS_OPENGL refused the frame");
    } else {
      line("frame", fixed(rest / (kFrames - 1), 1) + " ms (the first " + fixed(first, 1) + " ms), on this GL");
      // The host's clear colour everywhere means the plugin drew nothing.
      const std::vector<std::uint8_t> px = target->readRGBA8();
      std::size_t untouched = 0;
      double alpha = 0.0;
      // A pixel counts as untouched only if it is exactly 255,0,255,255. Alpha is summed as a
      // fraction of 1 for the mean.
      for (std::size_t i = 0; i < px.size(); i += 4) {
        untouched += px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 255 && px[i + 3] == 255;
        alpha += px[i + 3] / 255.0;
      }
      const std::size_t pixels = px.size() / 4;
      // A single changed pixel is enough to count as drawn. With no pixels read, 0 == 0 reports
      // nothing drawn and avoids dividing by zero.
      if (untouched == pixels) {
        line("picture", "nothing drawn: the output is the host's clear colour");
        verdict.fail(kExitRenderFailed, "the frame draws nothing");
      } else {
        line("picture", "drawn, mean alpha " + fixed(alpha / double(pixels), 2));
      }
    }
    // Resetting the instance is followed by the check labelled FF_DEINSTANTIATE_GL.
    instance.reset();
    afterCall("FF_DEINSTANTIATE_GL");
  }
  // The host's objects are deleted only after the last state reading, so their deletion is never
  // compared.
  host::deleteInputTexture(input);
  target.reset();
  line("GL errors", errors.empty() ? "none" : errors);
  if (!errors.empty()) verdict.fail(kExitRenderFailed, "GL errors");
  line("GL state", changes.empty() ? "handed back as found" : "changed: " + changes);
  if (!changes.empty()) verdict.fail(kExitRenderFailed, "the host's GL state is not handed back");
  // Deinitialise runs last, after every GL object is gone, and its refusal is a load-side failure.
  if (!library->deinitialise()) verdict.fail(kExitPlugin, "FF_DEINITIALISE refused");
  for (const std::string& m : host::PluginLibrary::logMessages()) line("log", m);
  return finish(verdict);
}

}  // namespace render
