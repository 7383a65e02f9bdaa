// Two builds' analysis fields and pictures side by side. --fields writes
// every field texture's stored values, hashed per frame, for a moving clip
// through each scope and mask source; --fields-compare says which case,
// texture and frame part. --clip writes a clip's pictures with given options;
// --clip-compare measures how far a changed build moves them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bench/frame/BenchCore.h"
#include "bench/frame/FieldTextures.h"
#include "bench/frame/Modes.h"

namespace bench {

namespace {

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

std::uint64_t fnv1a(const std::vector<std::uint16_t>& v) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint16_t x : v) {
    h = (h ^ (x & 0xffu)) * 1099511628211ull;
    h = (h ^ (x >> 8)) * 1099511628211ull;
  }
  return h;
}

}  // namespace

// --fields FILE [FRAMES]: a moving clip through each scope and mask source,
// with and without a reader of the motion field (debris), at 320 x 180
// (fields 480 x 270) and 320 x 240 (480 x 360). After every frame each field
// texture's stored half floats (every channel of every texel) are hashed and
// written as one line with the output picture's hash: `case frame label hash
// values`. Two builds' files are compared with --fields-compare.
int dumpFields(const host::PluginLibrary& lib, const std::string& path, int frames) {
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
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return fail("cannot write %s", path.c_str());
  std::uint64_t values = 0;
  const char* rawFrameText = std::getenv("ORV_FIELDS_RAW_FRAME");
  const int rawFrame = rawFrameText ? std::atoi(rawFrameText) : 0;
  for (const FieldCase& c : cases) {
    // ORV_FIELDS_CASE: only the cases whose name contains it.
    if (const char* only = std::getenv("ORV_FIELDS_CASE"); only && !std::strstr(c.name, only)) continue;
    std::vector<std::string> wanted = {"MaskHistory0", "MaskHistory1",  "Physics0",     "Physics1",    "Spring0",
                                       "Spring1",      "PhysicsSignal", "InertiaField", "Stabilised0", "Stabilised1"};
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
    auto inst = makeInstance(lib, c.w, c.h);
    if (!inst) {
      std::fclose(out);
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
        if (const char* dir = std::getenv("ORV_FIELDS_RAW"); dir && f == rawFrame) {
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
int dumpClip(const host::PluginLibrary& lib, const std::string& path, int frames, int w, int h,
             const std::vector<std::string>& options) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return fail("cannot write %s", path.c_str());
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  auto inst = makeInstance(lib, w, h);
  if (!inst) {
    std::fclose(out);
    return 1;
  }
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

int compareClips(const std::string& a, const std::string& b) {
  const File fa = openFile(a, "rb"), fb = fa ? openFile(b, "rb") : File(nullptr, &std::fclose);
  if (!fa || !fb) return 1;
  std::uint8_t x[65536], y[65536];
  unsigned long long n = 0, sum = 0, over = 0;
  int worst = 0;
  for (;;) {
    const std::size_t ra = std::fread(x, 1, sizeof x, fa.get()), rb = std::fread(y, 1, sizeof y, fb.get());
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
  std::printf("%llu channels: max diff %d/255, mean %.4f/255, %llu above 1/255\n", n, worst,
              n ? double(sum) / double(n) : 0.0, over);
  return 0;
}

// Line by line: which case, texture and frame differ between two --fields files.
int compareFields(const std::string& a, const std::string& b) {
  const File fa = openFile(a, "r"), fb = fa ? openFile(b, "r") : File(nullptr, &std::fclose);
  if (!fa || !fb) return 1;
  char la[256], lb[256];
  std::size_t lines = 0, differ = 0;
  unsigned long long values = 0;
  for (;;) {
    const bool ra = std::fgets(la, sizeof la, fa.get()) != nullptr, rb = std::fgets(lb, sizeof lb, fb.get()) != nullptr;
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
  std::printf("%zu textures x frames compared (%llu values), %zu differ -> %s\n", lines, values, differ,
              differ == 0 ? "bit-identical" : "DIFFERENT");
  return differ == 0 ? 0 : 2;
}

}  // namespace bench
