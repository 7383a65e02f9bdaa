/*
 * Opens the plugin library in a requested start state for GL tests; the fixture does this only
 * after the base GL setup succeeds, and it deinitialises and drops the library before the base
 * teardown runs.
 */
#include "PluginLibraryFixture.h"

namespace orvtest {

std::unique_ptr<host::PluginLibrary> openPluginLibrary(PluginStart start, std::string* error,
                                                       const std::string& path) {
  auto lib = host::PluginLibrary::load(path, error);
  if (!lib) return nullptr;
  if (start == PluginStart::Deinitialised) {
    // Earlier tests in the process may have left the library initialised.
    lib->deinitialise();
  } else if (!lib->initialise()) {
    if (error) *error = "FF_INITIALISE_V2 failed for " + path;
    return nullptr;
  }
  return lib;
}

void PluginLibraryTest::SetUp() {
  GLTest::SetUp();
  if (HasFatalFailure()) return;
  std::string error;
  lib = openPluginLibrary(start_, &error, path_);
  ASSERT_TRUE(lib) << error;
}

void PluginLibraryTest::TearDown() {
  // This runs before the reset so that the library is left deinitialised for later tests in the
  // same process.
  if (lib) lib->deinitialise();
  lib.reset();
  GLTest::TearDown();
}

}  // namespace orvtest
