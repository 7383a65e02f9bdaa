// orv_frame_bench: what a frame of the real plugin costs on this machine,
// measured through our headless host, beside a yardstick: a bare single-pass
// fluted-glass shader (five samples of three reads, like the glass effect)
// drawn by the benchmark itself on the same context. Absolute times on a
// shared software rasteriser move from run to run; the ratios are the figure.
// The "(floor)" row is the yardstick plus the reads every default frame's main
// pass must make besides the glass's own, the least any build of it can cost.
//
// Section times come from the plugin's own GPU pass timing (FX_PASS_TIMES),
// whose lines the benchmark reads from its standard error.
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/Counters.h"
#include "host/GLErrors.h"
#include "host/HeadlessHost.h"
#include "kit/ffglex/FFGLScreenQuad.h"

namespace {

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

class Yardstick {
 public:
  // floorTaps 0: the bare yardstick.
  explicit Yardstick(int floorTaps) : taps(floorTaps) {}
  ~Yardstick() {
    glDeleteProgram(program);
    glDeleteTextures(1, &field);
  }
  Yardstick(const Yardstick&) = delete;
  Yardstick& operator=(const Yardstick&) = delete;

  bool build() {
    auto stage = [](GLenum kind, std::initializer_list<const char*> parts) {
      GLuint s = glCreateShader(kind);
      std::vector<const char*> texts(parts);
      glShaderSource(s, GLsizei(texts.size()), texts.data(), nullptr);
      glCompileShader(s);
      return s;
    };
    GLuint v = stage(GL_VERTEX_SHADER, {kVertex});
    const std::string floorDefine = taps > 0 ? "#define FLOOR_TAPS " + std::to_string(taps) + "\n" : "";
    GLuint f = stage(GL_FRAGMENT_SHADER, {"#version 410 core\n", floorDefine.c_str(), kYardstick});
    program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glBindAttribLocation(program, 0, "vPosition");
    glBindAttribLocation(program, 1, "vUV");
    glLinkProgram(program);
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
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    return ok == GL_TRUE && quad.Initialise();
  }

  void draw(const host::InputTexture& in, GLuint fbo, int w, int h) const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "resolution"), float(w), float(h));
    glUniform1i(glGetUniformLocation(program, "inputTexture"), 0);
    if (taps > 0) {
      glUniform1i(glGetUniformLocation(program, "physField"), 1);
      glUniform1f(glGetUniformLocation(program, "mixAmount"), 1.0f);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, field);
      glActiveTexture(GL_TEXTURE0);
    }
    glBindTexture(GL_TEXTURE_2D, in.handle);
    quad.Draw();
    glBindTexture(GL_TEXTURE_2D, 0);
    if (taps > 0) {
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, 0);
      glActiveTexture(GL_TEXTURE0);
    }
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

 private:
  int taps;
  GLuint program = 0;
  GLuint field = 0;             // the floor's displacement field
  ffglex::FFGLScreenQuad quad;  // the same quad the plugin draws with
};

// A colourful background with an opaque disc that moves each frame, so the
// mask, motion, physics and debris all have work.
std::vector<float> picture(int w, int h, int frame) {
  std::vector<float> px(std::size_t(w) * std::size_t(h) * 4);
  const float cx = 0.3f + 0.4f * float(frame % 60) / 60.0f, cy = 0.5f, r = 0.2f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / float(w), v = (y + 0.5f) / float(h);
      float* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      const float dx = (u - cx) * float(w) / float(h), dy = v - cy;
      const bool inside = dx * dx + dy * dy < r * r;
      p[0] = inside ? 0.9f : 0.5f + 0.5f * std::sin(u * 40.0f);
      p[1] = inside ? 0.3f : v;
      p[2] = inside ? 0.2f : 0.5f + 0.5f * std::cos(v * 30.0f);
      p[3] = 1.0f;
    }
  return px;
}

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Collects the plugin's "passes ms:" lines from standard error.
class StderrCapture {
 public:
  StderrCapture() {
    if (pipe(fds) != 0) return;
    saved = dup(2);
    dup2(fds[1], 2);
    close(fds[1]);
  }
  ~StderrCapture() { restore(); }
  void restore() {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    saved = -1;
  }
  // Takes in what the plugin printed so far.
  void poll() {
    std::fflush(stderr);
    char buf[4096];
    fd_set set;
    timeval tv{0, 0};
    for (;;) {
      FD_ZERO(&set);
      FD_SET(fds[0], &set);
      if (select(fds[0] + 1, &set, nullptr, nullptr, &tv) <= 0) break;
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, std::size_t(n));
    }
  }
  // Forgets what was printed so far.
  void clear() {
    poll();
    text.clear();
  }
  // Returns the section figures of the last line printed so far.
  std::vector<double> lastLine() {
    poll();
    std::vector<double> v(8, -1.0);
    const std::size_t pos = text.rfind("passes ms:");
    if (pos == std::string::npos) return v;
    std::sscanf(text.c_str() + pos,
                "passes ms: stab %lf fields %lf hist %lf pre %lf state %lf main %lf blit %lf debris %lf", &v[0],
                &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    return v;
  }
  // The named passes of the last "pass ms:" line: section.pass and ms.
  std::vector<std::pair<std::string, double>> lastPasses() {
    poll();
    std::vector<std::pair<std::string, double>> out;
    std::size_t pos = text.rfind("\npass ms:");
    if (pos == std::string::npos) return out;
    pos += std::strlen("\npass ms:");
    const std::size_t end = text.find('\n', pos);
    std::size_t i = pos;
    char name[128];
    double ms = 0.0;
    int used = 0;
    while (i < end && std::sscanf(text.c_str() + i, " %127s %lf%n", name, &ms, &used) == 2) {
      out.emplace_back(name, ms);
      i += std::size_t(used);
    }
    return out;
  }

 private:
  int fds[2] = {-1, -1};
  int saved = -1;
  std::string text;
};

// Renders every glass style through the plugin after a few frames of a moving
// picture, for a before/after comparison of two builds.
const char* const kStyles[] = {"Fluted V", "Fluted H", "Blocks", "Pixel", "Diamond", "Lens Dots", "Wave", "Hex"};

struct RenderCase {
  const char* style;
  bool studio3D;  // "Studio_3D" 0.6 and "Volume_3D" 0.5
  bool reveal;    // "Motion_Mode" "Motion"
  bool debris;    // "Material" "Solid"
};

std::vector<RenderCase> renderCases() {
  std::vector<RenderCase> cases;
  for (const char* st : kStyles) cases.push_back({st, false, false, false});
  for (const char* st : kStyles) cases.push_back({st, true, true, false});
  cases.push_back({"Fluted V", false, false, true});
  cases.push_back({"Hex", true, false, true});
  return cases;
}

// A subset of the cases ("--cases 2,4,15", indices into renderCases) and a
// frame count for all of them ("--frames N"), for slow drivers; both files of
// a comparison must be made with the same subset.
struct RenderOptions {
  std::vector<int> cases;  // empty: all
  int frames = 0;          // 0: 24, and 40 with debris
  // --param NAME=VALUE (repeatable): a number set on every case after its own settings.
  std::vector<std::pair<std::string, float>> params;
  // --tolerance T,P,M: a case fails with more than P pixels beyond T/255 in
  // any channel, or any channel beyond M/255. Unset: the old verdict (1/255).
  int tolerance = -1, pixels = 0, cap = 255;
  // --size WxH: the renders' size (160 x 90 unless given); cell borders fall elsewhere at another.
  int width = 160, height = 90;
};

std::vector<RenderCase> selectedCases(const RenderOptions& o) {
  const std::vector<RenderCase> all = renderCases();
  if (o.cases.empty()) return all;
  std::vector<RenderCase> v;
  for (int i : o.cases)
    if (i >= 0 && i < int(all.size())) v.push_back(all[std::size_t(i)]);
  return v;
}

std::vector<std::pair<std::string, GLuint>> labelledTextures(const std::vector<std::string>& wanted);

// Writes DIR/PREFIX-LABEL.f32 for each analysis field texture: width, height
// (two int32) and then every channel as float.
void dumpFieldFloats(const char* dir, const std::string& prefix) {
  static const std::vector<std::string> wanted = {"FieldA", "MaskHistory0", "MaskHistory1", "Physics0", "Physics1",
                                                  "Spring0", "Spring1", "PhysicsSignal", "PhysicsNeighbours",
                                                  "InertiaField", "Motion0", "Motion1"};
  for (const auto& [label, name] : labelledTextures(wanted)) {
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<float> v(std::size_t(w) * std::size_t(h) * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, v.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::string file = std::string(dir) + "/" + prefix + "-" + label + ".f32";
    if (std::FILE* r = std::fopen(file.c_str(), "wb")) {
      const std::int32_t size[2] = {w, h};
      std::fwrite(size, 4, 2, r);
      std::fwrite(v.data(), 4, v.size(), r);
      std::fclose(r);
    }
  }
}

int dumpRenders(const host::PluginLibrary& lib, const char* path, const RenderOptions& options) {
  const int w = options.width, h = options.height;
  std::FILE* out = std::fopen(path, "wb");
  if (!out) return 1;
  std::vector<host::InputTexture> inputs;
  for (int f = 0; f < 4; ++f) inputs.push_back(host::makeInputTexture(w, h, picture(w, h, f * 7)));
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  std::string error;
  // ORV_RENDERS_RAW=DIR: every frame's field textures as raw floats, to see
  // where two drivers' fields part.
  const char* rawDir = std::getenv("ORV_RENDERS_RAW");
  for (const RenderCase& c : selectedCases(options)) {
    auto inst = host::PluginInstance::create(lib, w, h, &error);
    if (!inst) return 1;
    inst->setOption("Style", c.style);
    inst->setParam("Frost", 0.4f);
    if (c.studio3D) {
      inst->setParam("Studio_3D", 0.6f);
      inst->setParam("Volume_3D", 0.5f);
    }
    if (c.reveal) inst->setOption("Motion_Mode", "Motion");
    if (c.debris) {
      inst->setOption("Material", "Solid");
      inst->setParam("Debris", 1.0f);
    }
    for (const auto& [name, value] : options.params) inst->setParam(name, value);
    // Debris runs past the frames a material's shape must hold for its own program.
    const int frames = options.frames > 0 ? options.frames : c.debris ? 40 : 24;
    for (int f = 0; f < frames; ++f) {
      inst->setTime(f / 60.0);
      inst->process(&inputs[std::size_t(f) % inputs.size()], *target);
      if (rawDir) dumpFieldFloats(rawDir, std::string(c.style) + (c.studio3D ? "-3d" : "") + "-" + std::to_string(f));
    }
    const std::vector<std::uint8_t> px = target->readRGBA8();
    std::fwrite(px.data(), 1, px.size(), out);
  }
  std::fclose(out);
  for (auto& in : inputs) host::deleteInputTexture(in);
  return 0;
}

int compareRenders(const char* a, const char* b, const RenderOptions& options) {
  auto load = [](const char* path) {
    std::vector<std::uint8_t> v;
    if (std::FILE* f = std::fopen(path, "rb")) {
      std::uint8_t buf[65536];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) v.insert(v.end(), buf, buf + n);
      std::fclose(f);
    }
    return v;
  };
  const std::vector<std::uint8_t> x = load(a), y = load(b);
  const std::vector<RenderCase> cases = selectedCases(options);
  if (x.empty() || x.size() != y.size() || x.size() % cases.size() != 0) {
    std::printf("renders differ in size\n");
    return 1;
  }
  const std::size_t per = x.size() / cases.size();
  const bool judged = options.tolerance >= 0;
  const int tol = judged ? options.tolerance : 1;
  int worstAll = 0, failedCases = 0;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    int worst = 0;
    std::size_t over = 0, overPixels = 0;
    for (std::size_t p = c * per; p + 4 <= (c + 1) * per; p += 4) {
      bool pixelOver = false;
      for (std::size_t i = p; i < p + 4; ++i) {
        const int d = std::abs(int(x[i]) - int(y[i]));
        worst = std::max(worst, d);
        over += d > tol ? 1 : 0;
        pixelOver |= d > tol;
      }
      overPixels += pixelOver ? 1 : 0;
    }
    worstAll = std::max(worstAll, worst);
    const bool fails = judged && (overPixels > std::size_t(options.pixels) || worst > options.cap);
    failedCases += fails ? 1 : 0;
    std::printf("%-10s 3D %d reveal %d debris %d: max diff %d/255, %zu channels (%zu pixels) above %d/255%s\n",
                cases[c].style, cases[c].studio3D, cases[c].reveal, cases[c].debris, worst, over, overPixels, tol,
                fails ? "  FAIL" : "");
  }
  if (judged) {
    std::printf("worst %d/255; %d of %zu cases beyond %d/255 in more than %d pixels or above %d/255 -> %s\n",
                worstAll, failedCases, cases.size(), tol, options.pixels, options.cap,
                failedCases == 0 ? "within tolerance" : "DIFFERENT");
    return failedCases == 0 ? 0 : 2;
  }
  std::printf("worst %d/255 -> %s\n", worstAll, worstAll <= 1 ? "same within rounding" : "DIFFERENT");
  return worstAll <= 1 ? 0 : 2;
}

// Reads the options after "--renders FILE" or "--compare A B"; false on anything unknown.
bool parseRenderOptions(int argc, char** argv, int first, RenderOptions& o) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (arg == "--cases") {
      for (const char* p = v; *p;) {
        char* end = nullptr;
        o.cases.push_back(int(std::strtol(p, &end, 10)));
        if (end == p) return false;
        p = *end == ',' ? end + 1 : end;
      }
    } else if (arg == "--frames") {
      o.frames = std::atoi(v);
    } else if (arg == "--param") {
      const char* eq = std::strchr(v, '=');
      if (!eq) return false;
      o.params.emplace_back(std::string(v, eq), float(std::atof(eq + 1)));
    } else if (arg == "--size") {
      if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2 || o.width < 1 || o.height < 1 || o.width > 4096 ||
          o.height > 4096)
        return false;
    } else if (arg == "--tolerance") {
      if (std::sscanf(v, "%d,%d,%d", &o.tolerance, &o.pixels, &o.cap) != 3) return false;
    } else {
      return false;
    }
  }
  return true;
}

struct Variant {
  const char* name;
  void (*configure)(host::PluginInstance&);
};

// A live show's settings changes at 640 x 360, each held for 60 frames: per
// change, the builds started, calls that waited on an unfinished build, and
// the worst frame and 99th percentile against the steady median.
struct Change {
  std::string name;
  const char* param;
  const char* option;  // a label, or nullptr for `value`
  float value;
  int round;  // 2 for the second round of styles
};

std::vector<Change> changeScript() {
  std::vector<Change> script;
  for (int round = 1; round <= 2; ++round)
    for (const char* st : kStyles) script.push_back({std::string("Style ") + st, "Style", st, 0.0f, round});
  script.push_back({"Studio 3D 0.6", "Studio_3D", nullptr, 0.6f, 0});
  script.push_back({"Studio 3D 0", "Studio_3D", nullptr, 0.0f, 0});
  script.push_back({"Inertia 0", "Inertia", nullptr, 0.0f, 0});
  script.push_back({"Inertia 1", "Inertia", nullptr, 1.0f, 0});
  script.push_back({"Debris 1", "Debris", nullptr, 1.0f, 0});
  for (const char* m : {"Solid", "Sparks", "Solid", "Sparks"})
    script.push_back({std::string("Material ") + m, "Material", m, 0.0f, 0});
  script.push_back({"Render Scale 50%", "Render_Scale", "50%", 0.0f, 0});
  script.push_back({"Render Scale Auto", "Render_Scale", "Auto", 0.0f, 0});
  return script;
}

// ORV_BENCH_SERIAL: play a driver without a compile thread. The plugin reads
// the context's extensions, so Mesa is told to leave parallel_shader_compile
// out before the context is made.
void hideCompileThreadIfAsked() {
  if (!std::getenv("ORV_BENCH_SERIAL")) return;
  std::string o = "-GL_KHR_parallel_shader_compile -GL_ARB_parallel_shader_compile";
  if (const char* e = std::getenv("MESA_EXTENSION_OVERRIDE")) o = std::string(e) + " " + o;
  setenv("MESA_EXTENSION_OVERRIDE", o.c_str(), 1);
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5));
  return v[i];
}

int runChanges(const host::PluginLibrary& lib) {
  const int w = 640, h = 360, hold = 60;
  std::string error;
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  std::vector<host::InputTexture> inputs;
  for (int f = 0; f < 8; ++f) inputs.push_back(host::makeInputTexture(w, h, picture(w, h, f * 7)));
  auto inst = host::PluginInstance::create(lib, w, h, &error);
  if (!inst) {
    std::fprintf(stderr, "orv_frame_bench: %s\n", error.c_str());
    return 1;
  }
  bench::hookGlew();
  double t = 0.0;
  int frame = 0;
  auto run = [&](int n) {
    std::vector<double> ms;
    for (int f = 0; f < n; ++f, ++frame, t += 1.0 / 60.0) {
      const double t0 = nowMs();
      inst->setTime(t);
      inst->process(&inputs[std::size_t(frame) % inputs.size()], *target);
      glFinish();
      ms.push_back(nowMs() - t0);
    }
    return ms;
  };
  run(90);  // start-up, warm-up and the default's own programs
  const bench::Counts s0 = bench::snapshot();
  const double median = percentile(run(120), 0.5);
  const bench::Counts steady = bench::snapshot() - s0;
  std::printf("settings changes at %dx%d, each held %d frames; steady median %.2f ms; steady per frame: "
              "%.2f allocs, %.2f GL objects, %.2f compiles, %.2f lookups\n",
              w, h, hold, median, steady.allocations / 120.0, steady.glObjects / 120.0, steady.compiles / 120.0,
              steady.lookups / 120.0);
  // worst/own: against the median of the change's own frames, which a shared
  // machine's load moves far less than the steady median taken minutes before.
  std::printf("%-22s %8s %6s %6s %9s %7s %7s %9s\n", "change", "compiles", "links", "waits", "worst ms", "worst/m",
              "p99/m", "worst/own");
  bench::Counts total{};
  std::uint64_t round2Compiles = 0;
  double round2Worst = 0.0, round2WorstOwn = 0.0;
  for (const Change& c : changeScript()) {
    if (c.option)
      inst->setOption(c.param, c.option);
    else
      inst->setParam(c.param, c.value);
    const bench::Counts c0 = bench::snapshot();
    const std::vector<double> ms = run(hold);
    const bench::Counts d = bench::snapshot() - c0;
    const double worst = *std::max_element(ms.begin(), ms.end());
    std::printf("%-22s %8llu %6llu %6llu %9.1f %7.2f %7.2f %9.2f\n", c.name.c_str(),
                (unsigned long long)(d.compiles - d.links), (unsigned long long)d.links, (unsigned long long)d.waits,
                worst, worst / median, percentile(ms, 0.99) / median, worst / percentile(ms, 0.5));
    std::fflush(stdout);
    total.compiles += d.compiles - d.links;
    total.links += d.links;
    total.waits += d.waits;
    if (c.round == 2) {
      round2Compiles += d.compiles;
      round2Worst = std::max(round2Worst, worst / median);
      round2WorstOwn = std::max(round2WorstOwn, worst / percentile(ms, 0.5));
    }
  }
  std::printf("total: %llu compiles, %llu links, %llu waits; second round of styles: %llu compiles+links, "
              "worst %.2f x steady median, %.2f x own median\n",
              (unsigned long long)total.compiles, (unsigned long long)total.links, (unsigned long long)total.waits,
              (unsigned long long)round2Compiles, round2Worst, round2WorstOwn);
  inst.reset();
  for (auto& in : inputs) host::deleteInputTexture(in);
  return 0;
}

// Steady frames for callgrind's instruction count (320 x 180 unless asked): the plugin's
// and the yardstick's, each in its own function so callgrind can collect one
// at a time (--toggle-collect). LP_NUM_THREADS=0 keeps llvmpipe's shading on
// this thread, where callgrind sees it.
__attribute__((noinline)) void steadyPluginFrames(host::PluginInstance& inst, const host::InputTexture& in,
                                                  const host::RenderTarget& target, int n, double& t) {
  for (int f = 0; f < n; ++f, t += 1.0 / 60.0) {
    inst.setTime(t);
    inst.process(&in, target);
    glFinish();
  }
}
__attribute__((noinline)) void steadyYardstickFrames(const Yardstick& yard, const host::InputTexture& in,
                                                     const host::RenderTarget& target, int n) {
  for (int f = 0; f < n; ++f) {
    yard.draw(in, target.framebuffer(), target.width(), target.height());
    glFinish();
  }
}

// A long show of Digital debris through plugMain, at a tiny size so that the
// 22,500 frames of 25 minutes of debris clock fit in a sitting: host time in
// steps of 1/15 s (the debris clock's largest step), no pacing, every frame
// read back and hashed. A swinging figure (60 pictures) makes the body the
// debris spawns from; the input repeats every 60 frames, so a frame that
// equals the one 60 frames before it means the debris drew nothing new. Per
// block: distinct pictures, frames equal to the last one and to the one 60
// back, pixels that differ from 60 back, failed frames and GL errors.
// Further settings as NAME=VALUE (a number sets a parameter, else an option).
//
// A figure for the debris to come off: an opaque textured block on a clear
// background (the default Mask_Source keys on alpha), swinging across the
// frame and back once per `period` frames.
std::vector<float> swingingFigure(int w, int h, int frame, int period) {
  std::vector<float> px(std::size_t(w) * std::size_t(h) * 4, 0.0f);
  const float cx = 0.5f + 0.3f * std::sin(6.2831853f * float(frame) / float(period)), half = 0.18f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / float(w), v = (y + 0.5f) / float(h);
      if (std::fabs(u - cx) > half) continue;
      float* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      p[0] = 0.5f + 0.5f * std::sin(u * 40.0f), p[1] = v, p[2] = 0.5f + 0.5f * std::cos(v * 30.0f), p[3] = 1.0f;
    }
  return px;
}

int runDebrisShow(const host::PluginLibrary& lib, int frames, int w, int h, int block,
                  const std::vector<std::string>& options) {
  std::string error;
  auto inst = host::PluginInstance::create(lib, w, h, &error);
  if (!inst) {
    std::fprintf(stderr, "orv_frame_bench: %s\n", error.c_str());
    return 1;
  }
  if (!inst->setOption("Material", "Digital") || !inst->setParam("Debris", 1.0f)) {
    std::fprintf(stderr, "orv_frame_bench: no Material Digital / Debris\n");
    return 1;
  }
  for (const std::string& o : options) {
    const std::size_t eq = o.find('=');
    const std::string name = o.substr(0, eq), value = eq == std::string::npos ? "" : o.substr(eq + 1);
    char* end = nullptr;
    const float number = std::strtof(value.c_str(), &end);
    const bool set =
        end && *end == '\0' && end != value.c_str() ? inst->setParam(name, number) : inst->setOption(name, value);
    if (!set) {
      std::fprintf(stderr, "orv_frame_bench: cannot set %s\n", o.c_str());
      return 1;
    }
  }
  constexpr int kPeriod = 60;
  std::vector<host::InputTexture> inputs;
  for (int f = 0; f < kPeriod; ++f) inputs.push_back(host::makeInputTexture(w, h, swingingFigure(w, h, f, kPeriod)));
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
  std::vector<std::vector<std::uint8_t>> ring(kPeriod, std::vector<std::uint8_t>(bytes, 0));
  std::vector<std::uint64_t> ringHash(kPeriod, 0);
  std::vector<std::uint64_t> blockHashes;
  blockHashes.reserve(std::size_t(block));
  auto fnv = [](const std::vector<std::uint8_t>& b) {
    std::uint64_t x = 1469598103934665603ull;
    for (std::uint8_t c : b) x = (x ^ c) * 1099511628211ull;
    return x;
  };
  // The debris clock by the plugin's rule: 1/60 s on the first frame (no
  // previous host time), then the host step as a float, capped at 1/15 s.
  double debrisClock = 0.0;
  const float step = std::clamp(float(1.0 / 15.0), 1.0f / 240.0f, 1.0f / 15.0f);
  unsigned long failed = 0, blockFailed = 0;
  const unsigned long errors0 = host::glErrorCount();
  unsigned long blockErrors0 = errors0;
  int sameAsLast = 0, sameAs60 = 0;
  double diffPixels = 0.0;
  int minDiff = 1 << 30;
  std::uint64_t lastHash = 0;
  std::printf("debris show at %dx%d, Material Digital, Debris 1", w, h);
  for (const std::string& o : options) std::printf(", %s", o.c_str());
  std::printf(", host time step 1/15 s, %d frames\n", frames);
  std::printf("%8s %10s %9s %9s %8s %8s %9s %9s %7s %7s %6s\n", "frames", "debris s", "wall s", "ms/frame", "distinct",
              "=last", "=60 back", "px!=60bk", "min px", "failed", "GLerr");
  std::fflush(stdout);
  const double t0 = nowMs();
  double tBlock = t0;
  for (int f = 0; f < frames; ++f) {
    inst->setTime(double(f) / 15.0);
    if (inst->process(&inputs[std::size_t(f % kPeriod)], *target) != FF_SUCCESS) ++failed, ++blockFailed;
    debrisClock += f == 0 ? double(1.0f / 60.0f) : double(step);
    std::vector<std::uint8_t>& px = ring[std::size_t(f % kPeriod)];
    const std::vector<std::uint8_t> now = target->readRGBA8();
    const std::uint64_t hsh = fnv(now);
    if (f >= kPeriod) {
      int diff = 0;
      for (std::size_t i = 0; i < bytes; i += 4)
        diff +=
            (now[i] != px[i] || now[i + 1] != px[i + 1] || now[i + 2] != px[i + 2] || now[i + 3] != px[i + 3]) ? 1 : 0;
      diffPixels += diff;
      minDiff = std::min(minDiff, diff);
      sameAs60 += hsh == ringHash[std::size_t(f % kPeriod)] ? 1 : 0;
    }
    sameAsLast += f > 0 && hsh == lastHash ? 1 : 0;
    lastHash = hsh;
    px = now;
    ringHash[std::size_t(f % kPeriod)] = hsh;
    blockHashes.push_back(hsh);
    if ((f + 1) % block == 0 || f + 1 == frames) {
      std::sort(blockHashes.begin(), blockHashes.end());
      const long distinct = std::unique(blockHashes.begin(), blockHashes.end()) - blockHashes.begin();
      const double tNow = nowMs();
      const int n = int(blockHashes.size());
      std::printf("%8d %10.2f %9.1f %9.2f %8ld %8d %9d %9.1f %7d %7lu %6lu\n", f + 1, debrisClock, (tNow - t0) / 1000.0,
                  (tNow - tBlock) / n, distinct, sameAsLast, sameAs60, diffPixels / n,
                  minDiff == (1 << 30) ? -1 : minDiff, blockFailed, host::glErrorCount() - blockErrors0);
      std::fflush(stdout);
      blockHashes.clear();
      sameAsLast = sameAs60 = 0;
      diffPixels = 0.0;
      minDiff = 1 << 30;
      blockFailed = 0;
      blockErrors0 = host::glErrorCount();
      tBlock = tNow;
    }
  }
  const double wall = (nowMs() - t0) / 1000.0;
  const unsigned long errors = host::glErrorCount() - errors0;
  std::printf("total: %d frames, debris clock %.2f s, wall %.1f s (%.2f ms/frame), %lu failed frames, %lu GL errors\n",
              frames, debrisClock, wall, wall * 1000.0 / frames, failed, errors);
  inst.reset();
  for (auto& in : inputs) host::deleteInputTexture(in);
  return failed == 0 && errors == 0 ? 0 : 1;
}

// Two builds of the plugin in one process, frame for frame: the library this
// benchmark loads (A) and another (B), one instance each at the same size,
// drawing alternately, each frame finished before the next starts. A loaded
// machine slows both alike, which separate runs minutes apart cannot promise.
// Prints each one's median frame and the median of the per-pair ratios B / A.
int runAlternating(const host::PluginLibrary& a, const host::PluginLibrary& b, int w, int h, int frames) {
  std::string error;
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  std::vector<host::InputTexture> inputs;
  for (int f = 0; f < 8; ++f) inputs.push_back(host::makeInputTexture(w, h, picture(w, h, f * 7)));
  auto ia = host::PluginInstance::create(a, w, h, &error);
  auto ib = ia ? host::PluginInstance::create(b, w, h, &error) : nullptr;
  if (!ia || !ib) {
    std::fprintf(stderr, "orv_frame_bench: %s\n", error.c_str());
    return 1;
  }
  double t = 0.0;
  auto frame = [&](host::PluginInstance& inst, int f) {
    inst.setTime(t);
    const double start = nowMs();
    const FFResult r = inst.process(&inputs[std::size_t(f) % inputs.size()], *target);
    glFinish();
    return r == FF_SUCCESS ? nowMs() - start : -1.0;
  };
  // Warm-up: first-need programs, the held specialised main program, warm fields.
  for (int f = 0; f < 45; ++f, t += 1.0 / 60.0) {
    frame(*ia, f);
    frame(*ib, f);
  }
  std::vector<double> ta, tb, ratio;
  for (int f = 0; f < frames; ++f, t += 1.0 / 60.0) {
    // Which goes first alternates too, so neither always follows the other's frame.
    const double x = f % 2 ? frame(*ib, f) : frame(*ia, f);
    const double y = f % 2 ? frame(*ia, f) : frame(*ib, f);
    const double msA = f % 2 ? y : x, msB = f % 2 ? x : y;
    if (msA <= 0.0 || msB <= 0.0) {
      std::fprintf(stderr, "orv_frame_bench: a frame failed\n");
      return 1;
    }
    ta.push_back(msA);
    tb.push_back(msB);
    ratio.push_back(msB / msA);
  }
  std::printf(
      "%5dx%-5d %4d pairs: A median %8.2f ms, B median %8.2f ms, B/A of medians %.3f, "
      "median of pair ratios %.3f (quartiles %.3f-%.3f)\n",
      w, h, frames, percentile(ta, 0.5), percentile(tb, 0.5), percentile(tb, 0.5) / percentile(ta, 0.5),
      percentile(ratio, 0.5), percentile(ratio, 0.25), percentile(ratio, 0.75));
  std::fflush(stdout);
  ib.reset();
  ia.reset();
  for (auto& in : inputs) host::deleteInputTexture(in);
  return 0;
}

int runInstructionFrames(const host::PluginLibrary& lib, int n, int w, int h) {
  std::string error;
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  host::InputTexture in = host::makeInputTexture(w, h, picture(w, h, 0));
  auto inst = host::PluginInstance::create(lib, w, h, &error);
  Yardstick yard(0);
  if (!inst || !yard.build()) return 1;
  double t = 0.0;
  for (int f = 0; f < 40; ++f, t += 1.0 / 60.0) {
    inst->setTime(t);
    inst->process(&in, *target);
  }
  yard.draw(in, target->framebuffer(), w, h);
  glFinish();
  steadyPluginFrames(*inst, in, *target, n, t);
  steadyYardstickFrames(yard, in, *target, n);
  inst.reset();
  host::deleteInputTexture(in);
  return 0;
}

// A figure with alpha 1 (a striped body and a head) moving and turning over a
// background of alpha 0.45 with colour, chequers and dots, new in every frame:
// keys, motion, physics and the reveal all have work, as with a keyed dancer.
std::vector<float> movingFigure(int w, int h, int frame) {
  std::vector<float> px(std::size_t(w) * std::size_t(h) * 4);
  const float t = float(frame) / 30.0f;
  const float cx = 0.5f + 0.3f * std::sin(t * 2.1f), cy = 0.45f + 0.12f * std::sin(t * 3.3f + 0.4f);
  const float tilt = 0.5f * std::sin(t * 1.7f);
  const float aspect = float(w) / float(h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / float(w), v = (y + 0.5f) / float(h);
      float* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      const float dx = (u - cx) * aspect, dy = v - cy;
      const float bx = dx * std::cos(tilt) - dy * std::sin(tilt), by = dx * std::sin(tilt) + dy * std::cos(tilt);
      const bool body = std::fabs(bx) < 0.08f && std::fabs(by) < 0.22f;
      const float hx = bx, hy = by - 0.3f;
      const bool head = hx * hx + hy * hy < 0.07f * 0.07f;
      float r, g, b, a;
      if (body || head) {
        const float stripe = std::fmod(std::fabs(by * 40.0f + t * 3.0f), 2.0f) < 1.0f ? 1.0f : 0.35f;
        r = 0.95f * stripe;
        g = 0.55f + 0.3f * std::sin(bx * 60.0f);
        b = 0.25f * stripe;
        a = 1.0f;
      } else {
        const bool cheq = (int(u * 16.0f) + int(v * 9.0f)) % 2 == 0;
        const float ddx = std::fmod(u * 24.0f, 1.0f) - 0.5f, ddy = std::fmod(v * 13.5f, 1.0f) - 0.5f;
        const bool dot = ddx * ddx + ddy * ddy < 0.06f;
        r = cheq ? 0.2f + 0.6f * u : 0.1f;
        g = dot ? 0.9f : 0.3f + 0.4f * v;
        b = 0.5f + 0.5f * std::sin(u * 9.0f + t);
        a = 0.45f;
      }
      // Premultiplied, as a keyer delivers it.
      p[0] = r * a;
      p[1] = g * a;
      p[2] = b * a;
      p[3] = a;
    }
  return px;
}

// The field textures the plugin labelled ("MaskHistory0", ...), found by name
// on this context: a build's values can be written and compared with another
// build's without looking inside it.
std::vector<std::pair<std::string, GLuint>> labelledTextures(const std::vector<std::string>& wanted) {
  std::vector<std::pair<std::string, GLuint>> found;
  for (GLuint name = 1; name < 20000; ++name) {
    if (!glIsTexture(name)) continue;
    char label[64] = {};
    GLsizei n = 0;
    glGetObjectLabel(GL_TEXTURE, name, sizeof label, &n, label);
    if (std::find(wanted.begin(), wanted.end(), std::string(label)) != wanted.end()) found.emplace_back(label, name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::uint64_t fnv1a(const std::vector<std::uint16_t>& v) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint16_t x : v) {
    h = (h ^ (x & 0xffu)) * 1099511628211ull;
    h = (h ^ (x >> 8)) * 1099511628211ull;
  }
  return h;
}

// --fields FILE [FRAMES]: a moving clip through each scope and mask source,
// with and without a reader of the motion field (debris), at 320 x 180
// (fields 480 x 270) and 320 x 240 (480 x 360). After every frame each field
// texture's stored half floats (every channel of every texel) are hashed and
// written as one line with the output picture's hash: `case frame label hash
// values`. Two builds' files are compared with --fields-compare.
int dumpFields(const host::PluginLibrary& lib, const char* path, int frames) {
  struct FieldCase {
    const char* name;
    int w, h;
    const char* scope;
    const char* source;
    bool debris;
    bool reveal = false;  // Motion_Mode "Motion": the reveal field is compared too
  };
  const FieldCase cases[] = {
      {"full-frame", 320, 180, "Full Frame", "Alpha (OrvAlpha)", false},
      {"full-frame+debris", 320, 180, "Full Frame", "Alpha (OrvAlpha)", true},
      {"person-alpha", 320, 180, "Person", "Alpha (OrvAlpha)", false},
      {"person-alpha+debris", 320, 180, "Person", "Alpha (OrvAlpha)", true},
      {"person-luma", 320, 180, "Person", "Luma Key", false},
      {"person-luma+debris", 320, 180, "Person", "Luma Key", true},
      {"full-frame-luma-4:3", 320, 240, "Full Frame", "Luma Key", false},
      {"person-alpha-4:3+debris", 320, 240, "Person", "Alpha (OrvAlpha)", true},
      {"person-alpha+reveal", 320, 180, "Person", "Alpha (OrvAlpha)", false, true},
  };
  std::FILE* out = std::fopen(path, "w");
  if (!out) return 1;
  std::string error;
  std::uint64_t values = 0;
  for (const FieldCase& c : cases) {
    // ORV_FIELDS_CASE: only the cases whose name contains it.
    if (const char* only = std::getenv("ORV_FIELDS_CASE"); only && !std::strstr(c.name, only)) continue;
    std::vector<std::string> wanted = {"MaskHistory0", "MaskHistory1", "Physics0", "Physics1", "Spring0",
                                       "Spring1", "PhysicsSignal", "InertiaField", "Stabilised0", "Stabilised1"};
    // Without a reader the motion field may stand still: only its readers' pictures count then.
    if (c.debris) {
      wanted.push_back("Motion0");
      wanted.push_back("Motion1");
    }
    if (c.reveal) {
      wanted.push_back("Reveal0");
      wanted.push_back("Reveal1");
    }
    auto target = host::RenderTarget::create(c.w, c.h, GL_RGBA8);
    auto inst = host::PluginInstance::create(lib, c.w, c.h, &error);
    if (!inst) {
      std::fprintf(stderr, "orv_frame_bench: %s\n", error.c_str());
      return 1;
    }
    inst->setOption("Scope", c.scope);
    inst->setOption("Mask_Source", c.source);
    inst->setParam("Luma_Key", 0.35f);
    if (c.debris) {
      inst->setOption("Material", "Solid");
      inst->setParam("Debris", 1.0f);
    }
    if (c.reveal) inst->setOption("Motion_Mode", "Motion");
    std::vector<std::pair<std::string, GLuint>> textures;
    for (int f = 0; f < frames; ++f) {
      host::InputTexture in = host::makeInputTexture(c.w, c.h, movingFigure(c.w, c.h, f));
      inst->setTime(f / 30.0);
      inst->process(&in, *target);
      host::deleteInputTexture(in);
      // The reveal's program and targets may come a frame late (built on first need).
      if (f < 3) textures = labelledTextures(wanted);
      for (const auto& [label, name] : textures) {
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        GLint fmt = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &fmt);
        std::vector<std::uint16_t> px;
        if (fmt == GL_RGBA32F) {
          std::vector<float> f32(std::size_t(w) * std::size_t(h) * 4);
          glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, f32.data());
          px.resize(f32.size() * 2);
          std::memcpy(px.data(), f32.data(), f32.size() * 4);
        } else {
          px.resize(std::size_t(w) * std::size_t(h) * 4);
          glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, fmt == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_HALF_FLOAT, px.data());
          if (fmt == GL_RGBA8) px.resize(px.size() / 2);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        const std::size_t n = std::size_t(w) * std::size_t(h) * 4;
        values += n;
        // ORV_FIELDS_RAW=DIR FRAME: that frame's textures as raw files, to see where two builds part.
        if (const char* dir = std::getenv("ORV_FIELDS_RAW"); dir && f == std::atoi(std::getenv("ORV_FIELDS_RAW_FRAME") ? std::getenv("ORV_FIELDS_RAW_FRAME") : "0")) {
          const std::string file = std::string(dir) + "/" + c.name + "-" + label + ".raw";
          if (std::FILE* r = std::fopen(file.c_str(), "wb")) {
            std::fwrite(px.data(), 2, px.size(), r);
            std::fclose(r);
          }
        }
        std::fprintf(out, "%s %d %s %016llx %zu\n", c.name, f, label.c_str(), (unsigned long long)fnv1a(px), n);
      }
      const std::vector<std::uint8_t> pic = target->readRGBA8();
      std::vector<std::uint16_t> pic16(pic.begin(), pic.end());
      std::fprintf(out, "%s %d picture %016llx %zu\n", c.name, f, (unsigned long long)fnv1a(pic16), pic.size());
    }
  }
  std::fclose(out);
  std::printf("%zu cases, %d frames each, %llu field values hashed\n", std::size(cases), frames,
              (unsigned long long)values);
  return 0;
}

// --clip FILE FRAMES W H OPTION=LABEL...: the moving figure through the plugin
// with those options, every frame's picture appended to FILE as raw RGBA8,
// for measuring how far a changed build moves the picture (--clip-compare).
int dumpClip(const host::PluginLibrary& lib, const char* path, int frames, int w, int h,
             const std::vector<std::string>& options) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out) return 1;
  std::string error;
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  auto inst = host::PluginInstance::create(lib, w, h, &error);
  if (!inst) return 1;
  for (const std::string& o : options) {
    const std::size_t eq = o.find('=');
    if (eq != std::string::npos) inst->setOption(o.substr(0, eq).c_str(), o.substr(eq + 1).c_str());
  }
  for (int f = 0; f < frames; ++f) {
    host::InputTexture in = host::makeInputTexture(w, h, movingFigure(w, h, f));
    inst->setTime(f / 30.0);
    inst->process(&in, *target);
    host::deleteInputTexture(in);
    const std::vector<std::uint8_t> px = target->readRGBA8();
    std::fwrite(px.data(), 1, px.size(), out);
  }
  std::fclose(out);
  return 0;
}

int compareClips(const char* a, const char* b) {
  std::FILE* fa = std::fopen(a, "rb");
  std::FILE* fb = std::fopen(b, "rb");
  if (!fa || !fb) return 1;
  std::uint8_t x[65536], y[65536];
  unsigned long long n = 0, sum = 0, over = 0;
  int worst = 0;
  for (;;) {
    const std::size_t ra = std::fread(x, 1, sizeof x, fa), rb = std::fread(y, 1, sizeof y, fb);
    const std::size_t m = std::min(ra, rb);
    for (std::size_t i = 0; i < m; ++i) {
      const int d = std::abs(int(x[i]) - int(y[i]));
      worst = std::max(worst, d);
      sum += unsigned(d);
      over += d > 1 ? 1 : 0;
    }
    n += m;
    if (m < sizeof x) break;
  }
  std::fclose(fa);
  std::fclose(fb);
  std::printf("%llu channels: max diff %d/255, mean %.4f/255, %llu above 1/255\n", n, worst,
              n ? double(sum) / double(n) : 0.0, over);
  return 0;
}

// Line by line: which case, texture and frame differ between two --fields files.
int compareFields(const char* a, const char* b) {
  std::FILE* fa = std::fopen(a, "r");
  std::FILE* fb = std::fopen(b, "r");
  if (!fa || !fb) return 1;
  char la[256], lb[256];
  std::size_t lines = 0, differ = 0;
  unsigned long long values = 0;
  for (;;) {
    const bool ra = std::fgets(la, sizeof la, fa) != nullptr, rb = std::fgets(lb, sizeof lb, fb) != nullptr;
    if (!ra || !rb) {
      if (ra != rb) {
        std::printf("files differ in length\n");
        differ += 1;
      }
      break;
    }
    ++lines;
    char c[64], t[64], h[32];
    int f = 0;
    unsigned long long n = 0;
    if (std::sscanf(la, "%63s %d %63s %31s %llu", c, &f, t, h, &n) == 5) values += n;
    if (std::strcmp(la, lb) != 0) {
      if (++differ <= 20) std::printf("differs: %s      vs %s", la, lb);
    }
  }
  std::fclose(fa);
  std::fclose(fb);
  std::printf("%zu textures x frames compared (%llu values), %zu differ -> %s\n", lines, values, differ,
              differ == 0 ? "bit-identical" : "DIFFERENT");
  return differ == 0 ? 0 : 2;
}

// Per pass (the plugin's FX_PASS_TIMES "pass ms:" line) for Full Frame, Person
// and Motion_Mode=Motion, each held `frames` frames after a warm-up, all in one run.
int runPassTable(const host::PluginLibrary& lib, int w, int h, int frames) {
  struct Column {
    const char* name;
    void (*configure)(host::PluginInstance&);
  };
  const Column columns[] = {
      {"full frame", [](host::PluginInstance&) {}},
      {"person", [](host::PluginInstance& i) { i.setOption("Scope", "Person"); }},
      {"motion", [](host::PluginInstance& i) { i.setOption("Motion_Mode", "Motion"); }},
  };
  std::string error;
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  std::vector<host::InputTexture> inputs;
  for (int f = 0; f < 8; ++f) inputs.push_back(host::makeInputTexture(w, h, picture(w, h, f * 7)));
  std::vector<std::string> names;
  std::vector<std::vector<double>> ms(std::size(columns));
  std::vector<std::vector<double>> sections(std::size(columns));
  std::vector<double> frameMs(std::size(columns));
  StderrCapture capture;
  for (std::size_t c = 0; c < std::size(columns); ++c) {
    auto inst = host::PluginInstance::create(lib, w, h, &error);
    if (!inst) {
      capture.restore();
      std::fprintf(stderr, "orv_frame_bench: %s\n", error.c_str());
      return 1;
    }
    columns[c].configure(*inst);
    double t = 0.0;
    for (int f = 0; f < 30; ++f, t += 1.0 / 60.0) {
      inst->setTime(t);
      inst->process(&inputs[std::size_t(f) % inputs.size()], *target);
    }
    glFinish();
    capture.clear();
    // Whole reports only: the plugin prints a mean every 30 frames.
    std::vector<std::pair<std::string, double>> sum;
    std::vector<double> sec(8, 0.0);
    const double t0 = nowMs();
    for (int f = 0; f < frames; ++f, t += 1.0 / 60.0) {
      inst->setTime(t);
      inst->process(&inputs[std::size_t(f) % inputs.size()], *target);
      glFinish();
      if ((f + 1) % 30 == 0) {
        for (const auto& [name, v] : capture.lastPasses()) {
          auto it = std::find_if(sum.begin(), sum.end(), [&](const auto& p) { return p.first == name; });
          if (it == sum.end()) sum.emplace_back(name, v);
          else it->second += v;
        }
        const std::vector<double> l = capture.lastLine();
        for (int k = 0; k < 8; ++k) sec[std::size_t(k)] += l[std::size_t(k)];
        capture.clear();
      }
    }
    frameMs[c] = (nowMs() - t0) / frames;
    const double reports = frames / 30;
    for (const auto& [name, v] : sum) {
      auto it = std::find(names.begin(), names.end(), name);
      if (it == names.end()) {
        names.push_back(name);
        for (auto& col : ms) col.push_back(0.0);
        it = names.end() - 1;
      }
      ms[c][std::size_t(it - names.begin())] = v / reports;
    }
    for (double& v : sec) v /= reports;
    sections[c] = sec;
  }
  capture.restore();
  std::printf("per pass at %dx%d, mean of %d frames each (ms, plugin GPU timestamps)\n", w, h, frames);
  std::printf("%-24s", "pass");
  for (const Column& col : columns) std::printf(" %11s", col.name);
  std::printf("\n");
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::printf("%-24s", names[i].c_str());
    for (std::size_t c = 0; c < std::size(columns); ++c) std::printf(" %11.2f", ms[c][i]);
    std::printf("\n");
  }
  const char* sectionNames[] = {"stab", "fields", "hist", "pre", "state", "main", "blit", "debris"};
  for (int k : {0, 1, 5, 7}) {
    std::printf("%-24s", (std::string("section ") + sectionNames[k]).c_str());
    for (std::size_t c = 0; c < std::size(columns); ++c) std::printf(" %11.2f", sections[c][std::size_t(k)]);
    std::printf("\n");
  }
  std::printf("%-24s", "fields / main");
  for (std::size_t c = 0; c < std::size(columns); ++c) std::printf(" %11.3f", sections[c][1] / sections[c][5]);
  std::printf("\n%-24s", "frame (wall)");
  for (std::size_t c = 0; c < std::size(columns); ++c) std::printf(" %11.2f", frameMs[c]);
  std::printf("\n");
  for (auto& in : inputs) host::deleteInputTexture(in);
  return 0;
}

}  // namespace

// The modes and the fewest arguments each needs; anything else starting with
// '-' gets this list rather than a default run of several minutes.
bool knownMode(int argc, char** argv) {
  static const std::pair<const char*, int> kModes[] = {{"--compare", 4},
                                                       {"--fields-compare", 4},
                                                       {"--clip-compare", 4},
                                                       {"--clip", 6},
                                                       {"--fields", 3},
                                                       {"--renders", 3},
                                                       {"--debris-show", 2},
                                                       {"--alternate", 3},
                                                       {"--passes", 2},
                                                       {"--instruction-frames", 3},
                                                       {"--trace-allocations", 2},
                                                       {"--changes", 2}};
  if (argc < 2 || argv[1][0] != '-') return true;
  for (const auto& [mode, least] : kModes)
    if (std::strcmp(argv[1], mode) == 0) return argc >= least;
  return false;
}

int main(int argc, char** argv) {
  if (!knownMode(argc, argv)) {
    std::fprintf(stderr,
                 "usage: orv_frame_bench [FRAMES [SIZES [VARIANTS]]]\n"
                 "       orv_frame_bench --renders FILE [--cases I,J,...] [--frames N] [--param NAME=VALUE]... "
                 "[--size WxH]\n"
                 "       orv_frame_bench --compare A B [--cases I,J,...] [--tolerance T,P,M]\n"
                 "       orv_frame_bench --fields FILE [FRAMES] | --fields-compare A B | --clip FILE FRAMES W H "
                 "[NAME=VALUE]... | --clip-compare A B\n"
                 "       orv_frame_bench --passes [W H [FRAMES]] | --instruction-frames N [W H] | "
                 "--trace-allocations | --changes\n"
                 "       orv_frame_bench --debris-show [FRAMES [W H [BLOCK]]] [NAME=VALUE]...\n"
                 "       orv_frame_bench --alternate OTHER.so [PAIRS]\n");
    return 2;
  }
  RenderOptions renderOptions;
  if (argc >= 4 && std::strcmp(argv[1], "--compare") == 0) {
    if (!parseRenderOptions(argc, argv, 4, renderOptions)) {
      std::fprintf(stderr, "orv_frame_bench --compare A B [--cases I,J,...] [--tolerance T,P,M]\n");
      return 1;
    }
    return compareRenders(argv[2], argv[3], renderOptions);
  }
  if (argc == 4 && std::strcmp(argv[1], "--fields-compare") == 0) return compareFields(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--clip-compare") == 0) return compareClips(argv[2], argv[3]);
  std::vector<std::string> clipOptions;
  const char* clipPath = nullptr;
  int clipFrames = 0, clipW = 0, clipH = 0;
  if (argc >= 6 && std::strcmp(argv[1], "--clip") == 0) {
    clipPath = argv[2];
    clipFrames = std::atoi(argv[3]);
    clipW = std::atoi(argv[4]);
    clipH = std::atoi(argv[5]);
    for (int i = 6; i < argc; ++i) clipOptions.push_back(argv[i]);
    argc = 1;
  }
  const char* fieldsPath = argc >= 3 && std::strcmp(argv[1], "--fields") == 0 ? argv[2] : nullptr;
  const int fieldFrames = fieldsPath && argc > 3 ? std::atoi(argv[3]) : 150;
  if (fieldsPath) argc = 1;
  const char* dumpPath = argc >= 3 && std::strcmp(argv[1], "--renders") == 0 ? argv[2] : nullptr;
  if (dumpPath && !parseRenderOptions(argc, argv, 3, renderOptions)) {
    std::fprintf(stderr, "orv_frame_bench --renders FILE [--cases I,J,...] [--frames N] [--param NAME=VALUE]... [--size WxH]\n");
    return 1;
  }
  if (dumpPath) argc = 1;
  const int frames = argc > 1 ? std::max(30, std::atoi(argv[1]) / 30 * 30) : 30;
  // The long debris show and the two-build comparison run without the pass timing's queries and lines.
  const bool debrisShow = argc >= 2 && std::strcmp(argv[1], "--debris-show") == 0;
  if (!debrisShow && !(argc >= 2 && std::strcmp(argv[1], "--alternate") == 0))
    setenv("FX_PASS_TIMES", "", 1);  // read once when the plugin loads
  setenv("FX_DEMO_CLOCK", "", 1);
  hideCompileThreadIfAsked();
  std::string error;
  auto context = host::GLContext::create(4, 1, &error);
  if (!context) {
    std::fprintf(stderr, "orv_frame_bench: %s\n", error.c_str());
    return 1;
  }
  std::string path = ORV_DEFAULT_PLUGIN;
  if (const char* env = std::getenv("ORV_PLUGIN")) path = env;
  auto lib = host::PluginLibrary::load(path, &error);
  if (!lib || !lib->initialise()) {
    std::fprintf(stderr, "orv_frame_bench: cannot load %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  if (dumpPath) return dumpRenders(*lib, dumpPath, renderOptions);
  if (fieldsPath) return dumpFields(*lib, fieldsPath, fieldFrames);
  if (clipPath) return dumpClip(*lib, clipPath, clipFrames, clipW, clipH, clipOptions);
  if (argc == 2 && std::strcmp(argv[1], "--changes") == 0) return runChanges(*lib);
  if (argc >= 3 && std::strcmp(argv[1], "--alternate") == 0) {
    auto other = host::PluginLibrary::load(argv[2], &error);
    if (!other || !other->initialise()) {
      std::fprintf(stderr, "orv_frame_bench: cannot load %s: %s\n", argv[2], error.c_str());
      return 1;
    }
    const int pairs = argc > 3 ? std::max(3, std::atoi(argv[3])) : 30;
    std::printf("A = %s\nB = %s\n", path.c_str(), argv[2]);
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}})
      if (runAlternating(*lib, *other, w, h, pairs) != 0) return 1;
    return 0;
  }
  if (debrisShow) {
    const int w = argc > 3 ? std::atoi(argv[3]) : 16, h = argc > 4 ? std::atoi(argv[4]) : 8;
    if (w < 1 || h < 1 || w > 4096 || h > 4096) {
      std::fprintf(stderr, "orv_frame_bench --debris-show FRAMES W H [BLOCK] [NAME=VALUE]...\n");
      return 1;
    }
    return runDebrisShow(*lib, argc > 2 ? std::max(1, std::atoi(argv[2])) : 22560, w, h,
                         argc > 5 ? std::max(1, std::atoi(argv[5])) : 1000,
                         std::vector<std::string>(argv + std::min(argc, 6), argv + argc));
  }
  if (argc >= 2 && std::strcmp(argv[1], "--passes") == 0)
    return runPassTable(*lib, argc > 2 ? std::atoi(argv[2]) : 1920, argc > 3 ? std::atoi(argv[3]) : 1080,
                        argc > 4 ? std::max(30, std::atoi(argv[4]) / 30 * 30) : 60);
  if ((argc == 3 || argc == 5) && std::strcmp(argv[1], "--instruction-frames") == 0) {
    const int w = argc == 5 ? std::atoi(argv[3]) : 320, h = argc == 5 ? std::atoi(argv[4]) : 180;
    if (w < 16 || h < 16 || w > 4096 || h > 4096) return 1;
    return runInstructionFrames(*lib, std::atoi(argv[2]), w, h);
  }
  if (argc == 2 && std::strcmp(argv[1], "--trace-allocations") == 0) {
    // Where steady-state allocations come from: a backtrace for each in five frames.
    const int w = 160, h = 90;
    auto target = host::RenderTarget::create(w, h, GL_RGBA8);
    host::InputTexture in = host::makeInputTexture(w, h, picture(w, h, 0));
    auto inst = host::PluginInstance::create(*lib, w, h, &error);
    if (!inst) return 1;
    for (int f = 0; f < 45; ++f) {
      if (f == 40) bench::traceAllocations(8);
      inst->setTime(f / 60.0);
      inst->process(&in, *target);
    }
    bench::traceAllocations(0);
    inst.reset();
    host::deleteInputTexture(in);
    return 0;
  }

  // Start-up: the first instance on the context, its first frame, then a second instance.
  {
    const int w = 1920, h = 1080;
    auto target = host::RenderTarget::create(w, h, GL_RGBA8);
    host::InputTexture in = host::makeInputTexture(w, h, picture(w, h, 0));
    glFinish();
    const double t0 = nowMs();
    auto first = host::PluginInstance::create(*lib, w, h, &error);
    if (!first) {
      std::fprintf(stderr, "orv_frame_bench: %s\n", error.c_str());
      return 1;
    }
    const double tInst = nowMs();
    first->setTime(0.0);
    first->process(&in, *target);
    glFinish();
    const double tFirst = nowMs();
    bench::hookGlew();  // the plugin has initialised GLEW by now
    const bench::Counts before = bench::snapshot();
    const double t1 = nowMs();
    auto second = host::PluginInstance::create(*lib, w, h, &error);
    second->setTime(0.0);
    second->process(&in, *target);
    glFinish();
    const double tSecond = nowMs();
    const bench::Counts c = bench::snapshot() - before;
    std::printf("start-up at 1920x1080: instantiate %.0f ms, first frame %.0f ms (total %.0f ms); "
                "second instance + first frame %.0f ms, %llu compiles/links\n",
                tInst - t0, tFirst - tInst, tFirst - t0, tSecond - t1, (unsigned long long)c.compiles);
    second.reset();
    first.reset();
    host::deleteInputTexture(in);
  }

  // The plugin low-passes the displacement per pixel up to 4 million output pixels.
  Yardstick yard(0), floorNine(9), floorOne(1);
  if (!yard.build() || !floorNine.build() || !floorOne.build()) {
    std::fprintf(stderr, "orv_frame_bench: the yardstick shader does not build\n");
    return 1;
  }
  const Variant variants[] = {
      {"default", [](host::PluginInstance&) {}},
      {"inertia 0", [](host::PluginInstance& i) { i.setParam("Inertia", 0.0f); }},
      {"debris Solid 1", [](host::PluginInstance& i) {
         i.setOption("Material", "Solid");
         i.setParam("Debris", 1.0f);
       }},
      {"render 50%", [](host::PluginInstance& i) { i.setOption("Render_Scale", "50%"); }},
      {"person", [](host::PluginInstance& i) { i.setOption("Scope", "Person"); }},
      {"motion", [](host::PluginInstance& i) { i.setOption("Motion_Mode", "Motion"); }},
  };
  const int sizes[][2] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
  const int maxSizes = argc > 2 ? std::atoi(argv[2]) : 3;
  const int maxVariants = argc > 3 ? std::atoi(argv[3]) : int(std::size(variants));

  StderrCapture capture;
  // lookup: by GL (glGetUniformLocation) + by name in the plugin's location cache.
  std::printf("%-11s %-15s %9s %9s %8s %8s %8s %8s %8s %9s | per frame: %6s %6s %6s %11s %7s\n", "size", "variant",
              "frame ms", "yard ms", "ratio", "stab", "fields", "main", "blit", "debris", "allocs", "GLobjs",
              "compil", "lookup gl+n", "GLcalls");
  for (int s = 0; s < maxSizes && s < 3; ++s) {
    const int w = sizes[s][0], h = sizes[s][1];
    auto target = host::RenderTarget::create(w, h, GL_RGBA8);
    std::vector<host::InputTexture> inputs;
    for (int f = 0; f < 8; ++f) inputs.push_back(host::makeInputTexture(w, h, picture(w, h, f * 7)));

    // Yardstick: the same number of frames on the same context. Every frame,
    // the yardstick's and the plugin's, is finished before the next starts:
    // llvmpipe drops an opaque full-screen draw that a later one in the same
    // batch covers, so unfinished back-to-back yardstick frames were mostly
    // never shaded (about a fifth of the finished cost at 1920 x 1080).
    auto timeShader = [&](const Yardstick& shader) {
      for (int f = 0; f < 3; ++f) shader.draw(inputs[0], target->framebuffer(), w, h);
      glFinish();
      const double start = nowMs();
      for (int f = 0; f < frames; ++f) {
        shader.draw(inputs[std::size_t(f) % inputs.size()], target->framebuffer(), w, h);
        glFinish();
      }
      return (nowMs() - start) / frames;
    };
    const double yardMs = timeShader(yard);
    const double floorMs = timeShader(double(w) * double(h) > 4000000.0 ? floorOne : floorNine);
    std::printf("%5dx%-5d %-15s %9.2f %9.2f %8.2f\n", w, h, "(floor)", floorMs, yardMs, floorMs / yardMs);

    for (int vi = 0; vi < maxVariants && vi < int(std::size(variants)); ++vi) {
      const Variant& v = variants[vi];
      if (const char* only = std::getenv("ORV_BENCH_VARIANT"); only && !std::strstr(v.name, only)) continue;
      auto instance = host::PluginInstance::create(*lib, w, h, &error);
      if (!instance) {
        capture.restore();
        std::fprintf(stderr, "orv_frame_bench: %s\n", error.c_str());
        return 1;
      }
      v.configure(*instance);
      double t = 0.0;
      // Warm-up: programs built on first need, warm-up counters, a full report, and the
      // specialised main program, which waits for its settings to hold for 24 frames.
      for (int f = 0; f < 30; ++f, t += 1.0 / 60.0) {
        instance->setTime(t);
        instance->process(&inputs[std::size_t(f) % inputs.size()], *target);
      }
      glFinish();
      capture.clear();
      const bench::Counts c0 = bench::snapshot();
      const double t0 = nowMs();
      for (int f = 0; f < frames; ++f, t += 1.0 / 60.0) {
        instance->setTime(t);
        instance->process(&inputs[std::size_t(f) % inputs.size()], *target);
        glFinish();
      }
      const double frameMs = (nowMs() - t0) / frames;
      const bench::Counts c = bench::snapshot() - c0;
      const std::vector<double> sec = capture.lastLine();
      auto per = [&](std::uint64_t n) { return double(n) / frames; };
      // The host's own process() adds 3 GL calls per frame (bind, viewport, unbind).
      char lookups[32];
      std::snprintf(lookups, sizeof lookups, "%.1f+%.1f", per(c.lookups), per(c.nameHashes));
      std::printf("%5dx%-5d %-15s %9.2f %9.2f %8.2f %8.2f %8.2f %8.2f %8.2f %9.2f | %16.1f %6.1f %6.1f %11s %7.1f\n", w,
                  h, v.name, frameMs, yardMs, frameMs / yardMs, sec[0], sec[1], sec[5], sec[6], sec[7],
                  per(c.allocations), per(c.glObjects), per(c.compiles), lookups, per(c.glCalls));
      std::fflush(stdout);
    }
    for (auto& in : inputs) host::deleteInputTexture(in);
  }
  capture.restore();
  return 0;
}
