// GL errors seen by the host's contexts, reported as they happen. Every
// context the host makes asks for debug output, delivered synchronously, so
// a report names the plugin call that was running (or none: the host's own
// GL). Only GL_DEBUG_TYPE_ERROR messages are asked for.
#pragma once
#include <string>

#include "kit/FFGLTypes.h"

namespace host {

// Receives each error's text on the thread of the failing call, inside it.
// Process-wide; null (the default) only counts.
using GLErrorHandler = void (*)(const std::string& report);
// Returns the handler it replaces.
GLErrorHandler setGLErrorHandler(GLErrorHandler handler);
// Errors reported since the process started, on every context.
unsigned long glErrorCount();

// "FF_PROCESS_OPENGL" for 17; "function code N" for a code we do not name.
std::string functionCodeName(FFUInt32 code);

namespace detail {
// Turns on error reporting on the current context (after GLEW is loaded).
void enableGLErrorReports();

// Marks a plugMain call as running on this thread, for the reports.
class PluginCallScope {
 public:
  explicit PluginCallScope(FFUInt32 code);
  ~PluginCallScope();
  PluginCallScope(const PluginCallScope&) = delete;
  PluginCallScope& operator=(const PluginCallScope&) = delete;

 private:
  long previous;
};
}  // namespace detail

}  // namespace host
