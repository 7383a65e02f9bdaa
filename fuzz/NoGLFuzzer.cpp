// libFuzzer target for everything that needs no GL context, thousands of
// times faster than the GL target:
//  - plugMain with every function code that needs no context, arbitrary
//    values, and pointers that are either valid memory (input bytes, with
//    their inner pointers valid too) or below 64 KiB; instance ids null,
//    foreign or made up;
//  - the instance side of those codes on an effect object made through the
//    plugin's factory (no InitGL: parameters, display text, time, beat, host
//    information), since no live instance exists without a context; one
//    object serves all inputs, put back as made after each (ReusedObject);
//  - the host-time unit detection, fed clocks in either unit and garbage;
//  - orv_render's parameter settings (-p values, ramps and keyframes);
//  - orv_live's preset text, read against the plugin's parameters or a
//    made-up table, and saved and read back.
// Besides crashes and sanitizer reports it traps on broken invariants of
// those answers (see finding()).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FuzzReader.h"
#include "clock/HostTime.h"
#include "kit/CFFGLPlugin.h"
#include "kit/FFGLPluginInfo.h"
#include "kit/FFGLTypes.h"
#include "kit/ffglqs/Param.h"
#ifdef ORV_FUZZ_PARAM_SETTINGS
#include "tools/ParamSettings.h"
#include "tools/PresetText.h"
#endif

extern "C" FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);

namespace {

unsigned long g_calls = 0, g_inputs = 0, g_objectsMade = 0;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

// This target's reads on top of the shared cursor.
struct Reader : fuzz::Reader {
  float value() {
    static const float kValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 3.0f, 7.0f, 11.99f, 12.0f, 100.0f,
                                    1e9f, -3.0e38f, 1e-40f, 0.005f, 0.99f, 4294967296.0f};
    return pick(kValues, 160);
  }
  double number() {
    static const double kTimes[] = {0.0, 1.0 / 60.0, 0.5, 16.0, 16.6667, 1000.0, -1.0, 1e9, 1e12, 1e13, -1e300,
                                    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min()};
    return pick(kTimes, 128);
  }
};

// Memory the host owns for one call: every pointer the plugin may follow is
// either into here or below 64 KiB.
struct Arena {
  alignas(16) std::uint8_t block[4][64];
  char strings[2][32];
  int next = 0;
  std::uint8_t* fresh(Reader& in) {
    std::uint8_t* b = block[next++ % 4];
    for (int i = 0; i < 64; ++i) b[i] = in.byte();
    return b;
  }
  const char* string(Reader& in, int k) {
    std::size_t n = std::min<std::size_t>(in.byte() % 32, 31);
    for (std::size_t i = 0; i < n; ++i) strings[k][i] = char(in.byte());
    strings[k][n] = 0;
    return strings[k];
  }
  // A pointer field: valid memory, null, or a low value.
  void* pointer(Reader& in, void* valid) {
    const std::uint8_t k = in.byte() % 4;
    if (k == 0) return nullptr;
    if (k == 1) return reinterpret_cast<void*>(std::uintptr_t(in.u32() % 0x10000u));
    return valid;
  }
};

void setPointer(std::uint8_t* at, void* p) { std::memcpy(at, &p, sizeof p); }

// The codes that need a GL context: left to the GL target.
bool needsGL(FFUInt32 code) {
  return code == FF_PROCESS_OPENGL || code == FF_INSTANTIATE_GL || code == FF_DEINSTANTIATE_GL;
}

// Codes whose input is a pointer (the interface notes' list): an arbitrary
// integer there would be a wild pointer, which no plugin can survive; the
// integers these get stay below 64 KiB, which the plugin must refuse.
bool takesPointer(FFUInt32 code) {
  static const FFUInt32 kCodes[] = {FF_SET_PARAMETER, FF_PROCESS_OPENGL, FF_INSTANTIATE_GL, FF_SET_TIME, FF_RESIZE,
                                    FF_GET_PARAMETER_ELEMENT_NAME, FF_GET_PARAMETER_ELEMENT_VALUE,
                                    FF_SET_PARAMETER_ELEMENT_VALUE, FF_SET_BEATINFO, FF_SET_HOSTINFO, FF_GET_RANGE,
                                    FF_GET_THUMBNAIL, FF_GET_FILE_PARAMETER_EXTENSION, FF_GET_PARAMETER_EVENTS,
                                    FF_GET_SEPARATOR_ELEMENT_INDEX, FF_GET_PARAM_GROUP, FF_GET_PARAM_DISPLAY_NAME};
  return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// Answers that carry a string must be readable strings.
void checkString(const FFMixed& r, std::size_t limit) {
  if (!r.PointerValue || std::uint32_t(std::uintptr_t(r.PointerValue)) == FF_FAIL) return;
  (void)strnlen(static_cast<const char*>(r.PointerValue), limit);
}

// Making an effect object (the prototype too) assembles its shader texts:
// by far the dearest step here, so an input gets one of each at most.
struct Budget {
  bool objectMade = false, deinitialised = false;
};

void callPlugMain(Reader& in, Arena& arena, const std::vector<CFFGLPlugin*>& objects, Budget& budget) {
  const std::uint8_t pick = in.byte();
  FFUInt32 code = pick < 240 ? FFUInt32(pick % 56) : in.u32();
  if (needsGL(code) || (code == FF_DEINITIALISE && budget.deinitialised)) code = FF_GET_NUM_PARAMETERS;
  if (code == FF_DEINITIALISE) budget.deinitialised = true;
  FFMixed input;
  input.PointerValue = nullptr;
  const std::uint8_t mode = in.byte() % 4;
  if (mode == 0) {
    input.UIntValue = in.byte() < 200 ? FFUInt32(in.byte() % 40) : in.u32();
    if (takesPointer(code)) input.UIntValue %= 0x10000u;
  } else if (mode == 1) {
    input.PointerValue = reinterpret_cast<void*>(std::uintptr_t(in.u32() % 0x10000u));
  } else {
    // A struct of input bytes, its inner pointers made valid or low per code.
    std::uint8_t* s = arena.fresh(in);
    switch (code) {
      case FF_SET_HOSTINFO:
        setPointer(s, arena.pointer(in, const_cast<char*>(arena.string(in, 0))));
        setPointer(s + 8, arena.pointer(in, const_cast<char*>(arena.string(in, 1))));
        break;
      case FF_GET_THUMBNAIL:
        setPointer(s + 8, arena.pointer(in, arena.block[(arena.next + 1) % 4]));
        break;
      case FF_GET_PARAMETER_EVENTS:
        setPointer(s + 8, arena.pointer(in, arena.block[(arena.next + 1) % 4]));
        break;
      case FF_GET_PARAM_GROUP:
      case FF_GET_PARAM_DISPLAY_NAME: {
        // A host's buffer and its true size (a host that lies about the size is its own fault).
        setPointer(s + 8, arena.pointer(in, arena.strings[0]));
        const FFUInt32 max = in.byte() % (sizeof arena.strings[0] + 1);
        std::memcpy(s + 16, &max, 4);
        break;
      }
      default:
        break;  // no inner pointers the plugin follows
    }
    input.PointerValue = s;
  }
  FFInstanceID id = nullptr;
  switch (in.byte() % 4) {
    case 0: break;
    case 1: id = objects.empty() ? nullptr : objects[in.byte() % objects.size()]; break;  // never instantiated: foreign
    case 2: id = arena.block[3]; break;
    default: id = reinterpret_cast<FFInstanceID>(std::uintptr_t(in.u64())); break;  // compared, never followed
  }
  ++g_calls;
  const FFMixed r = plugMain(code, input, id);
  switch (code) {
    case FF_GET_PLUGIN_SHORT_NAME: {
      if (!r.PointerValue || std::uint32_t(std::uintptr_t(r.PointerValue)) == FF_FAIL) finding("no short name");
      if (strnlen(static_cast<const char*>(r.PointerValue), 17) > 16) finding("short name longer than 16");
      break;
    }
    case FF_GET_PARAMETER_NAME:
    case FF_GET_PARAMETER_DISPLAY:
      checkString(r, 17);
      break;
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_FILE_PARAMETER_EXTENSION:
      checkString(r, 4096);
      break;
    case FF_GET_INFO:
      if (r.PointerValue) (void)static_cast<const PluginInfoStruct*>(r.PointerValue)->PluginType;
      break;
    case FF_GET_EXTENDED_INFO:
      if (r.PointerValue) {
        const auto* e = static_cast<const PluginExtendedInfoStruct*>(r.PointerValue);
        if (e->Description) (void)std::strlen(e->Description);
      }
      break;
    default:
      break;
  }
  // Any instance code without a live instance is refused (there is none here).
  if ((code == FF_SET_PARAMETER || code == FF_GET_PARAMETER || code == FF_SET_TIME || code == FF_RESIZE ||
       code == FF_SET_BEATINFO || code == FF_CONNECT) &&
      r.UIntValue != FF_FAIL)
    finding("an instance code answered without a live instance");
}

// Making an effect object costs more than anything else an input does
// (parameters, shader texts), and a fresh one teaches nothing a restored one
// does not: so one object serves input after input. What an input changes
// through calls that only store (parameter values, beat, sample rate, host
// information) is put back at its end; once SetTime has reached it (the
// host-clock reading keeps history) it is replaced by a new one at the end of
// that input, so what an input covers never hangs on the inputs before it.
struct ReusedObject {
  std::unique_ptr<CFFGLPlugin> object;
  std::vector<std::pair<unsigned, float>> before;  // parameters this input set, with their earlier values
  bool timed = false, beat = false, sampleRate = false, hostInfo = false;

  void make() {
    const CFFGLPluginInfo* info = ffgl::CurrentPluginInfo();
    CFFGLPlugin* p = nullptr;
    ++g_objectsMade;
    if (info && info->GetFactoryMethod() && info->GetFactoryMethod()(&p) == FF_SUCCESS && p) object.reset(p);
    else delete p;
  }
  void setParameter(unsigned index, float v) {
    if (const ffglqs::Param* p = object->GetParamInfo(index)) {
      if (std::none_of(before.begin(), before.end(), [&](const auto& b) { return b.first == index; }))
        before.emplace_back(index, p->GetValue());
    }
    object->SetFloatParameter(index, v);
  }
  // As made: CFFGLPlugin's own starting values.
  void putBack() {
    if (timed) {
      object.reset();
      make();
    } else if (object) {
      for (auto it = before.rbegin(); it != before.rend(); ++it) object->SetFloatParameter(it->first, it->second);
      if (beat) object->SetBeatInfo(120.0f, 0.0f);
      if (sampleRate) object->SetSampleRate(0);
      if (hostInfo) object->SetHostInfo(nullptr, nullptr);
    }
    before.clear();
    timed = beat = sampleRate = hostInfo = false;
  }
};
ReusedObject g_object;

// The instance side of the non-GL codes, on an object that never saw GL.
void objectCall(Reader& in, std::vector<CFFGLPlugin*>& objects, Budget& budget) {
  const std::uint8_t op = in.byte() % 10;
  if (op == 0 || objects.empty()) {
    if (op != 0 || budget.objectMade) return;
    budget.objectMade = true;
    if (g_object.object) objects.push_back(g_object.object.get());
    return;
  }
  const std::size_t which = in.byte() % objects.size();
  CFFGLPlugin& o = *objects[which];
  const unsigned index = in.byte() < 220 ? unsigned(in.byte() % 32) : in.u32();
  switch (op) {
    case 1:
      objects.erase(objects.begin() + std::ptrdiff_t(which));
      return;
    case 2:
    case 3: {
      const float v = in.value();
      g_object.setParameter(index, v);
      if (o.GetParamInfo(index)) {
        const float got = o.GetFloatParameter(index);
        if (std::isnan(got) && !std::isnan(v)) finding("a parameter turned NaN");
      }
      return;
    }
    case 4:
      if (const char* text = o.GetParameterDisplay(index)) {
        if (strnlen(text, 17) > 16) finding("display text longer than 16");
      }
      return;
    case 5:
    case 6:
      g_object.timed = true;
      o.SetTime(in.number());
      return;
    case 7:
      g_object.beat = true;
      o.SetBeatInfo(in.value(), in.value());
      return;
    case 8: {
      const std::string name = in.text(40), version = in.text(16);
      g_object.hostInfo = true;
      o.SetHostInfo(in.byte() % 8 ? name.c_str() : nullptr, version.c_str());
      return;
    }
    default:
      (void)o.GetInputStatus(index);
      g_object.sampleRate = true;
      o.SetSampleRate(in.u32());
      return;
  }
}

// A host clock in seconds or milliseconds (or garbage) through the unit
// detection: usable readings are finite and bounded, rescales are the two
// unit changes, and a decided unit never changes.
void hostTime(Reader& in) {
  orv::HostTimeUnit unit;
  const bool ms = in.byte() % 2;
  double t = in.number();
  if (!std::isfinite(t)) t = 0.0;
  const int steps = 1 + in.byte() % 12;
  for (int i = 0; i < steps; ++i) {
    const std::uint8_t k = in.byte();
    double v;
    if (k < 160) {  // a plausible clock: frame gaps of the host's unit
      t += (ms ? 1000.0 : 1.0) / double(10 + k % 231);
      v = t;
    } else if (k < 200) {
      t += in.number();  // a pause, a seek, or nonsense
      v = t;
    } else {
      v = in.number();
    }
    const bool decidedBefore = unit.decided(), msBefore = unit.milliseconds();
    const orv::HostTimeUnit::Reading r = unit.read(v);
    if (r.usable && (!std::isfinite(r.seconds) || std::fabs(r.seconds) > orv::HostTimeUnit::kLimitSeconds))
      finding("usable time out of bounds");
    if (r.rescale != 1.0 && r.rescale != 1e-3 && r.rescale != 1e3) finding("odd rescale");
    if (decidedBefore && unit.milliseconds() != msBefore) finding("a decided unit changed");
  }
}

#ifdef ORV_FUZZ_PARAM_SETTINGS
std::vector<host::ParamInfo> g_params;

// The table a host reads, built through plugMain like the headless host does.
void readParams() {
  auto call = [](FFUInt32 code, FFUInt32 v) {
    FFMixed in;
    in.PointerValue = nullptr;
    in.UIntValue = v;
    return plugMain(code, in, nullptr);
  };
  auto callP = [](FFUInt32 code, void* p) {
    FFMixed in;
    in.PointerValue = p;
    return plugMain(code, in, nullptr);
  };
  const FFUInt32 n = call(FF_GET_NUM_PARAMETERS, 0).UIntValue;
  for (FFUInt32 i = 0; n != FF_FAIL && i < n; ++i) {
    host::ParamInfo p;
    p.index = i;
    const FFMixed name = call(FF_GET_PARAMETER_NAME, i);
    p.name = name.PointerValue ? std::string(static_cast<const char*>(name.PointerValue),
                                             strnlen(static_cast<const char*>(name.PointerValue), 16))
                               : "";
    p.type = call(FF_GET_PARAMETER_TYPE, i).UIntValue;
    const FFUInt32 d = call(FF_GET_PARAMETER_DEFAULT, i).UIntValue;
    std::memcpy(&p.defaultValue, &d, 4);
    GetRangeStruct range{i, {0, 1}};
    callP(FF_GET_RANGE, &range);
    p.min = range.range.min;
    p.max = range.range.max;
    if (p.type == FF_TYPE_OPTION) {
      const FFUInt32 m = call(FF_GET_NUM_PARAMETER_ELEMENTS, i).UIntValue;
      for (FFUInt32 e = 0; m != FF_FAIL && e < m; ++e) {
        GetParameterElementNameStruct nr{i, e};
        const FFMixed label = callP(FF_GET_PARAMETER_ELEMENT_NAME, &nr);
        GetParameterElementValueStruct vr{i, e};
        const FFUInt32 bits = callP(FF_GET_PARAMETER_ELEMENT_VALUE, &vr).UIntValue;
        float v;
        std::memcpy(&v, &bits, 4);
        p.optionLabels.push_back(label.PointerValue ? static_cast<const char*>(label.PointerValue) : "");
        p.optionValues.push_back(v);
      }
    }
    g_params.push_back(p);
  }
}

// Appends n pieces of a value for p, each chosen by an input byte: a piece of
// the value grammar, one of p's option labels, or a raw byte.
template <std::size_t N>
void appendValuePieces(Reader& in, const host::ParamInfo& p, const char* const (&pieces)[N], int n,
                       std::string& text) {
  for (int i = 0; i < n; ++i) {
    const std::uint8_t c = in.byte();
    if (c < 150) text += pieces[c % N];
    else if (c < 200 && !p.optionLabels.empty()) text += p.optionLabels[c % p.optionLabels.size()];
    else text += char(in.byte());
  }
}

// One -p setting: a parameter's name (or a mangled one) and fuzzed value text.
void paramSetting(Reader& in) {
  std::string text;
  const std::uint8_t k = in.byte();
  if (k < 200 && !g_params.empty()) {
    const host::ParamInfo& p = g_params[k % g_params.size()];
    text = (in.byte() % 8 ? p.name : p.name.substr(0, p.name.size() / 2)) + "=";
    // Pieces the value grammar knows, glued by input bytes.
    static const char* const kPieces[] = {"0", "1", "0.5", "..", "@", ",", "s", "f", "%", "-", "1e308", "nan",
                                          "inf", " ", "100", "2.5", "0x10"};
    appendValuePieces(in, p, kPieces, 1 + in.byte() % 10, text);
  } else {
    // Unknown names cost an edit distance to every parameter (for the
    // suggestion): short texts reach the same lines for less.
    text = in.text(32);
  }
  render::ParamSetting setting;
  std::string message;
  if (render::parseSetting(text, g_params, setting, message) != render::ParamError::None) {
    if (message.empty()) finding("a refused setting without a message");
    return;
  }
  const host::ParamInfo* p = nullptr;
  for (const host::ParamInfo& q : g_params)
    if (q.index == setting.index) p = &q;
  if (!p || setting.keys.empty()) finding("an accepted setting names no parameter or has no value");
  const int frameCount = 1 + in.byte() % 200;
  const double fps = in.byte() % 2 ? 30.0 : 1.0 + in.byte();
  for (int i = 0; i < 4; ++i) {
    const int frame = in.byte() % (frameCount + 2);
    const float v = render::valueAt(setting, frame, frameCount, fps);
    if (setting.option) {
      if (std::find(p->optionValues.begin(), p->optionValues.end(), v) == p->optionValues.end())
        finding("an option setting gave a value that is no option");
    } else if (!(v >= p->min && v <= p->max)) {
      finding("a number setting left its parameter's range");
    }
  }
}

// A parameter table as any plugin orv_live loads might report it: odd names
// and ranges, options with few or no labels, types it cannot set.
const std::vector<host::ParamInfo>& madeUpParams(Reader& in) {
  static const FFUInt32 kTypes[] = {FF_TYPE_STANDARD, FF_TYPE_OPTION, FF_TYPE_BOOLEAN, FF_TYPE_INTEGER,
                                    FF_TYPE_EVENT,    FF_TYPE_TEXT,   FF_TYPE_FILE,    FF_TYPE_HUE};
  static std::vector<host::ParamInfo> list;
  list.resize(1 + in.byte() % 4);
  for (std::size_t i = 0; i < list.size(); ++i) {
    host::ParamInfo& p = list[i];
    p.index = unsigned(i);  // hosts number them as they read them
    const std::uint8_t k = in.byte();
    if (k < 128 && !g_params.empty()) p.name = g_params[k % g_params.size()].name;
    else in.text(12, p.name);
    p.displayName.clear();
    p.type = kTypes[in.byte() % (sizeof kTypes / sizeof kTypes[0])];
    p.min = in.value();
    p.max = in.value();
    p.defaultValue = in.value();
    const std::size_t labels = p.type == FF_TYPE_OPTION ? in.byte() % 4 : 0;
    p.optionLabels.resize(labels);
    p.optionValues.resize(labels);
    for (std::size_t e = 0; e < labels; ++e) {
      in.text(8, p.optionLabels[e]);
      p.optionValues[e] = in.byte() % 2 ? float(e) : in.value();
    }
  }
  return list;
}

// The exact bits, so -0 and 0 or two NaNs are told apart (or not) alike.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// orv_live's preset text, from the lines a preset is made of or from raw
// bytes, read against the plugin's table or a made-up one. On the plugin's
// table the values read are saved and read again: a saved preset must load
// without complaint and give back the very same values.
void presetText(Reader& in) {
  static std::string text, piece;
  static std::vector<float> values;
  text.clear();
  const std::uint8_t mode = in.byte();
  const std::vector<host::ParamInfo>& params = mode % 4 == 3 ? madeUpParams(in) : g_params;
  if (mode & 4) text = "\xEF\xBB\xBF";  // a byte order mark, as some editors save
  if (mode & 8) {
    in.text(255, piece);
    text += piece;
  } else {
    static const char* const kPieces[] = {"0", "1", "0.5", "..", "@", ",", "s", "%", "-", "1e-45", "0.99",
                                          " ", "\t", "=", "#", "\r", "nan", "0.123456789"};
    static const char* const kEnds[] = {"\n", "\r\n", " \r\n", "\n\n"};
    const int lines = 1 + in.byte() % 8;
    for (int l = 0; l < lines; ++l) {
      const std::uint8_t k = in.byte();
      if (k < 24) {
        text += "# ";
      } else if (k < 200 && !params.empty()) {
        const host::ParamInfo& p = params[k % params.size()];
        text += in.byte() % 8 ? p.name : render::shownName(p);  // or as a host shows it
        text += "=";
        appendValuePieces(in, p, kPieces, 1 + in.byte() % 4, text);
      } else {
        in.text(24, piece);
        text += piece;
      }
      text += kEnds[in.byte() % (sizeof kEnds / sizeof kEnds[0])];
    }
  }
  const preset::Read r = preset::read(text, params);
  if (r.firstError.empty() != (r.refused == 0)) finding("preset lines refused without a reason, or the reverse");
  for (const preset::Value& v : r.values) {
    if (v.param < params.data() || v.param >= params.data() + params.size()) finding("a preset value for no parameter");
    const host::ParamInfo& p = *v.param;
    if (p.type == FF_TYPE_OPTION
            ? std::none_of(p.optionValues.begin(), p.optionValues.end(), [&](float o) { return sameBits(o, v.value); })
            : !(v.value >= p.min && v.value <= p.max))
      finding("a preset value outside its parameter's values");
  }
  if (&params != &g_params) return;

  // What the text set, and now and then any value of a parameter's range,
  // saved and read again. Only those parameters: the others would be read
  // back the same way every time.
  static std::vector<host::ParamInfo> touched;
  values.clear();
  touched.clear();
  const auto touch = [&](const host::ParamInfo& p, float v) {
    for (std::size_t i = 0; i < touched.size(); ++i)
      if (touched[i].index == p.index) return void(values[i] = v);
    touched.push_back(p);
    values.push_back(v);
  };
  for (const preset::Value& v : r.values) touch(*v.param, v.value);
  const int extra = in.byte() % 4;
  for (int i = 0; i < extra && !g_params.empty(); ++i) {
    const host::ParamInfo& p = g_params[in.byte() % g_params.size()];
    if (p.type == FF_TYPE_OPTION) continue;
    const float v = std::clamp(p.min + (p.max - p.min) * float(in.u32() >> 8) * 0x1p-24f, p.min, p.max);
    touch(p, in.byte() % 4 ? v : std::nextafter(p.max, p.min));
  }
  if (touched.empty()) return;
  const std::string saved =
      preset::write(touched, [](const host::ParamInfo& p) { return values[std::size_t(&p - touched.data())]; });
  const preset::Read back = preset::read(saved, touched);
  if (back.refused) finding("a saved preset does not load");
  for (const preset::Value& v : back.values)
    if (!sameBits(v.value, values[std::size_t(v.param - touched.data())]))
      finding("a saved preset loads other values");
}
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit([] {
    std::fprintf(stderr, "fuzz-nogl: %lu inputs, plugMain calls %lu, effect objects made %lu\n", g_inputs, g_calls,
                 g_objectsMade);
  });
#ifdef ORV_FUZZ_PARAM_SETTINGS
  readParams();
#endif
  g_object.make();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ++g_inputs;
  Reader in{{data, size}};
  Arena arena{};
  // Kept from input to input (emptied each time) so their storage is reused.
  static std::vector<CFFGLPlugin*> objects;
  objects.clear();
  Budget budget;
  while (in.more()) {
    switch (in.byte() % 8) {
      case 0:
      case 1:
      case 2:
        callPlugMain(in, arena, objects, budget);
        break;
      case 3:
      case 4:
        objectCall(in, objects, budget);
        break;
      case 5:
        hostTime(in);
        break;
      case 6:
#ifdef ORV_FUZZ_PARAM_SETTINGS
        paramSetting(in);
#endif
        break;
      default:
#ifdef ORV_FUZZ_PARAM_SETTINGS
        presetText(in);
#endif
        break;
    }
  }
  g_object.putBack();
  return 0;
}
