// The yardstick: a bare single-pass fluted-glass shader (five samples of
// three reads, like the glass effect) that the benchmark draws itself on the
// plugin's context. Built with floor taps it also does the least a default
// plugin frame must add per output pixel: the "(floor)" row.
#pragma once

#include "host/HeadlessHost.h"
#include "kit/ffglex/FFGLScreenQuad.h"

namespace bench {

class Yardstick {
 public:
  // floorTaps 0: the bare yardstick.
  explicit Yardstick(int floorTaps) : taps(floorTaps) {}
  ~Yardstick();
  Yardstick(const Yardstick&) = delete;
  Yardstick& operator=(const Yardstick&) = delete;

  bool build();
  void draw(const host::InputTexture& in, GLuint fbo, int w, int h) const;

 private:
  int taps;
  GLuint program = 0;
  GLuint field = 0;             // the floor's displacement field
  ffglex::FFGLScreenQuad quad;  // the same quad the plugin draws with
};

}  // namespace bench
