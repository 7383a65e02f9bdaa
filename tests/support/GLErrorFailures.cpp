#include "GLErrorFailures.h"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "host/GLErrors.h"

namespace orvtest {
namespace {

std::atomic<int> g_allowed{0};

void failTest(const std::string& report) {
  if (g_allowed.load() == 0) ADD_FAILURE() << report;
}

// Installed before main: nothing in a test binary calls into this file, so
// the build links it whole.
[[maybe_unused]] const bool g_installed = [] {
  host::setGLErrorHandler(failTest);
  return true;
}();

}  // namespace

AllowGLErrors::AllowGLErrors() : start(host::glErrorCount()) { ++g_allowed; }
AllowGLErrors::~AllowGLErrors() { --g_allowed; }
unsigned long AllowGLErrors::seen() const { return host::glErrorCount() - start; }

}  // namespace orvtest
