// The real plugin library as a host sees it: loaded by the headless host and
// spoken to only through plugMain.
#pragma once
#include <memory>
#include <string>
#include <utility>

#include "GLTestSupport.h"
#include "host/HeadlessHost.h"

namespace orvtest {

// Initialised: FF_INITIALISE_V2 has answered success. Deinitialised: the
// library is fresh, whatever earlier tests in the process left behind.
enum class PluginStart { Deinitialised, Initialised };

// The build's plugin library (or the one at `path`); null with `error` set
// when it will not load or initialise.
std::unique_ptr<host::PluginLibrary> openPluginLibrary(PluginStart start, std::string* error,
                                                       const std::string& path = ORV_PLUGIN_PATH);

// A fresh context with the plugin library (the build's, or the one at
// `path`) loaded in `lib`; it is deinitialised again after each test.
class PluginLibraryTest : public GLTest {
 protected:
  explicit PluginLibraryTest(PluginStart start = PluginStart::Deinitialised, std::string path = ORV_PLUGIN_PATH)
      : start_(start), path_(std::move(path)) {}
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<host::PluginLibrary> lib;

 private:
  PluginStart start_;
  std::string path_;
};

// The same, initialised before each test.
class InitialisedPluginTest : public PluginLibraryTest {
 protected:
  explicit InitialisedPluginTest(std::string path = ORV_PLUGIN_PATH)
      : PluginLibraryTest(PluginStart::Initialised, std::move(path)) {}
};

}  // namespace orvtest
