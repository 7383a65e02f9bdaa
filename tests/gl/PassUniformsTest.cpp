// The uniform tables the passes write against the programs they write to,
// after real frames: every name a framework program's table lists is a live
// uniform of that program (a misspelt or dropped name would silently write
// nothing), and every sampler a program reads is in its table (one left out
// would read whatever sits on unit 0).
#include <set>
#include <string>

#include "EffectDriver.h"
#include "FXBaseTestAccess.h"
#include "GLTestSupport.h"
#include "SidePassEffect.h"
#include "debris/DebrisUniforms.h"
#include "effects/glass/IMAG_Brindlecast.h"
#include "framework/MainVariants.h"
#include "framework/PassUniforms.h"

namespace {

using A = FXBaseTestAccess;
using ffglex::FFGLShader;
namespace u = orv::uniforms;

template <std::size_t N>
std::set<std::string> names(const ffglex::UniformNames<N>& table) {
  std::set<std::string> out;
  for (const char* n : table.names) out.insert(n);
  return out;
}

// Active uniforms of a linked program: all of them, and the samplers among them.
struct Active {
  std::set<std::string> all, samplers;
};
Active activeUniforms(GLuint program) {
  Active a;
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[128];
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, GLuint(i), sizeof name, &length, &size, &type, name);
    std::string n(name, std::size_t(length));
    if (n.size() > 3 && n.compare(n.size() - 3, 3, "[0]") == 0) n.resize(n.size() - 3);
    a.all.insert(n);
    if (type == GL_SAMPLER_2D) a.samplers.insert(n);
  }
  return a;
}

struct Pair {
  const char* pass;
  const FFGLShader* program;
  std::set<std::string> table;
  bool everyNameLive;  // false for the effect's own programs, whose text decides what they use
};

void check(const Pair& p) {
  SCOPED_TRACE(p.pass);
  ASSERT_TRUE(p.program->IsReady());
  const Active a = activeUniforms(p.program->GetGLID());
  EXPECT_FALSE(a.samplers.empty());
  for (const std::string& s : a.samplers) EXPECT_TRUE(p.table.count(s)) << "sampler missing from the table: " << s;
  if (!p.everyNameLive) return;
  for (const std::string& n : p.table) EXPECT_TRUE(a.all.count(n)) << "not a live uniform: " << n;
}

class PassUniforms : public orvtest::GLTest {};

TEST_F(PassUniforms, GlassSectionsMatchTheirTables) {
  IMAG_Brindlecast e;
  orvtest::EffectDriver d(e, 128, 72, GL_RGBA8);
  ASSERT_TRUE(d.ok());
  d.setParam("Material", 3);
  d.setParam("Debris", 1);
  d.setParam("Motion_Mode", 1);
  for (int f = 0; f < 4; ++f) ASSERT_TRUE(d.frame(f / 60.0));
  d.setParam("Debris", 0);
  d.setParam("Render_Scale", 3);  // half size: the blit runs
  for (int f = 4; f < 8; ++f) ASSERT_TRUE(d.frame(f / 60.0));

  const auto& fields = A::fieldSection(e);
  const auto& stab = A::stabiliseSection(e);
  const auto& debris = A::debrisSection(e);
  const Pair pairs[] = {
      {"mask", &fields.mask, names(u::kMask), true},
      {"blur", &fields.blur, names(u::kBlur), true},
      {"mask history", &fields.maskHistory, names(u::kHistory), true},
      {"motion", &fields.motion, names(u::kMotion), true},
      {"physics signal", &fields.physicsSignal, names(u::kSignal), true},
      {"physics", &fields.physics, names(u::kPhysics), true},
      {"stabilise", &stab.program, names(u::kStabilise), true},
      {"reveal", &stab.reveal, names(u::kReveal), true},
      {"blit", &A::blitSection(e).program, names(u::kBlit), true},
      {"debris sim", &debris.sim, names(u::kSim), true},
      {"debris atlas", &debris.atlas, names(u::kAtlas), true},
      {"debris bins", &debris.bins, names(u::kBin), true},
      {"debris render", &debris.render, names(u::kRender), true},
      {"main", &A::shader(e), names(u::kMain), false},
  };
  for (const Pair& p : pairs) check(p);
  d.deinit();
}

TEST_F(PassUniforms, SidePassesMatchTheirTables) {
  orvtest::SidePassEffect e;
  orvtest::EffectDriver d(e, 64, 32, GL_RGBA8);
  ASSERT_TRUE(d.ok());
  for (int f = 0; f < 3; ++f) ASSERT_TRUE(d.frame(f / 60.0));
  const Pair pairs[] = {
      {"echo copy", &A::echoSection(e).copy, names(u::kCopy), true},
      {"pre", &A::preSection(e).program, names(u::kPre), false},
      {"state", &A::stateSection(e).program, names(u::kState), false},
      {"main", &A::shader(e), names(u::kMain), false},
  };
  for (const Pair& p : pairs) check(p);
  d.deinit();
}

}  // namespace
