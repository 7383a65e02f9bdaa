// orv_live's presets: plain text, one NAME=VALUE line per parameter (the
// -p syntax of orv_render, so a line works there too), options by label.
// Blank lines and lines starting with # are skipped; CR LF line ends, a
// UTF-8 byte order mark and spaces around a line are allowed.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host/HeadlessHost.h"

namespace preset {

// The text for the plugin's current values. Numbers are written in the
// fewest digits that read back as the very same float.
std::string write(const std::vector<host::ParamInfo>& params,
                  const std::function<float(const host::ParamInfo&)>& valueOf);

struct Value {
  const host::ParamInfo* param;  // into the list given to read()
  float value;
};

struct Read {
  std::vector<Value> values;  // in the order of the text (a later line wins)
  int refused = 0;            // lines not taken
  std::string firstError;     // "line N: why" of the first of those
};

// Reads a preset against the plugin's parameter list. A ramp or keyframes
// give their value at the start.
Read read(const std::string& text, const std::vector<host::ParamInfo>& params);

// The shortest decimal text that reads back as exactly `v`.
std::string formatExact(float v);

}  // namespace preset
