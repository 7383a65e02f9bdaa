// The sampler the kit reads host input textures through: linear, clamped to
// the edge, no mipmaps, the same as our own targets carry. With it bound the
// host's filter, wrap and mipmap settings on its texture (an incomplete
// mipmap chain would read black) no longer reach our passes.
#pragma once
#include <GL/glew.h>

namespace ffglex {

class InputSampler {
 public:
  InputSampler() = default;
  InputSampler(const InputSampler&) = delete;
  InputSampler& operator=(const InputSampler&) = delete;

  bool Initialise();
  void Release();
  bool IsReady() const { return sampler != 0; }
  GLuint Name() const { return sampler; }

 private:
  GLuint sampler = 0;
};

// Binds a sampler on one unit for a scope, then sampler 0 (the host's own
// sampler bindings are put back by the HostStateGuard around the call).
class ScopedSamplerBinding {
 public:
  ScopedSamplerBinding(GLuint textureUnit, GLuint sampler) : unit(textureUnit) { glBindSampler(unit, sampler); }
  ~ScopedSamplerBinding() { glBindSampler(unit, 0); }
  ScopedSamplerBinding(const ScopedSamplerBinding&) = delete;
  ScopedSamplerBinding& operator=(const ScopedSamplerBinding&) = delete;

 private:
  GLuint unit;
};

}  // namespace ffglex
