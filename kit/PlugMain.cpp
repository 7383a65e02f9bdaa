// plugMain: the FFGL 2.1 dispatcher. Metadata is answered from a prototype
// instance; instance calls are checked against the live instances, so a host
// that passes null, stale or foreign ids gets FF_FAIL instead of a crash.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kit/CFFGLPlugin.h"
#include "kit/FFGLPluginInfo.h"
#include "kit/FreedMemory.h"
#include "kit/GLCaps.h"
#include "kit/GLLoader.h"
#include "kit/Log.h"
#include "kit/ffglex/HostStateGuard.h"
#include "kit/ffglex/SharedProgramTable.h"

namespace {

CFFGLPlugin* g_prototype = nullptr;
std::mutex g_instancesMutex;
struct LiveInstance {
  CFFGLPlugin* plugin;
  void* context;  // current at instantiation: its programs are kept while instances live there
};
std::vector<LiveInstance> g_instances;

FFMixed uintResult(FFUInt32 v) {
  FFMixed r;
  r.PointerValue = nullptr;  // zero the whole union first
  r.UIntValue = v;
  return r;
}

FFMixed pointerResult(const void* p) {
  FFMixed r;
  r.PointerValue = const_cast<void*>(p);
  return r;
}

FFMixed failPointer() {
  FFMixed r;
  r.PointerValue = reinterpret_cast<void*>(std::uintptr_t(FF_FAIL));
  return r;
}

FFMixed floatResult(float f) {
  FFUInt32 bits;
  std::memcpy(&bits, &f, sizeof bits);
  return uintResult(bits);
}

float floatFromBits(FFUInt32 bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// No platform we run on maps the first 64 KiB of the address space, so a
// "pointer" there is a host's mistake (an index where a struct belongs, a
// null): refused before it is read. Null counts too.
bool plausiblePointer(const void* p) { return reinterpret_cast<std::uintptr_t>(p) >= 0x10000u; }

CFFGLPlugin* createInstance() {
  const CFFGLPluginInfo* info = ffgl::CurrentPluginInfo();
  if (!info || !info->GetFactoryMethod()) return nullptr;
  CFFGLPlugin* p = nullptr;
  if (info->GetFactoryMethod()(&p) != FF_SUCCESS) {
    delete p;
    return nullptr;
  }
  return p;
}

// Hosts with a render thread per output may instantiate on two threads at once.
std::mutex g_prototypeMutex;

bool initialise() {
  std::lock_guard<std::mutex> lock(g_prototypeMutex);
  if (!g_prototype) g_prototype = createInstance();
  return g_prototype != nullptr;
}

void deinitialise() {
  std::lock_guard<std::mutex> lock(g_prototypeMutex);
  delete g_prototype;
  g_prototype = nullptr;
}

// Hosts that unload the library without FF_DEINITIALISE would leak the
// prototype; it holds no GL objects, so freeing it at unload is safe.
struct PrototypeAtUnload {
  ~PrototypeAtUnload() { deinitialise(); }
} g_prototypeAtUnload;

// The prototype for metadata; initialises on the fly when the host skipped it.
CFFGLPlugin* metadata() { return initialise() ? g_prototype : nullptr; }

// With g_instancesMutex held.
std::vector<LiveInstance>::iterator findInstance(const CFFGLPlugin* plugin) {
  return std::find_if(g_instances.begin(), g_instances.end(),
                      [&](const LiveInstance& l) { return l.plugin == plugin; });
}

CFFGLPlugin* liveInstance(FFInstanceID id) {
  if (!id) return nullptr;
  std::lock_guard<std::mutex> lock(g_instancesMutex);
  auto it = findInstance(static_cast<CFFGLPlugin*>(id));
  return it == g_instances.end() ? nullptr : it->plugin;
}

FFMixed instantiateGL(const FFGLViewportStruct* viewport) {
  if (!viewport) return failPointer();
  if (!initialise()) return failPointer();
  if (!ffgl::EnsureGLEntryPoints()) return failPointer();
  // A new instance may be on a new context that took an old one's handle.
  ffgl::ForgetGLCaps();
  CFFGLPlugin* instance = createInstance();
  if (!instance) return failPointer();
  void* context = ffglex::JoinProgramContext();
  FFResult r;
  {
    ffglex::HostStateGuard guard;
    r = instance->InitGL(viewport);
  }
  if (r != FF_SUCCESS) {
    delete instance;
    ffglex::LeaveProgramContext(context);
    return failPointer();
  }
  std::lock_guard<std::mutex> lock(g_instancesMutex);
  g_instances.push_back({instance, context});
  return pointerResult(instance);
}

FFMixed deinstantiateGL(CFFGLPlugin* instance) {
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_instancesMutex);
    auto it = findInstance(instance);
    if (it != g_instances.end()) {
      context = it->context;
      g_instances.erase(it);
    }
  }
  if (ffgl::EnsureGLEntryPoints()) {
    ffglex::HostStateGuard guard;
    instance->DeInitGL();
  }
  delete instance;
  // Deletes GL objects only where that context is current (so the loader worked).
  ffglex::LeaveProgramContext(context);
  ffgl::ReturnFreedMemory(ffgl::FreedBy::InstanceEnd);
  return uintResult(FF_SUCCESS);
}

FFMixed processOpenGL(CFFGLPlugin* instance, ProcessOpenGLStruct* pGL) {
  if (!pGL) return uintResult(FF_FAIL);
  // The pointers inside the struct too: only the first input is ever read.
  if (pGL->numInputTextures > 0 && pGL->inputTextures &&
      (!plausiblePointer(pGL->inputTextures) || (pGL->inputTextures[0] && !plausiblePointer(pGL->inputTextures[0]))))
    return uintResult(FF_FAIL);
  if (!ffgl::EnsureGLEntryPoints()) return uintResult(FF_FAIL);
  ffglex::HostStateGuard guard;
  return uintResult(instance->ProcessOpenGL(pGL));
}

// Every function code whose input is a pointer, with the answer a bad one
// gets: FF_FAIL, or for the two string getters the null they answer for
// anything they cannot name.
enum class BadPointerAnswer { fail, failPointer, null };
struct PointerInput {
  FFUInt32 code;
  BadPointerAnswer answer;
};
constexpr PointerInput kPointerInputs[] = {
    {FF_SET_PARAMETER, BadPointerAnswer::fail},
    {FF_PROCESS_OPENGL, BadPointerAnswer::fail},
    {FF_INSTANTIATE_GL, BadPointerAnswer::failPointer},
    {FF_SET_TIME, BadPointerAnswer::fail},
    {FF_RESIZE, BadPointerAnswer::fail},
    {FF_GET_PARAMETER_ELEMENT_NAME, BadPointerAnswer::null},
    {FF_GET_PARAMETER_ELEMENT_VALUE, BadPointerAnswer::fail},
    {FF_SET_PARAMETER_ELEMENT_VALUE, BadPointerAnswer::fail},
    {FF_SET_BEATINFO, BadPointerAnswer::fail},
    {FF_SET_HOSTINFO, BadPointerAnswer::fail},
    {FF_GET_RANGE, BadPointerAnswer::fail},
    {FF_GET_THUMBNAIL, BadPointerAnswer::fail},
    {FF_GET_FILE_PARAMETER_EXTENSION, BadPointerAnswer::null},
    {FF_GET_PARAMETER_EVENTS, BadPointerAnswer::fail},
    {FF_GET_SEPARATOR_ELEMENT_INDEX, BadPointerAnswer::fail},
    {FF_GET_PARAM_GROUP, BadPointerAnswer::fail},
    {FF_GET_PARAM_DISPLAY_NAME, BadPointerAnswer::fail},
};

// The answer to a call whose pointer input is not plausible; false when
// the code takes no pointer or the pointer is plausible.
bool refuseBadPointer(FFUInt32 code, const void* input, FFMixed& answer) {
  for (const PointerInput& p : kPointerInputs) {
    if (p.code != code) continue;
    if (plausiblePointer(input)) return false;
    answer = p.answer == BadPointerAnswer::null          ? pointerResult(nullptr)
             : p.answer == BadPointerAnswer::failPointer ? failPointer()
                                                         : uintResult(FF_FAIL);
    return true;
  }
  return false;
}

// Copies a string into a host buffer without a terminating NUL (codes 50, 51).
FFMixed copyToHost(const GetStringStruct* request, const std::string& text) {
  if (!request || !plausiblePointer(request->stringBuffer.address) || request->stringBuffer.maxToWrite == 0)
    return uintResult(FF_FAIL);
  const std::size_t n = std::min<std::size_t>(request->stringBuffer.maxToWrite, text.size());
  std::memcpy(request->stringBuffer.address, text.data(), n);
  return uintResult(FF_SUCCESS);
}

FFMixed dispatch(FFUInt32 code, FFMixed in, FFInstanceID id) {
  FFMixed refused;
  if (refuseBadPointer(code, in.PointerValue, refused)) return refused;
  switch (code) {
    case FF_GET_INFO: {
      const CFFGLPluginInfo* info = ffgl::CurrentPluginInfo();
      return info ? pointerResult(info->GetPluginInfo()) : failPointer();
    }
    case FF_GET_EXTENDED_INFO: {
      const CFFGLPluginInfo* info = ffgl::CurrentPluginInfo();
      return info ? pointerResult(info->GetPluginExtendedInfo()) : failPointer();
    }
    case FF_INITIALISE_V2:
      return uintResult(initialise() ? FF_SUCCESS : FF_FAIL);
    case FF_DEINITIALISE:
      deinitialise();
      return uintResult(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS: {
      CFFGLPlugin* m = metadata();
      return m ? uintResult(m->GetNumParams()) : uintResult(FF_FAIL);
    }
    case FF_GET_PARAMETER_NAME: {
      CFFGLPlugin* m = metadata();
      ffglqs::Param* p = m ? m->GetParamInfo(in.UIntValue) : nullptr;
      return pointerResult(p ? p->GetName().c_str() : nullptr);
    }
    case FF_GET_PARAMETER_DEFAULT: {
      CFFGLPlugin* m = metadata();
      ffglqs::Param* p = m ? m->GetParamInfo(in.UIntValue) : nullptr;
      return p ? floatResult(p->GetDefault()) : uintResult(FF_FAIL);
    }
    case FF_GET_PARAMETER_TYPE: {
      CFFGLPlugin* m = metadata();
      ffglqs::Param* p = m ? m->GetParamInfo(in.UIntValue) : nullptr;
      return p ? uintResult(p->GetType()) : uintResult(FF_FAIL);
    }
    case FF_GET_PLUGIN_CAPS: {
      CFFGLPlugin* m = metadata();
      if (!m) return uintResult(FF_FAIL);
      switch (in.UIntValue) {
        case FF_CAP_SET_TIME: return uintResult(m->GetTimeSupported() ? FF_SUPPORTED : FF_UNSUPPORTED);
        case FF_CAP_MINIMUM_INPUT_FRAMES: return uintResult(m->GetMinInputs());
        case FF_CAP_MAXIMUM_INPUT_FRAMES: return uintResult(m->GetMaxInputs());
        case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
          return uintResult(m->GetTopLeftTextureSupported() ? FF_SUPPORTED : FF_UNSUPPORTED);
        default: return uintResult(FF_FALSE);
      }
    }
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
      CFFGLPlugin* m = metadata();
      ffglqs::Param* p = m ? m->GetParamInfo(in.UIntValue) : nullptr;
      return p ? uintResult(FFUInt32(p->GetNumElements())) : uintResult(FF_FAIL);
    }
    case FF_GET_PARAMETER_ELEMENT_NAME: {
      auto* req = static_cast<const GetParameterElementNameStruct*>(in.PointerValue);
      CFFGLPlugin* m = metadata();
      ffglqs::Param* p = (req && m) ? m->GetParamInfo(req->ParameterNumber) : nullptr;
      return pointerResult(p ? p->GetElementName(req->ElementNumber) : nullptr);
    }
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
      auto* req = static_cast<const GetParameterElementValueStruct*>(in.PointerValue);
      CFFGLPlugin* m = metadata();
      ffglqs::Param* p = (req && m) ? m->GetParamInfo(req->ParameterNumber) : nullptr;
      float v = 0.0f;
      return (p && p->GetElementValue(req->ElementNumber, v)) ? floatResult(v) : uintResult(FF_FAIL);
    }
    case FF_GET_PARAMETER_USAGE: {
      CFFGLPlugin* m = metadata();
      return (m && m->GetParamInfo(in.UIntValue)) ? uintResult(FF_USAGE_STANDARD) : uintResult(FF_FAIL);
    }
    case FF_GET_PRAMETER_VISIBILITY: {
      CFFGLPlugin* m = metadata();
      return (m && m->GetParamInfo(in.UIntValue)) ? uintResult(FF_TRUE) : uintResult(FF_FAIL);
    }
    case FF_GET_RANGE: {
      auto* req = static_cast<GetRangeStruct*>(in.PointerValue);
      if (!req) return uintResult(FF_FAIL);
      CFFGLPlugin* m = metadata();
      ffglqs::Param* p = m ? m->GetParamInfo(req->parameterNumber) : nullptr;
      const ffglqs::Range r = p ? p->GetRange() : ffglqs::Range{};
      req->range.min = r.min;
      req->range.max = r.max;
      return uintResult(FF_SUCCESS);
    }
    case FF_GET_PLUGIN_SHORT_NAME: {
      const CFFGLPluginInfo* info = ffgl::CurrentPluginInfo();
      return pointerResult(info ? info->GetShortName() : nullptr);
    }
    case FF_GET_THUMBNAIL: {
      if (auto* req = static_cast<GetThumbnailStruct*>(in.PointerValue)) req->width = req->height = 0;
      return uintResult(FF_FAIL);
    }
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
    case FF_GET_NUM_ELEMENT_SEPARATORS:
      return uintResult(0);
    case FF_GET_FILE_PARAMETER_EXTENSION:
      return pointerResult(nullptr);
    case FF_GET_SEPARATOR_ELEMENT_INDEX:
      return uintResult(0xFFFFFFFFu);
    case FF_GET_PARAM_GROUP: {
      auto* req = static_cast<const GetStringStruct*>(in.PointerValue);
      CFFGLPlugin* m = metadata();
      ffglqs::Param* p = m ? m->GetParamInfo(req->parameterNumber) : nullptr;
      if (!p) return uintResult(FF_FAIL);
      return copyToHost(req, p->GetGroup());
    }
    case FF_INSTANTIATE_GL:
      return instantiateGL(static_cast<const FFGLViewportStruct*>(in.PointerValue));
    default:
      break;
  }

  // Everything below needs a live instance.
  CFFGLPlugin* instance = liveInstance(id);
  switch (code) {
    case FF_GET_PARAMETER_DISPLAY: {
      if (!instance) return failPointer();
      const char* text = instance->GetParameterDisplay(in.UIntValue);
      return text ? pointerResult(text) : failPointer();
    }
    case FF_SET_PARAMETER: {
      auto* req = static_cast<const SetParameterStruct*>(in.PointerValue);
      if (!instance || !req) return uintResult(FF_FAIL);
      return uintResult(instance->SetFloatParameter(req->ParameterNumber, floatFromBits(req->NewParameterValue.UIntValue)));
    }
    case FF_GET_PARAMETER: {
      if (!instance || !instance->GetParamInfo(in.UIntValue)) return uintResult(FF_FAIL);
      return floatResult(instance->GetFloatParameter(in.UIntValue));
    }
    case FF_GET_INPUT_STATUS:
      return uintResult(instance ? instance->GetInputStatus(in.UIntValue) : FF_FAIL);
    case FF_PROCESS_OPENGL:
      return instance ? processOpenGL(instance, static_cast<ProcessOpenGLStruct*>(in.PointerValue))
                      : uintResult(FF_FAIL);
    case FF_DEINSTANTIATE_GL:
      return instance ? deinstantiateGL(instance) : uintResult(FF_FAIL);
    case FF_SET_TIME: {
      auto* t = static_cast<const double*>(in.PointerValue);
      return uintResult(instance && t ? instance->SetTime(*t) : FF_FAIL);
    }
    case FF_CONNECT:
    case FF_DISCONNECT:
      return uintResult(instance ? FF_SUCCESS : FF_FAIL);
    case FF_RESIZE:
      return uintResult(instance ? instance->Resize(static_cast<const FFGLViewportStruct*>(in.PointerValue))
                                 : FF_FAIL);
    case FF_SET_BEATINFO: {
      auto* b = static_cast<const SetBeatinfoStruct*>(in.PointerValue);
      return uintResult(instance && b ? instance->SetBeatInfo(b->bpm, b->barPhase) : FF_FAIL);
    }
    case FF_SET_HOSTINFO: {
      auto* h = static_cast<const SetHostinfoStruct*>(in.PointerValue);
      if (!instance || !h || (h->name && !plausiblePointer(h->name)) || (h->version && !plausiblePointer(h->version)))
        return uintResult(FF_FAIL);
      return uintResult(instance->SetHostInfo(h->name, h->version));
    }
    case FF_SET_SAMPLERATE:
      return uintResult(instance ? instance->SetSampleRate(in.UIntValue) : FF_FAIL);
    case FF_GET_PARAMETER_EVENTS: {
      auto* req = static_cast<GetParamEventsStruct*>(in.PointerValue);
      if (!instance || !req) return uintResult(FF_FAIL);
      req->numEvents = 0;  // this plugin never raises parameter events
      return uintResult(FF_SUCCESS);
    }
    case FF_GET_PARAM_DISPLAY_NAME: {
      auto* req = static_cast<const GetStringStruct*>(in.PointerValue);
      ffglqs::Param* p = (instance && req) ? instance->GetParamInfo(req->parameterNumber) : nullptr;
      if (!p) return uintResult(FF_FAIL);
      return copyToHost(req, p->GetDisplayName());
    }
    case FF_SET_PARAMETER_ELEMENT_VALUE:  // no buffer parameters
    case FF_ENABLE_PLUGIN_CAP:            // top-left orientation is not offered
    default:
      return uintResult(FF_FAIL);
  }
}

}  // namespace

FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID) {
  try {
    return dispatch(functionCode, inputValue, instanceID);
  } catch (...) {
    // Nothing may unwind into the host.
    return uintResult(FF_FAIL);
  }
}

FF_EXPORT void FF_CALL SetLogCallback(PFNLog callback) { ffgl::SetHostLogCallback(callback); }
