// Uniform slots: a table of names resolved once per linked program, then
// written by index. Checked against GL's own locations and read-back values,
// and over steady frames of the real pipeline, which must not look any
// uniform up by name outside the field section.
#include <cstdio>

#include "EffectDriver.h"
#include "FXBaseTestAccess.h"
#include "GLTestSupport.h"
#include "SidePassEffect.h"
#include "effects/glass/GlassDrift.h"
#include "effects/glass/IMAG_Brindlecast.h"
#include "kit/ffglex/FFGLShader.h"

namespace {

using A = FXBaseTestAccess;
using ffglex::FFGLShader;
using orvtest::EffectDriver;

const char* const kVertex =
    "#version 410 core\n"
    "layout(location = 0) in vec4 vPosition;\n"
    "void main() { gl_Position = vPosition; }\n";
const char* const kFragment =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "uniform float a;\n"
    "uniform vec2 b;\n"
    "uniform int c;\n"
    "void main() { fragColor = vec4(a, b, float(c)); }\n";

constexpr ffglex::UniformNames kTable{"a", "b", "c", "absent"};

class UniformSlots : public orvtest::GLTest {};

TEST_F(UniformSlots, ResolveOncePerLinkAndWriteByIndex) {
  FFGLShader s;
  ASSERT_TRUE(s.Compile(kVertex, kFragment, "slots")) << s.GetLastError();
  const GLuint id = s.GetGLID();
  static_assert(kTable["a"] == 0 && kTable["c"] == 2 && kTable.size() == 4);

  unsigned long gl = FFGLShader::UniformLookupCount();
  const ffglex::UniformSlots u = s.Slots(kTable);
  EXPECT_EQ(FFGLShader::UniformLookupCount() - gl, 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(u.Location(i), glGetUniformLocation(id, kTable.names[i])) << i;
  EXPECT_EQ(u.Location(kTable["absent"]), -1);
  EXPECT_EQ(u.Location(4), -1);  // outside the table
  EXPECT_EQ(u.Location(-1), -1);

  glUseProgram(id);
  u.Set(kTable["a"], 0.25f);
  u.Set(kTable["b"], 1.5f, -2.0f);
  u.SetInt(kTable["c"], 7);
  u.Set(kTable["absent"], 3.0f);  // -1: ignored
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  float fa = 0, fb[2] = {0, 0};
  GLint ic = 0;
  glGetUniformfv(id, glGetUniformLocation(id, "a"), &fa);
  glGetUniformfv(id, glGetUniformLocation(id, "b"), fb);
  glGetUniformiv(id, glGetUniformLocation(id, "c"), &ic);
  glUseProgram(0);
  EXPECT_EQ(fa, 0.25f);
  EXPECT_EQ(fb[0], 1.5f);
  EXPECT_EQ(fb[1], -2.0f);
  EXPECT_EQ(ic, 7);

  // Seen before: neither GL nor the name cache is asked again.
  gl = FFGLShader::UniformLookupCount();
  const unsigned long names = FFGLShader::NameLookupCount();
  EXPECT_EQ(s.Slots(kTable).Location(1), u.Location(1));
  EXPECT_EQ(FFGLShader::UniformLookupCount(), gl);
  EXPECT_EQ(FFGLShader::NameLookupCount(), names);

  // A list made at run time resolves the same way.
  const ffglex::UniformNameList list({"c", "a"});
  const ffglex::UniformSlots v = s.Slots(list);
  EXPECT_EQ(v.Location(0), u.Location(kTable["c"]));
  EXPECT_EQ(v.Location(1), u.Location(kTable["a"]));

  // A second user of the shared program finds the same locations.
  FFGLShader t;
  ASSERT_TRUE(t.Compile(kVertex, kFragment, "slots"));
  EXPECT_EQ(t.GetGLID(), id);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.Slots(kTable).Location(i), u.Location(i)) << i;

  // Moving keeps the locations; the moved-from shader has none.
  gl = FFGLShader::UniformLookupCount();
  FFGLShader moved = std::move(s);
  EXPECT_EQ(moved.Slots(kTable).Location(1), u.Location(1));
  EXPECT_EQ(FFGLShader::UniformLookupCount(), gl);
  EXPECT_FALSE(s.IsReady());
  EXPECT_EQ(s.Slots(kTable).Location(0), -1);

  // Release drops them; a rebuild looks them up again.
  moved.FreeGLResources();
  EXPECT_EQ(moved.Slots(kTable).Location(0), -1);
  ASSERT_TRUE(moved.Compile(kVertex, kFragment, "slots"));
  gl = FFGLShader::UniformLookupCount();
  EXPECT_EQ(moved.Slots(kTable).Location(2), glGetUniformLocation(moved.GetGLID(), "c"));
  EXPECT_EQ(FFGLShader::UniformLookupCount() - gl, 4u);
  moved.FreeGLResources();
  t.FreeGLResources();
}

TEST_F(UniformSlots, NameBasedSetIsCounted) {
  FFGLShader s;
  ASSERT_TRUE(s.Compile(kVertex, kFragment, "slots"));
  const unsigned long names = FFGLShader::NameLookupCount(), gl = FFGLShader::UniformLookupCount();
  glUseProgram(s.GetGLID());
  s.Set("a", 1.0f);
  s.Set("a", 2.0f);
  s.SetInt("c", 1);
  glUseProgram(0);
  EXPECT_EQ(FFGLShader::NameLookupCount() - names, 3u);
  EXPECT_EQ(s.NameLookups(), 3u);
  EXPECT_EQ(FFGLShader::UniformLookupCount() - gl, 2u);  // a and c, once each
  s.FreeGLResources();
}

struct SteadyCase {
  const char* name;
  bool glass;
  bool debris;
  bool drift;
  std::vector<std::pair<const char*, float>> values;
};
void PrintTo(const SteadyCase& c, std::ostream* os) { *os << c.name; }

// Counts every glGetUniformLocation made through GLEW, the framework's or an
// effect's own, while installed (after the effect's first frame: glewInit
// rewrites the pointers).
class LocationCount {
 public:
  LocationCount() : real(__glewGetUniformLocation) {
    calls = 0;
    realStatic = real;
    __glewGetUniformLocation = &counted;
  }
  ~LocationCount() { __glewGetUniformLocation = real; }
  LocationCount(const LocationCount&) = delete;
  LocationCount& operator=(const LocationCount&) = delete;
  static inline int calls = 0;

 private:
  static GLint GLAPIENTRY counted(GLuint p, const GLchar* name) {
    ++calls;
    return realStatic(p, name);
  }
  static inline PFNGLGETUNIFORMLOCATIONPROC realStatic = nullptr;
  PFNGLGETUNIFORMLOCATIONPROC real;
};

class SteadyFrames : public orvtest::GLTest, public ::testing::WithParamInterface<SteadyCase> {};

TEST_P(SteadyFrames, LookNothingUpByName) {
  constexpr int kW = 128, kH = 16;
  IMAG_Brindlecast glass;
  // Its pre pass samples nothing.
  orvtest::SidePassEffect side("vec4 fxPre(vec2 uv) { return vec4(uv, 0.25, 1.0); }\n");
  FXBase& e = GetParam().glass ? static_cast<FXBase&>(glass) : static_cast<FXBase&>(side);
  EffectDriver d(e, kW, kH, GL_RGBA8);
  ASSERT_TRUE(d.ok());
  for (const auto& [name, value] : GetParam().values) d.setParam(name, value);

  // Warm-up: first-need programs and targets, a held specialised main program.
  const int warm = orv::MainVariants::kHoldFrames + 3, measured = 3;
  int f = 0;
  for (; f < warm; ++f) ASSERT_TRUE(d.frame(f / 60.0));

  const unsigned long names = FFGLShader::NameLookupCount(), gl = FFGLShader::UniformLookupCount();
  {
    LocationCount raw;
    for (; f < warm + measured; ++f) ASSERT_TRUE(d.frame(f / 60.0));
    EXPECT_EQ(LocationCount::calls, 0);  // not even an effect hook's own
  }
  EXPECT_EQ(FFGLShader::UniformLookupCount(), gl);  // no glGetUniformLocation
  EXPECT_EQ(FFGLShader::NameLookupCount(), names);  // and no hashed name either

  // The sections meant to be covered did run.
  if (GetParam().glass) {
    EXPECT_GE(A::mainVariants(e).builtCount(), 1u);
    if (GetParam().drift) {
      // The specialised program drawing now got this frame's drift through its own slots.
      orv::MainVariants& v = A::mainVariants(e);
      const ffglex::FFGLShader* variant = v.select(v.keyFor(false));
      ASSERT_NE(variant, nullptr);
      const GLint offsetAt = glGetUniformLocation(variant->GetGLID(), "glassDrift");
      const GLint cellsAt = glGetUniformLocation(variant->GetGLID(), "glassPeriod");
      ASSERT_GE(offsetAt, 0);
      ASSERT_GE(cellsAt, 0);
      GLfloat offset = -1.0f, cells = -1.0f;
      glGetUniformfv(variant->GetGLID(), offsetAt, &offset);
      glGetUniformfv(variant->GetGLID(), cellsAt, &cells);
      const orv::GlassDrift g = orv::glassDrift(glass.GetClock().seconds, 2.0f, 0.05f, 1.0f);
      EXPECT_EQ(offset, g.offset);
      EXPECT_EQ(cells, float(g.cells));
      EXPECT_GT(offset, 0.0f);
    } else if (GetParam().debris) {
      EXPECT_GE(A::debrisFrameCount(e), std::uint32_t(measured));
      EXPECT_TRUE(A::revealProgram(e).IsReady());
    } else {
      EXPECT_GT(A::scaledSize(e)[0], 0);
    }
  } else {
    EXPECT_GT(A::echoSize(e)[0], 0);
    EXPECT_GT(A::preSize(e)[0], 0);
    EXPECT_GT(A::stateSize(e)[0], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sections, SteadyFrames,
    ::testing::Values(
        SteadyCase{"GlassDebrisRevealStudio3DHalfScale",
                   true,
                   true,
                   false,
                   {{"Material", 3}, {"Debris", 1}, {"Motion_Mode", 1}, {"Studio_3D", 1}, {"Render_Scale", 3}}},
        SteadyCase{"GlassHalfScaleBlit", true, false, false, {{"Material", 0}, {"Render_Scale", 3}}},
        SteadyCase{"GlassDriftVariant", true, false, true, {{"Material", 0}, {"Style", 2}, {"Drift", 1}}},
        SteadyCase{"EchoesPreState", false, false, false, {}}),
    [](const ::testing::TestParamInfo<SteadyCase>& info) { return std::string(info.param.name); });

}  // namespace
