// One draw pass's bindings: program, target framebuffer and viewport, and
// sampler textures with their uniforms. Ending the scope unbinds exactly the
// units it bound (texture 0, unit 0 active) and the program; the framebuffer
// bound before is put back by the section's ScopedFBORestore, and the
// viewport by the section, since several passes share both.
#pragma once
#include <cstdint>

#include "kit/ffglex/FFGLShader.h"
#include "kit/ffglex/TextureUnits.h"
#include "pipeline/OffscreenTarget.h"

namespace orv {

class PassScope {
 public:
  template <typename Names>
  PassScope(ffglex::FFGLShader& program, const Names& names) : u(use(program).Slots(names)) {}
  ~PassScope() {
    for (int unit = 0; unit < ffglex::kTextureUnitCount; ++unit)
      if (bound & (1u << unit)) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
      }
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
  }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

  // Draws into `fbo` over (0, 0, width, height).
  void target(GLuint fbo, int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, width, height);
  }
  void target(const OffscreenTarget& t) { target(t.framebuffer(), t.width(), t.height()); }

  // Binds `texture` on `unit` and points the sampler in `slot` at it.
  void sampler(int slot, int unit, GLuint texture) {
    bind(unit, texture);
    u.SetInt(slot, unit);
  }
  // The same on the lowest unit this pass has not bound yet.
  void sampler(int slot, GLuint texture) {
    int unit = 0;
    while (bound & (1u << unit)) ++unit;
    sampler(slot, unit, texture);
  }
  // Rebinds a unit between draws of one pass.
  void bind(int unit, GLuint texture) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    bound |= 1u << unit;
  }

  const ffglex::UniformSlots u;

 private:
  static ffglex::FFGLShader& use(ffglex::FFGLShader& program) {
    program.Use();
    return program;
  }
  std::uint32_t bound = 0;
};

}  // namespace orv
