// orv_soak: a long show in one process, at small sizes. Instances come and
// go and change size, parameters change every few seconds, each instance's
// host sends the time in seconds, in milliseconds or not at all, and every
// frame arrives with one of the host's bent GL states. At each sample point
// resident memory is read mid-show; then the transient instances go and the
// resident one returns to its defaults, and resident memory, the heap (in use and kept free) and the live GL
// objects are counted, with the program builds so far; the report gives their
// slopes per hour, also from the point where the program caches were full. Any failed frame (a failure code, a GL error, host
// state not handed back, a non-premultiplied pixel) makes it exit 1.
//
//   orv_soak [--minutes M | --seconds S] [--sample-seconds N] [--seed N] [--plugin PATH] [--trim]
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/GLErrors.h"
#include "host/HeadlessHost.h"
#include "host/HostGLState.h"
#include "host/HostStateCases.h"
#include "host/ObjectCensus.h"
#include "host/ProcessMemory.h"
#include "tools/CommandLine.h"

namespace {

using Clock = std::chrono::steady_clock;

using host::Heap;
using host::heapMiB;
using host::peakResidentMiB;
using host::residentMiB;

// The next program or shader name: Mesa hands them out from one counter and
// never reuses one, so the step between two samples counts the shader
// objects made meanwhile, three (a program, two stages) for each build.
GLuint nextShaderName() {
  const GLuint p = glCreateProgram();
  glDeleteProgram(p);
  return p;
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = x.size();
  if (n < 2) return 0.0;
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < n; ++i) mx += x[i], my += y[i];
  mx /= double(n), my /= double(n);
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < n; ++i) sxy += (x[i] - mx) * (y[i] - my), sxx += (x[i] - mx) * (x[i] - mx);
  return sxx > 0 ? sxy / sxx : 0.0;
}

std::vector<float> picture(int w, int h, int seed) {
  std::vector<float> p(std::size_t(w) * std::size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* c = &p[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      const float a = (x + y + seed) % 5 == 0 ? 0.5f : 1.0f;
      c[0] = a * float((x * 3 + seed) % 17) / 16.0f;
      c[1] = a * float((y * 5 + seed) % 13) / 12.0f;
      c[2] = a * float((x * 7 + y * 3) % 11) / 10.0f;
      c[3] = a;
    }
  return p;
}

enum class TimeUnit { seconds, milliseconds, none };
const char* const kUnitNames[] = {"seconds", "milliseconds", "no time"};

struct Layer {
  std::unique_ptr<host::PluginInstance> inst;
  std::unique_ptr<host::RenderTarget> target;
  TimeUnit unit = TimeUnit::seconds;
  Clock::time_point born;
};

struct Totals {
  long frames = 0, failedFrames = 0, stateFaults = 0, pixelFaults = 0, instances = 0, resizes = 0, paramSets = 0,
       bentFrames = 0, builds = 0;
  long perUnit[3] = {0, 0, 0};
};

class Soak {
 public:
  Soak(const host::PluginLibrary& l, unsigned seed) : lib(l), rng(seed) {}

  int run(double seconds, double sampleSeconds);

  // Hands malloc's free pages back before each sample, so resident memory
  // counts what is in use rather than what the allocator keeps for later.
  bool trimAtSamples = false;

 private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  double unit01() { return std::uniform_real_distribution<double>(0, 1)(rng); }
  bool addLayer(int w, int h, bool resident);
  void frame(Layer& layer);
  void changeParams(Layer& layer, int count);
  void resetToDefaults(Layer& layer);
  void fail(const char* what, const std::string& detail);

  const host::PluginLibrary& lib;
  std::mt19937 rng;
  std::vector<host::ParamInfo> params;
  std::vector<host::InputTexture> inputs;
  std::vector<Layer> layers;  // [0] is the resident layer
  Totals t;
  Clock::time_point start;
  int reportedFaults = 0;
};

void Soak::fail(const char* what, const std::string& detail) {
  if (reportedFaults++ < 20)
    std::fprintf(stderr, "soak: %s at frame %ld: %s\n", what, t.frames, detail.c_str());
}

bool Soak::addLayer(int w, int h, bool resident) {
  Layer layer;
  std::string error;
  layer.inst = host::PluginInstance::create(lib, w, h, &error);
  if (!layer.inst) {
    fail("instantiate failed", error);
    ++t.failedFrames;
    return false;
  }
  layer.target = host::RenderTarget::create(w, h, GL_RGBA32F);
  // Most hosts send seconds, the most used one milliseconds, a few nothing.
  const int u = uniform(0, 9);
  layer.unit = resident ? TimeUnit::seconds : u < 5 ? TimeUnit::seconds : u < 9 ? TimeUnit::milliseconds : TimeUnit::none;
  layer.inst->sendMilliseconds(layer.unit == TimeUnit::milliseconds);
  layer.born = Clock::now();
  ++t.instances;
  ++t.perUnit[int(layer.unit)];
  layers.push_back(std::move(layer));
  return true;
}

void Soak::changeParams(Layer& layer, int count) {
  for (int k = 0; k < count; ++k) {
    const host::ParamInfo& p = params[std::size_t(uniform(0, int(params.size()) - 1))];
    if (p.type == FF_TYPE_TEXT || p.type == FF_TYPE_FILE || p.type == FF_TYPE_BUFFER) continue;
    float v;
    if (p.type == FF_TYPE_OPTION && !p.optionValues.empty())
      v = p.optionValues[std::size_t(uniform(0, int(p.optionValues.size()) - 1))];
    else if (p.type == FF_TYPE_BOOLEAN || p.type == FF_TYPE_EVENT)
      v = float(uniform(0, 1));
    else
      v = float(p.min + (p.max - p.min) * unit01());
    layer.inst->setParam(p.index, v);
    ++t.paramSets;
  }
}

void Soak::resetToDefaults(Layer& layer) {
  for (const host::ParamInfo& p : params)
    if (p.type != FF_TYPE_TEXT && p.type != FF_TYPE_FILE && p.type != FF_TYPE_BUFFER)
      layer.inst->setParam(p.index, p.defaultValue);
}

void Soak::frame(Layer& layer) {
  const double age = std::chrono::duration<double>(Clock::now() - layer.born).count();
  if (layer.unit != TimeUnit::none) layer.inst->setTime(age);
  layer.inst->setBeat(128.0f, float(std::fmod(age * 128.0 / 240.0, 1.0)));
  const host::InputTexture& input = inputs[std::size_t(uniform(0, int(inputs.size()) - 1))];

  FFGLTextureStruct tex{FFUInt32(input.width), FFUInt32(input.height), FFUInt32(input.allocWidth),
                        FFUInt32(input.allocHeight), input.handle};
  FFGLTextureStruct* list[1] = {&tex};
  // Always with an input: a frame without one is refused by design.
  ProcessOpenGLStruct gl{1, list, layer.target->framebuffer()};
  const int w = layer.inst->width(), h = layer.inst->height();
  glBindFramebuffer(GL_FRAMEBUFFER, layer.target->framebuffer());
  glViewport(0, 0, w, h);
  layer.target->clear();
  // The host arrives with one piece of its GL state bent (its own list).
  const std::vector<host::HostStateCase>& cases = host::hostStateCases();
  host::HostStateSetter bent(cases[std::size_t(uniform(0, int(cases.size()) - 1))]);
  const host::HostFrame hostFrame{layer.target->framebuffer(), input.handle, w, h};
  const bool bend = bent.available();
  if (bend) {
    bent.apply(hostFrame);
    glViewport(0, 0, w, h);
    ++t.bentFrames;
  }
  const unsigned long errorsBefore = host::glErrorCount();
  const host::HostGLState before = host::HostGLState::take();
  const FFResult r = lib.callPointer(FF_PROCESS_OPENGL, &gl, layer.inst->id()).UIntValue;
  const std::string diff = before.diff(host::HostGLState::take());
  bool failed = r != FF_SUCCESS;
  if (failed) fail("frame failed", std::to_string(w) + "x" + std::to_string(h));
  if (host::glErrorCount() != errorsBefore) {
    failed = true;
    fail("GL error during the frame", bent.currentCase().name);
  }
  if (!diff.empty()) {
    ++t.stateFaults;
    failed = true;
    fail("host state not handed back", std::string(bent.currentCase().name) + ": " + diff);
  }
  if (bend) {
    if (!bent.depthStencilIntact(hostFrame)) {
      ++t.stateFaults;
      failed = true;
      fail("host depth or stencil written", bent.currentCase().name);
    }
    bent.revert(hostFrame);
  }
  // Every eighth frame's pixels: finite, premultiplied (float target, so
  // 1e-4 covers only the last multiply's rounding).
  if (r == FF_SUCCESS && t.frames % 8 == 0) {
    const std::vector<float> px = layer.target->readFloats();
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
      const float* c = &px[i];
      bool ok = std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3]) &&
                c[3] >= -1e-4f && c[3] <= 1.0001f;
      for (int k = 0; k < 3 && ok; ++k) ok = c[k] >= -1e-4f && c[k] <= c[3] + 1e-4f;
      if (!ok) {
        ++t.pixelFaults;
        failed = true;
        fail("pixel not premultiplied", std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
                                            std::to_string(c[2]) + " " + std::to_string(c[3]));
        break;
      }
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ++t.frames;
  if (failed) ++t.failedFrames;
}

int Soak::run(double seconds, double sampleSeconds) {
  params = lib.parameters();
  for (int i = 0; i < 4; ++i) {
    const int w = uniform(8, 64), h = uniform(4, 36);
    inputs.push_back(host::makeInputTexture(w, h, picture(w, h, i), w + uniform(0, 1) * uniform(0, 24),
                                            h + uniform(0, 1) * uniform(0, 24)));
  }
  const int baseW = 32, baseH = 12;
  if (!addLayer(baseW, baseH, true)) return 1;

  std::vector<double> sampleBusyMiB;  // resident memory just before the quiet point, mid-show
  std::vector<double> sampleHours, sampleMiB, sampleHeap, sampleFree, sampleObjects, samplePrograms;
  start = Clock::now();
  const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  double nextParams = 0, nextEvent = 5, nextSample = sampleSeconds;
  // A real host draws at most at its output rate; this one at 30 frames a second.
  const auto framePeriod = std::chrono::microseconds(1000000 / 30);
  std::unique_ptr<host::ObjectCensus> lastCensus;
  const GLuint firstShaderName = nextShaderName();
  int maxVariants = 0;
  auto sample = [&](double at) {
    sampleBusyMiB.push_back(residentMiB());
    // The quiet point: only the resident layer, back at its defaults and size.
    while (layers.size() > 1) layers.pop_back();
    resetToDefaults(layers[0]);
    if (layers[0].inst->width() != baseW || layers[0].inst->height() != baseH) {
      layers[0].inst->resize(baseW, baseH);
      layers[0].target = host::RenderTarget::create(baseW, baseH, GL_RGBA32F);
    }
    for (int f = 0; f < 2; ++f) frame(layers[0]);
    glFinish();
    const host::ObjectCensus census = host::ObjectCensus::take(host::NextNames::censusRange());
#if defined(__GLIBC__)
    if (trimAtSamples) malloc_trim(0);
#endif
    const double mib = residentMiB();
    const Heap heap = heapMiB();
    const long builds = long(nextShaderName() - firstShaderName) / 3;
    const bool grew = !sampleObjects.empty() && census.total() > int(sampleObjects.back());
    // Programs with no build in flight: a build holds its two stages until it is done.
    const int programs = census.live[5] - census.live[6] / 2;
    int variants = 0;
    for (const host::ObjectCensus::Object& o : census.objects) variants += o.kind == 5 && o.label == "main variant";
    maxVariants = std::max(maxVariants, variants);
    sampleHours.push_back(at / 3600.0);
    sampleMiB.push_back(mib);
    sampleHeap.push_back(heap.inUse);
    sampleFree.push_back(heap.freeHeld);
    sampleObjects.push_back(census.total());
    samplePrograms.push_back(programs);
    t.builds = builds;
    std::printf("soak: %7.1f s  frames %ld  instances %ld  builds %ld  resident %.1f MiB  heap %.1f MiB (free %.1f)  "
                "GL objects %d (%s main variants %d)  failed %ld\n",
                at, t.frames, t.instances, builds, mib, heap.inUse, heap.freeHeld, census.total(),
                census.describe().c_str(), variants, t.failedFrames);
    // What is new since the last sample, by label: a cache filling up names
    // the same few things once; a leak names new ones every time.
    if (grew && lastCensus)
      std::printf("soak:          new: %.400s\n", census.newSince(*lastCensus).c_str());
    lastCensus = std::make_unique<host::ObjectCensus>(census);
    std::fflush(stdout);
  };
  sample(0.0);

  while (Clock::now() < end) {
    const Clock::time_point tick = Clock::now();
    const double now = elapsed();
    if (now >= nextParams) {
      for (Layer& layer : layers) changeParams(layer, uniform(1, 4));
      nextParams = now + 2.0 + 3.0 * unit01();
    }
    if (now >= nextEvent) {
      // Alone, the resident layer gets company; otherwise one of add, remove, resize.
      const int e = layers.size() == 1 ? 0 : uniform(0, 2);
      if (e == 0 && layers.size() < 3) {
        const int w = uniform(16, 64);
        addLayer(w, uniform(8, std::max(8, w * 2 / 3)), false);
      } else if (e == 1 && layers.size() > 1) {
        layers.erase(layers.begin() + uniform(1, int(layers.size()) - 1));
      } else {
        Layer& layer = layers[std::size_t(uniform(0, int(layers.size()) - 1))];
        const int w = uniform(16, 64), h = uniform(8, std::max(8, w * 2 / 3));
        if (layer.inst->resize(w, h)) {
          layer.target = host::RenderTarget::create(w, h, GL_RGBA32F);
          ++t.resizes;
        } else {
          fail("resize failed", std::to_string(w) + "x" + std::to_string(h));
          ++t.failedFrames;
        }
      }
      nextEvent = now + 2.0 + 4.0 * unit01();
    }
    for (Layer& layer : layers) frame(layer);
    if (now >= nextSample) {
      sample(now);
      nextSample += sampleSeconds;
    }
    std::this_thread::sleep_until(tick + framePeriod);
  }
  const double total = elapsed();
  sample(total);
  layers.clear();
  for (host::InputTexture& i : inputs) host::deleteInputTexture(i);
  glFinish();
  // With every instance gone the heap in use falls back; what resident memory
  // keeps is pages malloc holds free, which a trim hands back.
  const Heap after = heapMiB();
  const double residentAfter = residentMiB();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  const double residentTrimmed = residentMiB();

  // The first tenth of the run warms up (program caches fill as settings
  // come round): the slopes start after it, and never at the first sample,
  // taken before any transient instance.
  std::size_t first = 1;
  while (first + 2 < sampleHours.size() && sampleHours[first] * 3600.0 < 0.1 * total) ++first;
  // The caches are full from the last sample that saw more programs than
  // any before it: after that only what leaks can still grow.
  std::size_t full = first;
  for (std::size_t i = 1; i < samplePrograms.size(); ++i)
    if (samplePrograms[i] > *std::max_element(samplePrograms.begin(), samplePrograms.begin() + std::ptrdiff_t(i)))
      full = std::max(full, i);
  std::printf("soak: duration %.1f min, frames %ld (%.1f per second), failed frames %ld (state %ld, pixels %ld), "
              "GL errors %lu\n",
              total / 60.0, t.frames, double(t.frames) / total, t.failedFrames, t.stateFaults, t.pixelFaults,
              host::glErrorCount());
  std::printf("soak: instances %ld (%s %ld, %s %ld, %s %ld), resizes %ld, parameter sets %ld, bent-state frames %ld\n",
              t.instances, kUnitNames[0], t.perUnit[0], kUnitNames[1], t.perUnit[1], kUnitNames[2], t.perUnit[2],
              t.resizes, t.paramSets, t.bentFrames);
  std::printf("soak: program builds %ld (%.2f per instance); programs %.0f at most (main variants %d), the last new "
              "high at %.1f min\n",
              t.builds, t.instances > 0 ? double(t.builds) / double(t.instances) : 0.0,
              *std::max_element(samplePrograms.begin(), samplePrograms.end()), maxVariants, sampleHours[full] * 60.0);
  std::printf("soak: every instance gone: heap in use %.1f MiB, kept free %.1f MiB; resident %.1f "
              "MiB, %.1f after malloc_trim (with the resident instance at the start: heap %.1f MiB)\n",
              after.inUse, after.freeHeld, residentAfter, residentTrimmed, sampleHeap.front());
  // Each figure: its slope after the warm-up, over the second half (caches
  // that fill up flatten there, a leak keeps its slope) and from the sample
  // where the program count last rose.
  auto report = [&](const char* name, const char* unit, const char* format, const std::vector<double>& y) {
    auto over = [&](std::size_t from) {
      const std::vector<double> x(sampleHours.begin() + std::ptrdiff_t(from), sampleHours.end()),
          v(y.begin() + std::ptrdiff_t(from), y.end());
      return slope(x, v);
    };
    const std::size_t half = first + (y.size() - first) / 2;
    const auto [lo, hi] = std::minmax_element(y.begin() + std::ptrdiff_t(full), y.end());
    std::string line = std::string("soak: ") + name + " " + format + " -> " + format + " %s, slope %+.2f %s/h over %zu samples"
                       " (second half %+.2f %s/h; after the caches filled, %zu samples, %+.2f %s/h, range " + format +
                       " to " + format + ")\n";
    std::printf(line.c_str(), y[first], y.back(), unit, over(first), unit, y.size() - first, over(half), unit,
                y.size() - full, over(full), unit, *lo, *hi);
  };
  report("resident memory", "MiB", "%.1f", sampleMiB);
  report("resident mid-show", "MiB", "%.1f", sampleBusyMiB);
  report("heap in use", "MiB", "%.1f", sampleHeap);
  report("heap kept free", "MiB", "%.1f", sampleFree);
  report("live GL objects", "objects", "%.0f", sampleObjects);
  std::printf("soak: peak resident %.1f MiB\n", peakResidentMiB());
  const bool ok = t.failedFrames == 0 && host::glErrorCount() == 0;
  std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60.0, minutes = 0.0, sampleSeconds = 0.0;
  unsigned seed = 20261214u;
  bool trim = false;
  std::string plugin = std::getenv("ORV_PLUGIN") ? std::getenv("ORV_PLUGIN") : ORV_DEFAULT_PLUGIN;
  cli::CommandLine line("orv_soak", R"(A long show in one process, at small sizes: instances come and go, parameters
change, every frame arrives with a bent host GL state. Reports resident memory,
the heap and live GL objects per sample and their slopes per hour; exits 1 on
any failed frame.)");
  CLI::App& app = line.app();
  CLI::Option* inMinutes = cli::addNumber(app, "--minutes", minutes, 0.0, 1e5, "M", "how long to play, in minutes");
  app.add_option("--seconds", seconds, "how long to play, in seconds (default 60)")
      ->check(cli::number(0.0, 1e7))
      ->type_name("S")
      ->excludes(inMinutes);
  app.add_option("--sample-seconds", sampleSeconds,
                 "seconds between samples (default: about sixty a run, 5 to 60 s apart)")
      ->check(cli::number(0.0, 1e7))
      ->type_name("N");
  cli::addNumber(app, "--seed", seed, 0u, 4294967295u, "N", "the show's random choices (default 20261214)");
  app.add_option("--plugin", plugin, "the plugin library (default: $ORV_PLUGIN, else the build's)")->type_name("PATH");
  app.add_flag("--trim", trim, "give the heap's free memory back (malloc_trim) before each sample");
  if (std::optional<int> done = line.parse(argc, argv)) return *done;
  if (*inMinutes) seconds = minutes * 60.0;
  if (seconds <= 0) seconds = 60.0;
  // About sixty samples a run, none closer than 5 s, none further than a minute apart.
  if (sampleSeconds <= 0) sampleSeconds = std::clamp(seconds / 60.0, 5.0, 60.0);
  std::string error;
  auto context = host::GLContext::create(4, 1, &error);
  if (!context) {
    std::fprintf(stderr, "orv_soak: %s\n", error.c_str());
    return 2;
  }
  host::setGLErrorHandler([](const std::string& report) { std::fprintf(stderr, "soak: %s\n", report.c_str()); });
  auto lib = host::PluginLibrary::load(plugin, &error);
  if (!lib || !lib->initialise()) {
    std::fprintf(stderr, "orv_soak: cannot load %s: %s\n", plugin.c_str(), error.c_str());
    return 2;
  }
  std::printf("soak: %s, %.0f s, a sample every %.0f s, seed %u%s\n", plugin.c_str(), seconds, sampleSeconds, seed,
              trim ? ", malloc_trim before each sample" : "");
  int status;
  {
    Soak soak(*lib, seed);
    soak.trimAtSamples = trim;
    status = soak.run(seconds, sampleSeconds);
  }
  lib->deinitialise();
  return status;
}
