// The texture units the plugin samples from. The effect's own passes (main,
// pre, state) give each field its own unit; the framework's analysis and
// debris passes take units from 0 up in the order they bind. The host-state
// guard saves and restores exactly these.
#pragma once

namespace ffglex {

enum TextureUnit : int {
  kUnitInput = 0,
  kUnitMask = 1,
  kUnitMotion = 3,
  kUnitPre = 4,
  kUnitPhysics = 5,
  kUnitReveal = 6,
  kUnitState = 8,
  kUnitEcho0 = 9,  // echoes 0..3 on consecutive units
  kUnitInertia = 15,
  kTextureUnitCount = 16,
};
static_assert(kUnitEcho0 + 3 < kUnitInertia, "echo units run into the inertia field");

}  // namespace ffglex
