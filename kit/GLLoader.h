// Loads the GL entry points (GLEW) once per process, on the first current
// context. On Linux (GLX, EGL) the pointers are the GL library's dispatch
// stubs and serve every context. On Windows wglGetProcAddress answers per
// driver (ICD) and pixel format; hosts render with one driver, whose
// pointers serve all its contexts, so one load holds there too. A host that
// mixes drivers of different vendors in one process is not supported.
// Loading again on every context switch would rewrite the pointers while
// another thread calls through them.
#pragma once

namespace ffgl {
// True when a context is current and the entry points the plugin needs are
// loaded; loads them the first time. Safe from any thread.
bool EnsureGLEntryPoints();

// For tests: how many times the entry points were loaded in this process.
unsigned long GLEntryPointLoads();
}  // namespace ffgl
