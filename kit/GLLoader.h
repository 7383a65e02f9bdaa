// Loads the GL entry points (GLEW) on the host's current context.
#pragma once

namespace ffgl {
// True when a context is current and the entry points the plugin needs are
// loaded. Reloads when the current context differs from the last one seen.
bool EnsureGLEntryPoints();
}  // namespace ffgl
