// A shared library that loads but exports no plugMain: a host must refuse it.
#include "kit/FFGLTypes.h"

FF_EXPORT int orvNotAPlugin() { return 42; }
