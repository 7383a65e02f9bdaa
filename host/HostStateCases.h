// The GL state real hosts leave behind when they call a plugin: one named
// list, so tests and orv_render (--host-state NAME) start frames the way a
// sloppy host would. A case changes one piece of state before the plugin
// call and puts the default back after it; it only uses GL and the host's
// own objects (its framebuffer and input texture), never the plugin.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>

namespace host {

// The host objects a case may change state on.
struct HostFrame {
  GLuint framebuffer = 0;  // the host's output framebuffer (colour attachment 0)
  GLuint inputTexture = 0;
  int width = 0, height = 0;
};

struct HostStateObjects;

struct HostStateCase {
  const char* name;
  const char* description;
  // The host framebuffer gets a depth-stencil attachment while the case is on.
  bool depthStencil;
  // Value the depth and stencil buffers hold while the case is on (they must keep it).
  float depthValue;
  int stencilValue;
  bool (*available)();  // null: every 4.1 context has it
  void (*apply)(const HostFrame&, HostStateObjects&);
  void (*revert)(const HostFrame&, HostStateObjects&);
};

// Every case, "default" (nothing changed) first.
const std::vector<HostStateCase>& hostStateCases();
// Null when there is no case of that name.
const HostStateCase* findHostStateCase(const std::string& name);
// The names, comma-separated (for usage texts).
std::string hostStateCaseNames();

// Objects a case creates (buffers, samplers, a depth-stencil buffer) and
// what it saved to put back.
struct HostStateObjects {
  GLuint buffer = 0;
  GLuint samplers[8] = {};
  GLuint depthStencil = 0;
  GLint savedBox[4] = {0, 0, 0, 0};
};

// Applies one case around plugin calls on the current context; owns the
// objects the case needs (release with the context current).
class HostStateSetter {
 public:
  explicit HostStateSetter(const HostStateCase& c) : state(&c) {}
  ~HostStateSetter();
  HostStateSetter(const HostStateSetter&) = delete;
  HostStateSetter& operator=(const HostStateSetter&) = delete;

  const HostStateCase& currentCase() const { return *state; }
  bool available() const { return !state->available || state->available(); }
  // Changes the state; binds `frame.framebuffer` for drawing and reading.
  void apply(const HostFrame& frame);
  // Puts the default back and detaches what apply attached.
  void revert(const HostFrame& frame);
  // Whether the host framebuffer's depth and stencil still hold what apply
  // cleared them to (true for cases without the attachment). Call between
  // apply and revert.
  bool depthStencilIntact(const HostFrame& frame) const;

 private:
  const HostStateCase* state;
  HostStateObjects objects;
};

}  // namespace host
