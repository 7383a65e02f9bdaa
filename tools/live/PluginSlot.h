// The plugin a live window runs, and its replacements. The library file is
// watched; when it changes (a rebuild) a private copy of the new file is
// loaded and instantiated beside the running one, the parameter values are
// carried over by name, and only then does it take the old one's place. A
// file that fails to load, initialise or instantiate leaves the last good
// plugin running and says why. Everything goes through the plugin interface.
//
// A plugin that crashes in a call (the crash guard catches it) is dropped
// without another call into it; the last version that drew a frame before it
// is loaded again from its kept copy, with the kept values, and the slot
// waits for the file to change.
#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/HeadlessHost.h"

namespace live {

// One loaded library with its instance; released in the right order (the
// GL context must be current).
struct LoadedPlugin {
  std::unique_ptr<host::PluginLibrary> library;
  std::unique_ptr<host::PluginInstance> instance;
  bool initialised = false;
  std::vector<host::ParamInfo> params;
  std::string name;  // the plugin's own name (FF_GET_INFO)
  std::string copy;  // the private copy it was loaded from
  bool keepCopy = false;  // the copy outlives it, as the version to fall back to
  bool drewFrame = false;
  ~LoadedPlugin();
};

struct FileStamp {
  bool exists = false;
  long long size = 0, mtimeNs = 0, inode = 0;
  bool operator==(const FileStamp&) const = default;
  static FileStamp of(const std::string& path);
};

class PluginSlot {
 public:
  PluginSlot();
  ~PluginSlot();
  PluginSlot(const PluginSlot&) = delete;
  PluginSlot& operator=(const PluginSlot&) = delete;

  // Loads `path` at width x height on the current context. On failure the
  // running plugin (if any) stays and `error()` says why.
  bool load(const std::string& path, int width, int height);
  // Polls the file (call about every frame, it looks at most 4 times a
  // second); true when it changed and stayed unchanged for one look, i.e. a
  // rebuild finished writing it.
  bool fileSettled();
  const std::string& path() const { return file; }
  LoadedPlugin* plugin() { return current.get(); }
  const LoadedPlugin* plugin() const { return current.get(); }
  const std::string& error() const { return lastError; }
  double lastLoadMs() const { return loadMs; }
  int loads() const { return loadCount; }

  // Parameter values by name: kept across reloads and plugin swaps.
  void set(const host::ParamInfo& p, float value);
  float value(const host::ParamInfo& p) const;
  void resetToDefault(const host::ParamInfo& p) { set(p, p.defaultValue); }
  const std::map<std::string, float>& values() const { return byName; }
  // Sends every kept value that the running plugin has (after a load).
  void applyValues();
  bool resize(int width, int height);
  // The running plugin drew a frame: from now on it is a version to fall back to.
  void frameDrawn();
  // After plugin calls: empty, or (once per crash) what crashed and what
  // runs now; the last good version is reloaded at width x height.
  std::string recoverFromCrash(int width, int height);
  // Releases the running plugin (the GL context must be current).
  void unload() { current.reset(); }

 private:
  std::unique_ptr<LoadedPlugin> open(const std::string& path, int width, int height, std::string& error);

  std::string file, scratchDir, fallbackCopy, fallbackName;
  std::unique_ptr<LoadedPlugin> current;
  std::map<std::string, float> byName;
  std::string lastError;
  double loadMs = 0.0;
  int loadCount = 0, copyCount = 0;
  FileStamp seen, pending;
  bool pendingChange = false;
  const LoadedPlugin* crashSeen = nullptr;
  std::chrono::steady_clock::time_point lastLook{};
};

// Clamps `value` into the parameter's range; an option value not among the
// options falls back to the default.
float fitValue(const host::ParamInfo& p, float value);

}  // namespace live
