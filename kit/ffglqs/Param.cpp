#include <cmath>
#include <cstdio>

#include "kit/ffglqs/ParamOption.h"
#include "kit/ffglqs/ParamRange.h"

namespace ffglqs {

std::string Param::GetDisplayText() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%f", double(GetValue()));
  std::string s(buf);
  if (s.size() > 16) s.resize(16);
  return s;
}

bool optionIndexInRange(float v, std::size_t count) {
  // NaN and values whose truncation falls outside 0..2^32-1 have no valid
  // unsigned truncation; treat them as out of range rather than invoke UB.
  if (!(v > -1.0f) || !(v < 4294967296.0f)) return false;
  const auto index = static_cast<unsigned long long>(std::trunc(v));
  return index < count;
}

void ParamOption::SetValue(float v) { Param::SetValue(optionIndexInRange(v, options.size()) ? v : 0.0f); }

std::string ParamOption::GetDisplayText() const {
  const float v = GetValue();
  if (optionIndexInRange(v, options.size())) {
    std::string s = options[std::size_t(std::trunc(v))].name;
    if (s.size() > 16) s.resize(16);
    return s;
  }
  return Param::GetDisplayText();
}

}  // namespace ffglqs
