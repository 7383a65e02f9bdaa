// Builds small programs around the common shader library the way the kit
// completes an effect: kit header, effect inputs, one float uniform per
// parameter, then the text. Used by the library, Studio 3D, safe-math and
// wrapper-main GL tests.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cmath>

#include "framework/ShaderAssembly.h"
#include "framework/ShaderPieces.h"
#include "kit/ffglqs/Effect.h"
#include "kit/ffglqs/ParamRange.h"
#include "support/GLTestSupport.h"

namespace orvtest {

// The real kit completion needs an effect instance; this one only holds parameters.
class KitProbe : public ffglqs::Effect {
 public:
  explicit KitProbe(const std::vector<std::string>& parameters) {
    for (const std::string& name : parameters) AddParam(ffglqs::ParamRange::Create(name, 0.0f, {0.0f, 2.0f}));
  }
  FFResult drawFrame(ProcessOpenGLStruct*) override { return FF_SUCCESS; }
};

// The four parameters the library reads are present in every effect.
inline KitProbe libraryKit() { return KitProbe({"Inertia", "Scope", "Mask_Source", "Luma_Key"}); }

// Fragment program: the guarded block, then the library and `body` after substitution.
inline std::string libraryProgram(const std::string& body) {
  return libraryKit().CompleteFragmentText(orv::pieces::safeMath() +
                                           orv::SubstituteSafeMath(orv::pieces::commonLibrary() + body));
}

// The kit's effect vertex stage: i_uv = uv * maxUV.
inline std::string effectVertex() { return libraryKit().GetVertexShaderCode(); }

// One GLSL vec4 expression with its expected value. Many such cases share one
// program (chosen by the uniform `caseId`), so the library compiles once.
struct ExprCase {
  const char* label;
  const char* expr;
  float expected[4];
  float tolerance;
};

// `declarations` come after the library (helpers and uniforms the expressions use).
inline std::string expressionBody(const std::vector<ExprCase>& cases, const std::string& declarations = {}) {
  std::string body = declarations + "\nuniform int caseId;\nvoid main()\n{\n  vec4 r = vec4(-1.0);\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    body += "  if (caseId == " + std::to_string(i) + ") r = " + cases[i].expr + ";\n";
  }
  return body + "  fragColor = r;\n}\n";
}

// Runs every case at 1 x 1 and compares the four components.
inline void expectExpressions(PassRunner& pass, const std::vector<ExprCase>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ExprCase& c = cases[i];
    pass.setInt("caseId", int(i));
    const std::vector<float> out = pass.run(1, 1);
    for (int k = 0; k < 4; ++k) {
      EXPECT_TRUE(std::isfinite(out[k])) << c.label << " component " << k;
      EXPECT_NEAR(out[k], c.expected[k], c.tolerance) << c.label << " component " << k;
    }
  }
}

}  // namespace orvtest
