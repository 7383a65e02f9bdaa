/*
 * Builds and draws a single-pass fluted-glass shader straight into a given framebuffer, as a
 * reference cost beside the plugin's frames. build must run first, on a current GL context: it
 * compiles and links both stages, with FLOOR_TAPS defined when taps is above zero, makes the zero
 * field for that case and sets up the quad. draw binds target, input and field, draws once and
 * unbinds again.
 */
#include "bench/frame/Yardstick.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace bench {

namespace {

// Locations 0 and 1 match the glBindAttribLocation calls in build.
const char* const kVertex = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main() { gl_Position = vPosition; uv = vUV; }
)";

// Vertical ribs: one bend per rib, five samples of three reads each. Built with
// FLOOR_TAPS it also does the least a default plugin frame must add per output
// pixel: taps of a 480 x 270 half-float displacement field that move where the
// glass reads (nine up to 4 million output pixels, one read of the once-smoothed
// field above), and one read of the input to blend with.
const char* const kYardstick = R"(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 resolution;
#ifdef FLOOR_TAPS
uniform sampler2D physField;
uniform float mixAmount;
#endif
void main() {
  vec2 p = uv;
#ifdef FLOOR_TAPS
  vec2 Dm = vec2(0.0);
  float aspYX = resolution.y / resolution.x;
  for (int k = 0; k < FLOOR_TAPS; ++k) {
    float a = 2.39996 * float(k);
    float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
    Dm += texture(physField, clamp(uv + vec2(cos(a) * r * aspYX, sin(a) * r), 0.0, 1.0)).ba * (k == 0 ? 2.0 : 1.0);
  }
  p -= Dm / 10.0;
#endif
  float aspect = resolution.x / resolution.y;
  vec2 P = vec2(p.x * aspect, p.y);
  float cs = 0.05;
  float f = fract(P.x / cs) - 0.5;
  float c0 = (floor(P.x / cs) + 0.5) * cs;
  float bend = (f * 0.65 - f * abs(f) * 1.6) * cs;
  vec2 du = vec2((c0 + bend - P.x) / aspect, 0.0);
  vec4 acc = vec4(0.0);
  for (int k = 0; k < 5; k++) {
    vec2 jo = k == 0 ? vec2(0.0) : (fract(sin(gl_FragCoord.xy * 12.9898 + float(k) * 7.1) * 43758.5) - 0.5) * 0.004;
    vec4 r4 = texture(inputTexture, clamp(p + du * 1.036 + jo, 0.0, 1.0));
    vec4 g4 = texture(inputTexture, clamp(p + du + jo, 0.0, 1.0));
    vec4 b4 = texture(inputTexture, clamp(p + du / 1.036 + jo, 0.0, 1.0));
    acc += vec4(r4.r, g4.g, b4.b, max(g4.a, max(r4.a, b4.a)));
  }
  fragColor = acc / 5.0;
#ifdef FLOOR_TAPS
  fragColor = mix(texture(inputTexture, clamp(p, 0.0, 1.0)), fragColor, mixAmount);
#endif
}
)";

}  // namespace

Yardstick::~Yardstick() {
  glDeleteProgram(program);
  glDeleteTextures(1, &field);
}

bool Yardstick::build() {
  auto stage = [](GLenum kind, std::initializer_list<const char*> parts) {
    GLuint s = glCreateShader(kind);
    std::vector<const char*> texts(parts);
    glShaderSource(s, GLsizei(texts.size()), texts.data(), nullptr);
    glCompileShader(s);
    return s;
  };
  GLuint v = stage(GL_VERTEX_SHADER, {kVertex});
  // taps 9 gives "#define FLOOR_TAPS 9", turning on the field taps; 0 leaves the part empty and
  // the bare shader compiles.
  const std::string floorDefine = taps > 0 ? "#define FLOOR_TAPS " + std::to_string(taps) + "\n" : "";
  // glShaderSource joins the parts in order, so the version line must come first and the define
  // before the shader body.
  GLuint f = stage(GL_FRAGMENT_SHADER, {"#version 410 core\n", floorDefine.c_str(), kYardstick});
  program = glCreateProgram();
  glAttachShader(program, v);
  glAttachShader(program, f);
  // Attribute bindings only take effect at link, so they must come before it.
  glBindAttribLocation(program, 0, "vPosition");
  glBindAttribLocation(program, 1, "vUV");
  glLinkProgram(program);
  // Deleting after the link only flags the shaders; they go once the program does.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (taps > 0) {
    // A still body: the field holds zeros, which the shader cannot know.
    const std::vector<float> zeros(480 * 270 * 4, 0.0f);
    glGenTextures(1, &field);
    glBindTexture(GL_TEXTURE_2D, field);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 480, 270, 0, GL_RGBA, GL_FLOAT, zeros.data());
    // The texture is made only with taps on; otherwise field stays 0, which glDeleteTextures
    // ignores.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // Short-circuit: the quad is initialised only after a successful link.
  return ok == GL_TRUE && quad.Initialise();
}

void Yardstick::draw(const host::InputTexture& in, GLuint fbo, int w, int h) const {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, w, h);
  glUseProgram(program);
  glUniform2f(glGetUniformLocation(program, "resolution"), float(w), float(h));
  glUniform1i(glGetUniformLocation(program, "inputTexture"), 0);
  if (taps > 0) {
    glUniform1i(glGetUniformLocation(program, "physField"), 1);
    // mixAmount 1 keeps the glass result whole while the input read of the final mix is still
    // paid.
    glUniform1f(glGetUniformLocation(program, "mixAmount"), 1.0f);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, field);
    // The field sits on unit 1; switching back to unit 0 lets the next bind put the input where
    // inputTexture points.
    glActiveTexture(GL_TEXTURE0);
  }
  glBindTexture(GL_TEXTURE_2D, in.handle);
  quad.Draw();
  glBindTexture(GL_TEXTURE_2D, 0);
  // Unit 1 is cleared as well, leaving unit 0 active as before the draw.
  if (taps > 0) {
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace bench
