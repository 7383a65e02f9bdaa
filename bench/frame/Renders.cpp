// --renders FILE: every glass style through the plugin after a few frames of
// a moving picture, each case's last picture appended to FILE as RGBA8;
// --compare A B: how far two such files part, case by case, for a
// before/after comparison of two builds or two drivers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/FileContents.h"
#include "bench/frame/BenchCore.h"
#include "bench/frame/FieldTextures.h"
#include "bench/frame/Modes.h"

namespace bench {

namespace {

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

// Both files of a comparison must be made with the same subset of cases.
std::vector<RenderCase> selectedCases(const RenderOptions& o) {
  const std::vector<RenderCase> all = renderCases();
  if (o.cases.empty()) return all;
  std::vector<RenderCase> v;
  for (int i : o.cases) v.push_back(all.at(std::size_t(i)));  // the command line keeps them in range
  return v;
}

// Writes DIR/PREFIX-LABEL.f32 for each analysis field texture: width, height
// (two int32) and then every channel as float.
void dumpFieldFloats(const char* dir, const std::string& prefix) {
  static const std::vector<std::string> wanted = {
      "FieldA",  "MaskHistory0",  "MaskHistory1",      "Physics0",     "Physics1", "Spring0",
      "Spring1", "PhysicsSignal", "PhysicsNeighbours", "InertiaField", "Motion0",  "Motion1"};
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

}  // namespace

int renderCaseCount() { return int(renderCases().size()); }

int dumpRenders(const host::PluginLibrary& lib, const std::string& path, const RenderOptions& options) {
  const int w = options.width, h = options.height;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return fail("cannot write %s", path.c_str());
  const Inputs inputs(w, h, 4);
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  // ORV_RENDERS_RAW=DIR: every frame's field textures as raw floats, to see
  // where two drivers' fields part.
  const char* rawDir = std::getenv("ORV_RENDERS_RAW");
  for (const RenderCase& c : selectedCases(options)) {
    auto inst = makeInstance(lib, w, h);
    if (!inst) {
      std::fclose(out);
      return 1;
    }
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
      inst->process(&inputs[f], *target);
      if (rawDir) dumpFieldFloats(rawDir, std::string(c.style) + (c.studio3D ? "-3d" : "") + "-" + std::to_string(f));
    }
    const std::vector<std::uint8_t> px = target->readRGBA8();
    std::fwrite(px.data(), 1, px.size(), out);
  }
  std::fclose(out);
  return 0;
}

int compareRenders(const std::string& a, const std::string& b, const RenderOptions& options) {
  const std::string fileX = fileContents(a).value_or(""), fileY = fileContents(b).value_or("");
  const auto* x = reinterpret_cast<const std::uint8_t*>(fileX.data());
  const auto* y = reinterpret_cast<const std::uint8_t*>(fileY.data());
  const std::vector<RenderCase> cases = selectedCases(options);
  if (fileX.empty() || fileX.size() != fileY.size() || fileX.size() % cases.size() != 0) {
    std::printf("renders differ in size\n");
    return 1;
  }
  const std::size_t per = fileX.size() / cases.size();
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
    std::printf("worst %d/255; %d of %zu cases beyond %d/255 in more than %d pixels or above %d/255 -> %s\n", worstAll,
                failedCases, cases.size(), tol, options.pixels, options.cap,
                failedCases == 0 ? "within tolerance" : "DIFFERENT");
    return failedCases == 0 ? 0 : 2;
  }
  std::printf("worst %d/255 -> %s\n", worstAll, worstAll <= 1 ? "same within rounding" : "DIFFERENT");
  return worstAll <= 1 ? 0 : 2;
}

}  // namespace bench
