// The guarded built-ins on real GL: every call is written with the built-in's
// name and goes through the substitution, as effect code does.
#include <string>
#include <vector>

#include "GLErrorFailures.h"
#include "LibraryProbe.h"

namespace {

using orvtest::GLTest;
using orvtest::PassRunner;

using orvtest::ExprCase;

// h = 0.5, z = 0 and one = 1 arrive as uniforms so the compiler cannot fold
// the degenerate inputs away.
// Tolerances: 0 where the guard returns a constant; 1e-6 for smoothstep and
// sqrt (a few float roundings); 1e-4 for pow, log and atan, which llvmpipe
// evaluates through exp2/log2 approximations good to about 1e-6 relative.
// A base of 1e-30: pow(1e-30, 2) underflows to 0, the cube root is about 1e-10.
const std::vector<ExprCase> kCases = {
    {"equalEdgesAreAStep", "vec4(smoothstep(h, h, h - 0.1), smoothstep(h, h, h), smoothstep(h, h, h + 0.1), 0.0)",
     {0, 1, 1, 0}, 1e-6f},
    {"reversedEdgesFall", "vec4(smoothstep(0.2, -0.5, -0.6 * one), smoothstep(0.2, -0.5, -0.15 * one),"
                          " smoothstep(0.2, -0.5, 0.3 * one), 0.0)",
     {1, 0.5f, 0, 0}, 1e-6f},
    {"floatEdgesOnVectors", "vec4(smoothstep(0.0, one, vec3(0.25, 1.5, -1.0)), smoothstep(h, h, vec2(h)).y)",
     {0.15625f, 1, 0, 1}, 1e-6f},
    {"vectorEdges", "vec4(smoothstep(vec2(z, one), vec2(one, z), vec2(0.25)), smoothstep(vec2(h), vec2(h), vec2(0.4, 0.6)))",
     {0.15625f, 0.84375f, 0, 1}, 1e-6f},
    {"vec4Edges", "smoothstep(vec4(z), vec4(one, h, h, -one), vec4(0.5, 0.25, h, -0.5))",
     {0.5f, 0.5f, 1, 0.5f}, 1e-6f},
    {"normalizeZeroVec2", "vec4(normalize(vec2(z)), 7.0, 7.0)", {0, 0, 7, 7}, 0},
    {"normalizeZeroVec3", "vec4(normalize(vec3(z)), 7.0)", {0, 0, 1, 7}, 0},
    {"normalizeZeroVec4", "normalize(vec4(z))", {0, 0, 0, 0}, 0},
    {"normalizeTinyIsZero", "vec4(normalize(vec3(1e-21 * one, z, z)), 0.0)", {0, 0, 1, 0}, 0},
    {"normalizeOrdinary", "vec4(normalize(vec3(3.0, 0.0, 4.0) * one), normalize(vec2(z, 2.0 * one)).y)",
     {0.6f, 0, 0.8f, 1}, 1e-6f},
    {"atanOfOrigin", "vec4(atan(z, z), atan(1e-21 * one, -1e-21 * one), atan(one, -one), atan(one))",
     {0, 0, 2.35619449f, 0.78539816f}, 1e-4f},
    {"sqrtOfNegative", "vec4(sqrt(-4.0 * one), sqrt(4.0 * one), sqrt(vec2(-one, 9.0 * one)))", {0, 2, 0, 3}, 1e-6f},
    {"sqrtVectors", "vec4(sqrt(vec3(-one, 0.25, 16.0)).xz, sqrt(vec4(-one)).x, sqrt(vec4(one)).w)", {0, 4, 0, 1},
     1e-6f},
    {"powNegativeBase", "vec4(pow(-2.0 * one, 2.0), pow(-8.0 * one, 1.0 / 3.0), pow(-2.0 * one, z), pow(2.0 * one, 3.0))",
     {0, 1e-10f, 1, 8}, 1e-4f},
    {"powVectors", "pow(vec4(-2.0, 2.0, 0.0, 4.0) * one, vec4(0.0, 3.0, 2.0, 0.5))", {1, 8, 0, 2}, 1e-4f},
    {"powVec2Vec3", "vec4(pow(vec2(-one, 3.0), vec2(z, 2.0)), pow(vec3(z, 0.5, 9.0), vec3(one, 2.0, 0.5)).yz)",
     {1, 9, 0.25f, 3}, 1e-4f},
    // log(1e-30) = -69.0776, log2(1e-30) = -99.6578.
    {"logOfZeroAndNegative", "vec4(log(z), log2(z), log(vec3(-one, one, 2.718281828)).yz)",
     {-69.0775528f, -99.6578428f, 0, 1}, 1e-4f},
    {"log2Vec3", "vec4(log2(vec3(8.0, -one, 0.5) * one), log(-one))", {3, -99.6578428f, -1, -69.0775528f}, 1e-4f},
};

std::string programFor(const std::vector<ExprCase>& cases) {
  const std::string body = orvtest::expressionBody(cases, "uniform float h;\nuniform float z;\nuniform float one;");
  return orvtest::libraryKit().CompleteFragmentText(orv::pieces::safeMath() + orv::SubstituteSafeMath(body));
}

using SafeMathGLTest = GLTest;

TEST_F(SafeMathGLTest, DegenerateInputsGiveTheGuardedResults) {
  PassRunner pass(programFor(kCases), orvtest::effectVertex());
  ASSERT_TRUE(pass.ok()) << pass.log();
  pass.set("h", 0.5f).set("z", 0.0f).set("one", 1.0f).set("maxUV", 1.0f, 1.0f);
  orvtest::expectExpressions(pass, kCases);
}

// Calls the guarded block has no overload for must not compile: a silent
// fallback to the driver's built-in would bring back its undefined results.
TEST_F(SafeMathGLTest, CallsWithoutAGuardedOverloadFailToCompile) {
  const std::vector<std::string> calls = {
      "vec4(log(vec2(2.0)), 0.0, 1.0)", "log2(vec4(2.0))", "vec4(atan(vec2(1.0), vec2(2.0)), 0.0, 1.0)",
      "vec4(normalize(2.0))", "vec4(pow(vec3(2.0), 2.0), 1.0)"};
  const orvtest::AllowGLErrors compileErrors;  // the driver reports each failed compile
  for (const std::string& call : calls) {
    const std::string text = orvtest::libraryKit().CompleteFragmentText(
        orv::pieces::safeMath() + orv::SubstituteSafeMath("void main()\n{\n  fragColor = " + call + ";\n}\n"));
    PassRunner pass(text, orvtest::effectVertex());
    EXPECT_FALSE(pass.ok()) << call;
  }
}

}  // namespace
