// Registers the plugin's identity record and factory at library load, before
// the host's first call.
#include "effects/glass/IMAG_Brindlecast.h"
#include "kit/FFGLPluginInfo.h"
#include "plugin/Identity.h"

namespace {

FFResult createBrindlecast(CFFGLPlugin** ppOutInstance) {
  if (!ppOutInstance) return FF_FAIL;
  *ppOutInstance = new IMAG_Brindlecast();
  return FF_SUCCESS;
}

const CFFGLPluginInfo g_pluginInfo(createBrindlecast, orv::identity::kUniqueID, orv::identity::kName,
                                   orv::identity::kApiMajor, orv::identity::kApiMinor,
                                   orv::identity::kVersionMajor, orv::identity::kVersionMinor, FF_EFFECT, "", "");

}  // namespace
