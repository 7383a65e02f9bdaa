// orv_render: renders a picture through the plugin with our headless host.
// For now: one frame of a generated test picture to a PNG.
#include <cmath>
#include <cstdio>
#include <string>

#include "host/HeadlessHost.h"
#include "tools/ImageIO.h"

namespace {

imageio::Image testPicture(int w, int h) {
  imageio::Image img{w, h, std::vector<float>(std::size_t(w) * std::size_t(h) * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / float(w), v = (y + 0.5f) / float(h);
      float* p = &img.rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      const bool check = ((x / 24) + (y / 24)) % 2 == 0;
      p[0] = 0.5f + 0.5f * std::sin(6.2832f * u * 2.0f);
      p[1] = v;
      p[2] = check ? 0.9f : 0.2f;
      p[3] = 1.0f;
    }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : "brindlecast.png";
  const int w = argc > 2 ? std::atoi(argv[2]) : 640;
  const int h = argc > 3 ? std::atoi(argv[3]) : 360;
  std::string error;
  auto context = host::GLContext::create(4, 1, &error);
  if (!context) {
    std::fprintf(stderr, "orv_render: %s\n", error.c_str());
    return 1;
  }
  std::string path = ORV_DEFAULT_PLUGIN;
  if (const char* env = std::getenv("ORV_PLUGIN")) path = env;
  auto lib = host::PluginLibrary::load(path, &error);
  if (!lib || !lib->initialise()) {
    std::fprintf(stderr, "orv_render: cannot load %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  auto instance = host::PluginInstance::create(*lib, w, h, &error);
  if (!instance) {
    std::fprintf(stderr, "orv_render: %s\n", error.c_str());
    return 1;
  }
  const imageio::Image picture = testPicture(w, h);
  host::InputTexture input = host::makeInputTexture(w, h, picture.rgba);
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  instance->setTime(0.0);
  if (instance->process(&input, *target) != FF_SUCCESS) {
    std::fprintf(stderr, "orv_render: the plugin refused the frame\n");
    return 1;
  }
  imageio::Image result{w, h, target->readFloats()};
  instance.reset();
  host::deleteInputTexture(input);
  if (!imageio::writePNG(out, result, true, &error)) {
    std::fprintf(stderr, "orv_render: %s\n", error.c_str());
    return 1;
  }
  std::printf("wrote %s (%dx%d)\n", out.c_str(), w, h);
  return 0;
}
