// Programs built after start-up (main variants, debris shapes) never make a
// frame wait: the driver builds them while the general program draws, and a
// program built once is used again at once. A watcher between the plugin and
// GLEW sees every build and every question asked about a program, and can
// play a driver whose compile thread has not finished yet.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "EffectDriver.h"
#include "FXBaseTestAccess.h"
#include "GLErrorFailures.h"
#include "GLTestSupport.h"
#include "PluginLibraryFixture.h"
#include "effects/glass/IMAG_Brindlecast.h"
#include "kit/GLCaps.h"
#include "kit/ffglex/SharedProgramTable.h"

namespace {

using A = FXBaseTestAccess;

// Routes GLEW's build and query entry points through checks. Install it after
// the plugin's first frame on the context (glewInit rewrites the pointers).
class BuildWatch {
 public:
  BuildWatch() {
    self = this;
    swap(__glewLinkProgram, realLink, &link);
    swap(__glewGetProgramiv, realProgramiv, &programiv);
    swap(__glewGetProgramInfoLog, realProgramLog, &programLog);
    swap(__glewGetUniformLocation, realLocation, &location);
    swap(__glewUseProgram, realUse, &use);
    swap(__glewObjectLabel, realLabel, &label);
  }
  ~BuildWatch() {
    __glewLinkProgram = realLink;
    __glewGetProgramiv = realProgramiv;
    __glewGetProgramInfoLog = realProgramLog;
    __glewGetUniformLocation = realLocation;
    __glewUseProgram = realUse;
    __glewObjectLabel = realLabel;
    self = nullptr;
  }
  bool installed() const { return __glewLinkProgram == &link && __glewUseProgram == &use; }

  // Links started so far.
  int links = 0;
  // Questions about a program before the driver said its build finished.
  int earlyQueries = 0;
  // While set, the driver's compile thread "has not finished" any build.
  bool holdCompletion = false;
  // Programs drawn with since the last clear.
  std::set<GLuint> used;
  // Those of them built under `name` (the plugin labels a program once built).
  std::set<GLuint> usedAs(const std::string& name) const {
    std::set<GLuint> out;
    for (GLuint p : used)
      if (auto it = labels.find(p); it != labels.end() && it->second == name) out.insert(p);
    return out;
  }

 private:
  template <typename Fn>
  static void swap(Fn& slot, Fn& real, Fn hook) {
    real = slot;
    slot = hook;
  }
  static void check(GLuint p) {
    if (self->pending.count(p)) ++self->earlyQueries;
  }
  static void GLAPIENTRY link(GLuint p) {
    ++self->links;
    self->pending.insert(p);
    self->realLink(p);
  }
  static void GLAPIENTRY programiv(GLuint p, GLenum pname, GLint* v) {
    if (pname == GL_COMPLETION_STATUS_KHR && self->holdCompletion && self->pending.count(p)) {
      *v = GL_FALSE;
      return;
    }
    self->realProgramiv(p, pname, v);
    if (pname == GL_COMPLETION_STATUS_KHR) {
      if (*v == GL_TRUE) self->pending.erase(p);
      return;
    }
    check(p);
  }
  static void GLAPIENTRY programLog(GLuint p, GLsizei n, GLsizei* len, GLchar* log) {
    check(p);
    self->realProgramLog(p, n, len, log);
  }
  static GLint GLAPIENTRY location(GLuint p, const GLchar* name) {
    check(p);
    return self->realLocation(p, name);
  }
  static void GLAPIENTRY use(GLuint p) {
    check(p);
    if (p) self->used.insert(p);
    self->realUse(p);
  }

  static void GLAPIENTRY label(GLenum kind, GLuint name, GLsizei length, const GLchar* text) {
    if (kind == GL_PROGRAM) self->labels[name] = length < 0 ? std::string(text) : std::string(text, std::size_t(length));
    self->realLabel(kind, name, length, text);
  }

  static inline BuildWatch* self = nullptr;
  std::set<GLuint> pending;
  std::map<GLuint, std::string> labels;
  PFNGLOBJECTLABELPROC realLabel = nullptr;
  PFNGLLINKPROGRAMPROC realLink = nullptr;
  PFNGLGETPROGRAMIVPROC realProgramiv = nullptr;
  PFNGLGETPROGRAMINFOLOGPROC realProgramLog = nullptr;
  PFNGLGETUNIFORMLOCATIONPROC realLocation = nullptr;
  PFNGLUSEPROGRAMPROC realUse = nullptr;
};

const char* const kStyles[] = {"Fluted V", "Fluted H", "Blocks", "Pixel", "Diamond", "Lens Dots", "Wave", "Hex"};

class BackgroundBuild : public orvtest::GLTest {};

// Through the plugin library, as a host drives a show: debris on, every style
// once, long enough for its variant; then every style again, and back to a
// material met before: nothing compiles, each comes back in its first frame,
// and no frame ever asks the driver about a program it is still building.
TEST_F(BackgroundBuild, ShowSettingsMetBeforeComeBackAtOnce) {
  constexpr int kW = 96, kH = 32, kHeld = 30;
  std::string error;
  auto lib = orvtest::openPluginLibrary(orvtest::PluginStart::Initialised, &error);
  ASSERT_TRUE(lib) << error;
  auto inst = host::PluginInstance::create(*lib, kW, kH, &error);
  ASSERT_TRUE(inst) << error;
  auto input = host::makeInputTexture(kW, kH, std::vector<float>(std::size_t(kW) * kH * 4, 0.6f));
  auto target = host::RenderTarget::create(kW, kH);
  double t = 0.0;
  auto frames = [&](int n) {
    for (int f = 0; f < n; ++f, t += 1.0 / 60.0) {
      inst->setTime(t);
      ASSERT_EQ(inst->process(&input, *target), FF_SUCCESS);
    }
  };
  inst->setParam("Debris", 1.0f);
  frames(1);
  BuildWatch watch;
  // Debris switched on in the show: its programs too are built off the frame path.
  ASSERT_TRUE(inst->setOption("Material", "Solid"));

  // Round one: each style builds its own variant, drawn with by its last frame.
  std::vector<std::set<GLuint>> variants;
  for (const char* style : kStyles) {
    ASSERT_TRUE(inst->setOption("Style", style));
    frames(kHeld - 1);
    watch.used.clear();
    frames(1);
    variants.push_back(watch.usedAs("main variant"));
    EXPECT_EQ(variants.back().size(), 1u) << style;
  }
  for (std::size_t i = 1; i < variants.size(); ++i) EXPECT_NE(variants[i], variants[i - 1]) << kStyles[i];
  const std::set<GLuint> solidShape = watch.usedAs("DebrisRenderShape");
  EXPECT_EQ(solidShape.size(), 1u);

  // Round two: the cache kept all eight, and each is drawn with in its first frame.
  const int linksBefore = watch.links;
  for (std::size_t i = 0; i < std::size(kStyles); ++i) {
    ASSERT_TRUE(inst->setOption("Style", kStyles[i]));
    watch.used.clear();
    frames(1);
    EXPECT_EQ(watch.usedAs("main variant"), variants[i]) << kStyles[i];
  }
  EXPECT_EQ(watch.links, linksBefore);

  // Debris shapes: Sparks gets its own program; Solid's comes back at once.
  ASSERT_TRUE(inst->setOption("Material", "Sparks"));
  frames(kHeld - 1);
  watch.used.clear();
  frames(1);
  const std::set<GLuint> sparksShape = watch.usedAs("DebrisRenderShape");
  EXPECT_EQ(sparksShape.size(), 1u);
  EXPECT_NE(sparksShape, solidShape);
  ASSERT_TRUE(inst->setOption("Material", "Solid"));
  const int linksAfterSparks = watch.links;
  watch.used.clear();
  frames(1);
  EXPECT_EQ(watch.usedAs("DebrisRenderShape"), solidShape);
  EXPECT_EQ(watch.links, linksAfterSparks);

  EXPECT_GT(linksAfterSparks, linksBefore) << "Sparks' shape program";
  EXPECT_EQ(watch.earlyQueries, 0);
  EXPECT_TRUE(watch.installed());
  inst.reset();
  host::deleteInputTexture(input);
}

// Instances come and go beside one that stays: a later instance with settings
// an earlier one met draws with that one's variant from its first frame, built
// by nobody; when the last instance ends, its context keeps no program.
TEST_F(BackgroundBuild, ALaterInstanceReusesWhatAnEarlierOneBuilt) {
  constexpr int kW = 48, kH = 16, kHeld = 30;
  std::string error;
  auto lib = orvtest::openPluginLibrary(orvtest::PluginStart::Initialised, &error);
  ASSERT_TRUE(lib) << error;
  auto input = host::makeInputTexture(kW, kH, std::vector<float>(std::size_t(kW) * kH * 4, 0.6f));
  auto target = host::RenderTarget::create(kW, kH);
  auto frames = [&](host::PluginInstance& inst, int n) {
    for (int f = 0; f < n; ++f) {
      inst.setTime(f / 60.0);
      ASSERT_EQ(inst.process(&input, *target), FF_SUCCESS);
    }
  };
  auto resident = host::PluginInstance::create(*lib, kW, kH, &error);
  ASSERT_TRUE(resident) << error;
  frames(*resident, 1);
  BuildWatch watch;
  frames(*resident, 1);

  std::set<GLuint> built;
  {
    auto first = host::PluginInstance::create(*lib, kW, kH, &error);
    ASSERT_TRUE(first) << error;
    ASSERT_TRUE(first->setOption("Style", "Hex"));
    frames(*first, kHeld - 1);
    const std::set<GLuint> before = watch.used;
    watch.used.clear();
    frames(*first, 1);
    built = watch.usedAs("main variant");
    ASSERT_EQ(built.size(), 1u);
    watch.used.insert(before.begin(), before.end());
  }
  const int links = watch.links;
  {
    auto later = host::PluginInstance::create(*lib, kW, kH, &error);
    ASSERT_TRUE(later) << error;
    ASSERT_TRUE(later->setOption("Style", "Hex"));
    const std::set<GLuint> before = watch.used;
    watch.used.clear();
    frames(*later, 1);
    EXPECT_EQ(watch.usedAs("main variant"), built);
    watch.used.insert(before.begin(), before.end());
  }
  EXPECT_EQ(watch.links, links);
  EXPECT_EQ(watch.earlyQueries, 0);

  resident.reset();
  for (GLuint p : watch.used) EXPECT_FALSE(glIsProgram(p)) << p << (built.count(p) ? " (the variant)" : "");
  EXPECT_TRUE(watch.installed());
  host::deleteInputTexture(input);
}

// A picture that changes every frame, so every field has work.
std::vector<float> movingPicture(int w, int h, int frame) {
  std::vector<float> p(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* c = &p[(std::size_t(y) * w + std::size_t(x)) * 4];
      const float u = float(x - 2 * frame) / float(w), v = float(y) / float(h);
      const float a = std::fabs(u - 0.5f) < 0.2f ? 1.0f : 0.0f;
      c[0] = a * (0.5f + 0.5f * std::sin(u * 20.0f)), c[1] = a * v, c[2] = a * 0.3f, c[3] = a;
    }
  return p;
}

struct PendingCase {
  const char* name;
  bool compileThread;  // the driver reports parallel_shader_compile
};
void PrintTo(const PendingCase& c, std::ostream* os) { *os << c.name; }

class BackgroundBuildPending : public orvtest::GLTest, public ::testing::WithParamInterface<PendingCase> {};

// While the driver is still building a variant, or when it has no compile
// thread at all, the frame is the general program's, bit for bit, and nothing
// asks the unfinished program anything.
TEST_P(BackgroundBuildPending, GeneralProgramDrawsUntilTheBuildIsDone) {
  constexpr int kW = 128, kH = 16;
  constexpr int kPending = orv::MainVariants::kHoldFrames + 6;
  IMAG_Brindlecast special, general;
  orvtest::EffectDriver ds(special, kW, kH), dg(general, kW, kH);
  ASSERT_TRUE(ds.ok() && dg.ok());
  A::mainVariants(general).setEnabled(false);
  for (orvtest::EffectDriver* d : {&ds, &dg}) d->setParam("Style", 4);
  int f = 0;
  auto both = [&]() {
    const std::vector<float> picture = movingPicture(kW, kH, f);
    ds.setInput(kW, kH, picture);
    dg.setInput(kW, kH, picture);
    EXPECT_TRUE(ds.frame(f / 60.0));
    EXPECT_TRUE(dg.frame(f / 60.0));
    ++f;
    const std::vector<float> a = ds.output(), b = dg.output();
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
  };
  both();
  BuildWatch watch;
  struct Restore {
    ~Restore() { ffgl::HideGLCapsForTesting({}); }
  } restore;
  if (!GetParam().compileThread) {
    ffgl::GLCaps hidden;
    hidden.parallelCompile = true;
    ffgl::HideGLCapsForTesting(hidden);
  }
  ASSERT_TRUE(ffglex::FFGLShader::CompilesInParallel() == GetParam().compileThread)
      << "this driver has no parallel_shader_compile";
  watch.holdCompletion = true;
  for (int i = 0; i < kPending; ++i) EXPECT_EQ(both(), 0.0f) << "frame " << f;
  EXPECT_EQ(A::mainVariants(special).builtCount(), GetParam().compileThread ? 1u : 0u);
  EXPECT_EQ(A::mainVariants(special).readyCount(), 0u);

  // Once the driver is done, the variant draws the same picture within a step.
  watch.holdCompletion = false;
  for (int i = 0; i < 2; ++i) EXPECT_LE(both(), 1.0f / 255.0f);
  EXPECT_EQ(A::mainVariants(special).readyCount(), GetParam().compileThread ? 1u : 0u);
  EXPECT_EQ(watch.earlyQueries, 0);
  EXPECT_TRUE(watch.installed());
}

INSTANTIATE_TEST_SUITE_P(Drivers, BackgroundBuildPending,
                         ::testing::Values(PendingCase{"CompileThread", true}, PendingCase{"NoCompileThread", false}),
                         [](const ::testing::TestParamInfo<PendingCase>& info) { return std::string(info.param.name); });

// A build that fails in the background reports the compiler's message once
// the driver is done, and leaves nothing behind.
TEST_F(BackgroundBuild, AFailedBuildReportsItsMessageWhenDone) {
  const char* const vertex = "#version 410 core\nlayout(location = 0) in vec4 vPosition;\n"
                             "void main() { gl_Position = vPosition; }\n";
  const char* const broken = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(undeclared); }\n";
  const std::size_t entries = ffglex::SharedProgramEntryCount();
  const orvtest::AllowGLErrors compileErrors;  // the driver reports the broken stage too
  BuildWatch watch;
  ffglex::FFGLShader s;
  s.StartCompile(vertex, broken, "broken");
  EXPECT_FALSE(s.IsReady());
  ffglex::FFGLShader::Build b = s.Poll();
  for (int i = 0; i < 1000 && b == ffglex::FFGLShader::Build::Pending; ++i) b = s.Poll();
  EXPECT_EQ(b, ffglex::FFGLShader::Build::Failed);
  EXPECT_NE(s.GetLastError().find("broken fragment shader failed to compile"), std::string::npos) << s.GetLastError();
  EXPECT_NE(s.GetLastError().find("undeclared"), std::string::npos);
  EXPECT_FALSE(s.IsReady());
  EXPECT_EQ(watch.earlyQueries, 0);
  s.FreeGLResources();
  EXPECT_EQ(ffglex::SharedProgramEntryCount(), entries);
}

}  // namespace
