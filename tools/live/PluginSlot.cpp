/*
 * Keeps one running plugin and swaps in rebuilt ones without losing it. open() copies the library
 * into a private scratch folder, then loads, initialises, instantiates and reads its parameters,
 * giving up with a message at the first step that fails; load() swaps the result in only after
 * every step succeeded. fileSettled() compares stat stamps to notice a finished rebuild, and the
 * caller then calls load(). Values live in byName, keyed by parameter name, are fitted by fitValue
 * and are re-sent after each swap. recoverFromCrash() resets GL state and reopens the fallback
 * copy that load() kept from the last version that drew a frame.
 */
#include "tools/live/PluginSlot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace live {

// Teardown order matters: the instance goes before the library is deinitialised, and the library
// is unloaded before its file is removed. Removal errors go into `ec` and are ignored. A copy
// marked keepCopy stays on disk as the fallback.
LoadedPlugin::~LoadedPlugin() {
  instance.reset();
  if (library && initialised) library->deinitialise();
  library.reset();
  std::error_code ec;
  if (!copy.empty() && !keepCopy) std::filesystem::remove(copy, ec);
}

// A stat failure returns the stamp with exists false and all numbers zero. Comparing size,
// nanosecond mtime and inode catches both an in-place rewrite and a file replaced by a new one.
FileStamp FileStamp::of(const std::string& path) {
  FileStamp s;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.size = st.st_size;
  s.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  s.inode = (long long)st.st_ino;
  return s;
}

// Option parameters accept only an exact match among optionValues. Every other type is clamped to
// the range with its ends put in order, so min 1, max 0 and value 2 gives 1.
float fitValue(const host::ParamInfo& p, float value) {
  if (p.type == FF_TYPE_OPTION) {
    for (float v : p.optionValues)
      if (v == value) return value;
    return p.defaultValue;
  }
  const float lo = std::min(p.min, p.max), hi = std::max(p.min, p.max);
  return std::clamp(value, lo, hi);
}

PluginSlot::PluginSlot() {
  // Libraries are loaded from private copies: the dynamic loader hands back
  // the already loaded library for a path it knows, and a build that
  // rewrites the file in place must never touch the pages we run.
  std::string pattern = (std::filesystem::temp_directory_path() / "orv_live-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place. If it fails, scratchDir stays empty and every open()
  // then refuses with a message.
  if (::mkdtemp(pattern.data())) scratchDir = pattern;
}

PluginSlot::~PluginSlot() {
  // The plugin is released before remove_all, so its library is unloaded before its file
  // disappears. Kept fallback copies go with the folder.
  current.reset();
  if (!scratchDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(scratchDir, ec);
  }
}

std::unique_ptr<LoadedPlugin> PluginSlot::open(const std::string& path, int width, int height, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "no plugin library at " + path;
    return nullptr;
  }
  if (scratchDir.empty()) {
    error = "no temporary folder to load the plugin from";
    return nullptr;
  }
  // The counter gives each load its own file name, so the loader never sees a known path. Example:
  // the third load of /build/fx.so becomes <scratch>/3-fx.so.
  const std::string copy =
      scratchDir + "/" + std::to_string(++copyCount) + "-" + std::filesystem::path(path).filename().string();
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "cannot copy " + path + ": " + ec.message();
    return nullptr;
  }
  // On every early return below, `p` is destroyed with keepCopy false, so its copy is deleted
  // again.
  auto p = std::make_unique<LoadedPlugin>();
  p->copy = copy;  // kept while it runs: the version to go back to after a crash of the next
  std::string why;
  p->library = host::PluginLibrary::load(copy, &why);
  if (!p->library) {
    std::string::size_type at;
    while ((at = why.find(copy)) != std::string::npos) why.replace(at, copy.size(), path);
    error = "not a plugin library: " + why;
    return nullptr;
  }
  const PluginInfoStruct* info = p->library->info();
  if (!info) {
    error = p->library->crashed() ? path + " " + p->library->crashText()
                                  : "not a plugin library: " + path + " refuses FF_GET_INFO";
    return nullptr;
  }
  // Only FFGL 2 and later is accepted. A 1.x library is refused before FF_INITIALISE_V2 is ever
  // called.
  if (info->APIMajorVersion < 2) {
    error = path + " speaks FFGL " + std::to_string(info->APIMajorVersion) + "." +
            std::to_string(info->APIMinorVersion) + "; this host needs FFGL 2";
    return nullptr;
  }
  // strnlen stops at the array's end, because PluginName need not be terminated.
  p->name.assign(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
  if (!p->library->initialise()) {
    error = p->name + " (" + path + ") " +
            (p->library->crashed() ? p->library->crashText() : std::string("refuses FF_INITIALISE_V2"));
    return nullptr;
  }
  // Set only after a successful initialise, so ~LoadedPlugin deinitialises only what was
  // initialised.
  p->initialised = true;
  p->instance = host::PluginInstance::create(*p->library, width, height, &why);
  if (!p->instance) {
    error = p->name + " (" + path + ") " +
            (p->library->crashed()
                 ? p->library->crashText()
                 : "cannot be instantiated at " + std::to_string(width) + "x" + std::to_string(height) + ": " + why);
    return nullptr;
  }
  p->params = p->library->parameters(p->instance->id());
  // Reading the parameter list is a plugin call too, so it can crash and is checked like the
  // others.
  if (p->library->crashed()) {
    error = p->name + " (" + path + ") " + p->library->crashText();
    return nullptr;
  }
  return p;
}

bool PluginSlot::load(const std::string& path, int width, int height) {
  const auto start = std::chrono::steady_clock::now();
  // The file is stamped before opening it, even if the load then fails. A failed build is
  // therefore not retried until the file changes again.
  file = path;
  seen = FileStamp::of(path);
  pendingChange = false;
  std::string error;
  std::unique_ptr<LoadedPlugin> next = open(path, width, height, error);
  if (!next) {
    lastError = error;
    return false;
  }
  // Only a version that has drawn a frame and has not crashed becomes the fallback. The previous
  // fallback file is deleted unless it is that same copy.
  if (current && current->drewFrame && !current->library->crashed()) {
    // The running version becomes the one to fall back to.
    std::error_code ec;
    if (!fallbackCopy.empty() && fallbackCopy != current->copy) std::filesystem::remove(fallbackCopy, ec);
    fallbackCopy = current->copy;
    fallbackName = current->name;
    current->keepCopy = true;
  }
  current = std::move(next);  // the old instance and library go only now
  // The new plugin has not crashed, so any crash note about the old one is cleared.
  crashSeen = nullptr;
  applyValues();
  lastError.clear();
  loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ++loadCount;
  return true;
}

bool PluginSlot::fileSettled() {
  const auto now = std::chrono::steady_clock::now();
  // Looks at the file at most every 250 ms. With no path set it never reports a change.
  if (file.empty() || now - lastLook < std::chrono::milliseconds(250)) return false;
  lastLook = now;
  const FileStamp stamp = FileStamp::of(file);
  if (!pendingChange) {
    // First look after a change: remember it as pending, but wait. Example: at 0 ms the size
    // differs from seen, so pending is set; at 250 ms the stamp is unchanged, so it returns true.
    if (stamp == seen) return false;
    pendingChange = true;
    pending = stamp;
    return false;
  }
  if (!(stamp == pending)) {  // still being written
    pending = stamp;
    return false;
  }
  pendingChange = false;
  seen = stamp;
  // A file that vanished settles too, but gives false, so nothing is loaded from a missing path.
  return stamp.exists;
}

void PluginSlot::set(const host::ParamInfo& p, float v) {
  // The value is fitted and stored even when no plugin runs. It then reaches the next plugin that
  // has a parameter of this name, through applyValues().
  v = fitValue(p, v);
  byName[p.name] = v;
  if (current && current->instance) current->instance->setParam(p.index, v);
}

float PluginSlot::value(const host::ParamInfo& p) const {
  const auto it = byName.find(p.name);
  // A stored value is fitted again to this ParamInfo, because a rebuilt plugin may have changed
  // the range or options under the same name.
  return it == byName.end() ? p.defaultValue : fitValue(p, it->second);
}

void PluginSlot::applyValues() {
  if (!current || !current->instance) return;
  for (const host::ParamInfo& p : current->params) {
    const auto it = byName.find(p.name);
    // Only parameters the new plugin still declares are sent. Names it dropped stay in byName for
    // a later build.
    if (it != byName.end()) current->instance->setParam(p.index, fitValue(p, it->second));
  }
}

void PluginSlot::frameDrawn() {
  if (current) current->drewFrame = true;
}

namespace {
// What a host's frame needs bound or off; the crash left the rest undefined.
void resetHostState() {
  // Unbinds and disables the state a crashed call may have left behind, then drains glGetError so
  // its errors do not count against the next frame.
  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_FRAMEBUFFER_SRGB,
                     GL_RASTERIZER_DISCARD})
    glDisable(cap);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  while (glGetError() != GL_NO_ERROR) {
  }
}
}  // namespace

std::string PluginSlot::recoverFromCrash(int width, int height) {
  // crashSeen makes each crash produce a message only once, however often this is called after it.
  if (!current || !current->library->crashed() || crashSeen == current.get()) return {};
  crashSeen = current.get();
  resetHostState();
  std::string text = current->name + " " + current->library->crashText();
  if (fallbackCopy.empty() || !std::filesystem::exists(fallbackCopy)) {
    // With no usable fallback the crashed plugin stays in `current`, and the message says the slot
    // waits for a new file.
    lastError = text + "; waiting for a new build of " + file;
    return lastError;
  }
  std::string error;
  // The fallback is copied again to a new scratch file like any load, so the kept fallback file
  // itself is never the one mapped.
  std::unique_ptr<LoadedPlugin> back = open(fallbackCopy, width, height, error);
  if (!back) {
    lastError = text + "; the last good version (" + fallbackName + ") does not load again: " + error;
    return lastError;
  }
  // Marked as having drawn, so it stays the fallback if the next rebuild loads and crashes too.
  back->drewFrame = true;
  current = std::move(back);
  crashSeen = nullptr;
  applyValues();
  lastError = text + "; back to the last good version of " + current->name + " until " + file + " changes";
  return lastError;
}

bool PluginSlot::resize(int width, int height) {
  // False when no instance runs or the instance refuses the new size.
  return current && current->instance && current->instance->resize(width, height);
}

}  // namespace live
