#include "tools/PresetText.h"

#include <cstdio>
#include <cstdlib>

#include "tools/ParamSettings.h"

namespace preset {

std::string formatExact(float v) {
  char text[32];
  // Nine significant digits always read back exactly; most values need fewer.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, double(v));
    if (std::strtof(text, nullptr) == v) break;
  }
  return text;
}

std::string write(const std::vector<host::ParamInfo>& params,
                  const std::function<float(const host::ParamInfo&)>& valueOf) {
  std::string out;
  for (const host::ParamInfo& info : params) {
    if (info.type == FF_TYPE_TEXT || info.type == FF_TYPE_EVENT || info.type == FF_TYPE_FILE ||
        info.type == FF_TYPE_BUFFER)
      continue;
    if (info.type == FF_TYPE_OPTION && info.optionValues.empty()) continue;  // no value it could be set to
    const float v = valueOf(info);
    std::string value = formatExact(v);
    if (info.type == FF_TYPE_OPTION)
      for (std::size_t i = 0; i < info.optionValues.size() && i < info.optionLabels.size(); ++i)
        if (info.optionValues[i] == v) {
          value = info.optionLabels[i];
          break;
        }
    out += info.name + "=" + value + "\n";
  }
  return out;
}

Read read(const std::string& text, const std::vector<host::ParamInfo>& params) {
  Read result;
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  render::ParamSetting setting;
  std::string why;
  for (int lineNumber = 1; at < text.size(); ++lineNumber) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::size_t a = at, b = end;
    at = end + 1;
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == '\r' || text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    if (a == b || text[a] == '#') continue;
    if (render::parseSetting(text.substr(a, b - a), params, setting, why) != render::ParamError::None) {
      if (++result.refused == 1) result.firstError = "line " + std::to_string(lineNumber) + ": " + why;
      continue;
    }
    for (const host::ParamInfo& info : params)
      if (info.index == setting.index) {
        result.values.push_back({&info, render::valueAt(setting, 0, 1, 30.0)});
        break;
      }
  }
  return result;
}

}  // namespace preset
