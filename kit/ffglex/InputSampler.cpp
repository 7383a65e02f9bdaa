#include "kit/ffglex/InputSampler.h"

namespace ffglex {

bool InputSampler::Initialise() {
  if (sampler) return true;
  glGenSamplers(1, &sampler);
  if (!sampler) return false;
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return true;
}

void InputSampler::Release() {
  if (sampler) glDeleteSamplers(1, &sampler);
  sampler = 0;
}

}  // namespace ffglex
