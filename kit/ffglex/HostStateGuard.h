// Saves the GL state a plugin call may touch and puts it back on scope exit,
// so hosts that cache state (or call with non-default state) find it as they
// left it; and puts every piece of state that could bend our own draws into
// the state they were written for, so a sloppy host still gets the right
// picture.
//
// The contract, per piece of state:
// - Saved and restored, changed by our passes: draw/read framebuffers,
//   viewport, program, vertex array, array buffer, active unit, the 2D
//   texture on units 0..15, the clear colour.
// - Forced for the whole call, handed back as found (only what differs from
//   what we need is touched, so a host in default state pays for the reads
//   alone): blending, scissor, depth and stencil tests, face culling, colour
//   logic op, rasterizer discard, primitive restart, clip distances 0..7 off;
//   colour writes on for draw buffers 0..7; polygon mode fill; front face
//   counter-clockwise; last-vertex provoking; clip control lower-left /
//   minus-one-to-one (only where the context has clip control); no buffer on
//   the pixel unpack, pixel pack and query targets (a null upload pointer
//   would read a host buffer, a query result would land in one); sampler
//   object 0 on units 0..15. The kit binds its own sampler over the host's
//   input on unit 0 (ffglqs::Plugin), so the host's filter, wrap and mipmap
//   settings on its texture do not reach us; its swizzle does (its intent).
// - Not touched, because the forced state above makes it inert: blend
//   equations, factors and constant colour (blending is off), depth and
//   stencil functions, ops and write masks (both tests off, and we clear
//   colour only, so the host's depth and stencil buffers are never written),
//   scissor box, polygon offset, line width and point size (we fill
//   triangles), pixel-store modes (our uploads carry no client data and we
//   read nothing back).
// - The host's to keep: framebuffer sRGB (our own targets are linear formats
//   where it does nothing; the final draw into the host framebuffer honours
//   the host's choice), the host framebuffer's draw and read buffers and
//   multisampling, the swizzle of its input texture. Our own framebuffers
//   carry their own draw buffers, which the host cannot reach.
#pragma once
#include <cstdint>

#include <GL/glew.h>

#include "kit/ffglex/TextureUnits.h"

namespace ffglex {

class HostStateGuard {
 public:
  static constexpr int kUnits = kTextureUnitCount;  // every unit the plugin samples from
  static constexpr int kDrawBuffers = 8;  // colour masks checked (GL 3+ has at least 8)

  HostStateGuard();
  ~HostStateGuard();
  HostStateGuard(const HostStateGuard&) = delete;
  HostStateGuard& operator=(const HostStateGuard&) = delete;

 private:
  void forceOwnState();
  void restoreForcedState();

  GLint drawFbo = 0, readFbo = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  GLint program = 0, vao = 0, arrayBuffer = 0, activeTexture = GL_TEXTURE0;
  GLint textures[kUnits] = {};
  GLint samplers[kUnits] = {};
  GLfloat clearColor[4] = {0, 0, 0, 0};

  // What the host had where it differed from what we force.
  std::uint32_t capsWereOn = 0;        // bit i: kForcedOff[i] was enabled
  std::uint32_t maskedBuffers = 0;     // bit i: draw buffer i had a colour channel off
  GLboolean colourMasks[kDrawBuffers][4] = {};
  GLint polygonMode[2] = {GL_FILL, GL_FILL};
  GLint frontFace = GL_CCW, provokingVertex = GL_LAST_VERTEX_CONVENTION;
  GLint clipOrigin = GL_LOWER_LEFT, clipDepthMode = GL_NEGATIVE_ONE_TO_ONE;
  GLint unpackBuffer = 0, packBuffer = 0, queryBuffer = 0;
};

}  // namespace ffglex
