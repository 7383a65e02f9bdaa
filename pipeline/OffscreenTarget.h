// One colour texture attached to one framebuffer: RGBA8, RGBA16F or RGBA32F,
// linear filtering, clamped edges, no mipmaps. Allocated exactly when its
// framebuffer name is non-zero. Release is explicit; the destructor never
// touches GL.
#pragma once
#include <GL/glew.h>

namespace orv {

class OffscreenTarget {
 public:
  OffscreenTarget() = default;
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  // Refused when already allocated. Restores the previous framebuffer bindings.
  bool create(int width, int height, GLenum internalFormat, const char* label = nullptr);
  void release();
  // Clears to transparent with the viewport at the target's size; restores
  // the framebuffer bindings but leaves the viewport to the caller.
  void clear() const;

  bool allocated() const { return fbo != 0; }
  int width() const { return w; }
  int height() const { return h; }
  GLenum format() const { return internalFormat; }
  GLuint texture() const { return tex; }
  GLuint framebuffer() const { return fbo; }

 private:
  int w = 0, h = 0;
  GLenum internalFormat = 0;
  GLuint fbo = 0;
  GLuint tex = 0;
};

// Two targets used alternately: read member `index`, write the other, flip.
struct TargetPair {
  OffscreenTarget member[2];
  int index = 0;

  OffscreenTarget& current() { return member[index]; }
  OffscreenTarget& other() { return member[index ^ 1]; }
  void flip() { index ^= 1; }
  bool allocated() const { return member[0].allocated() && member[1].allocated(); }
  void release() {
    member[0].release();
    member[1].release();
  }
};

}  // namespace orv
