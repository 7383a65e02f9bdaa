// Parameter settings of the renderer's command line, checked against the
// parameters the plugin reports to the host:
//   Name=0.4                 a number within the parameter's range
//   Style=Lens Dots          an option by its label (or by its value)
//   Drift=0..1               a ramp from the first frame to the last
//   Refract=0@0,2@1.5s,1@100%  keyframes at seconds (s, the default), frames (f)
//                            or a share of the clip (%); linear between keys for
//                            numbers, held until the next key for options
#pragma once
#include <string>
#include <vector>

#include "host/HeadlessHost.h"

namespace render {

struct Key {
  enum class Unit { Seconds, Frames, Percent };
  double at = 0.0;
  Unit unit = Unit::Seconds;
  float value = 0.0f;
};

struct ParamSetting {
  unsigned index = 0;
  std::string name;     // the plugin's name for it
  bool option = false;  // options step from key to key
  std::vector<Key> keys;
  bool animated() const { return keys.size() > 1; }
};

enum class ParamError { None, UnknownName, UnknownLabel, OutOfRange, BadValue };

// Parses one "Name=Value" against the plugin's parameter list; on failure
// `message` says what is wrong and what would be right.
ParamError parseSetting(const std::string& text, const std::vector<host::ParamInfo>& params, ParamSetting& setting,
                        std::string& message);

// The value for frame `frame` of a clip of `frameCount` frames at `fps`
// (frame i sits at i / fps seconds; 100% is the last frame).
float valueAt(const ParamSetting& setting, int frame, int frameCount, double fps);

// "float", "option", ... for a parameter type code.
const char* kindName(unsigned type);

// The name a host shows: the display name when the plugin gives one.
std::string shownName(const host::ParamInfo& p);

}  // namespace render
