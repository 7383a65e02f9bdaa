// Resizes premultiplied pictures (so colours do not bleed from transparent
// pixels) with a separable tent filter that widens when shrinking.
#pragma once
#include "tools/ImageIO.h"

namespace imageio {

Image resize(const Image& src, int width, int height);

}  // namespace imageio
