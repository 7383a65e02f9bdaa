/*
 * Turns command-line settings of the form NAME=VALUE into ParamSetting keyframes checked against
 * the plugin's parameter list, and evaluates them per frame. parseSetting finds the parameter by
 * its exact, case-folded or display name, suggesting the nearest name within two edits when none
 * matches. It then reads the value as a single value, a comma list of VALUE@TIME keyframes, or a
 * FROM..TO ramp across the whole clip. Each value passes through parseValue, which accepts option
 * labels or their numbers and checks numbers against the parameter's range. valueAt turns keyframe
 * times into frame positions and interpolates linearly, or holds steps for options.
 */
#include "tools/ParamSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace render {
namespace {

std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Whole text as a number (no trailing junk, finite).
bool parseNumber(const std::string& text, double& value) {
  const std::string t = trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  value = std::strtod(t.c_str(), &end);
  // The end pointer must reach the end of the text, so "1.5x" fails; "inf" and "nan" parse but are
  // refused as not finite.
  return end == t.c_str() + t.size() && std::isfinite(value);
}

char folded(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// Equal in any case; with `underscoreIsSpace`, '_' in `name` also matches ' '
// (hosts show Volume_3D as "Volume 3D").
bool sameName(const std::string& typed, const std::string& name, bool underscoreIsSpace) {
  // Lengths must match first; the ' ' versus '_' allowance never changes a length.
  if (typed.size() != name.size()) return false;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const char t = folded(typed[i]), n = folded(name[i]);
    if (t != n && !(underscoreIsSpace && n == '_' && t == ' ')) return false;
  }
  return true;
}

// The edit distance of a and b in any case, or `limit` when it is at least
// that: only near misses make suggestions, so a long typo costs a band of
// the table around its diagonal, not all of it.
std::size_t editDistance(const std::string& a, const std::string& b, std::size_t limit) {
  // The length difference is a lower bound on the distance: with limit 3, "a" against "abcd"
  // returns 3 at once.
  const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap >= limit) return limit;
  // Names up to 32 characters fit this stack row; longer ones use the vector.
  std::size_t inlineRow[33];
  std::vector<std::size_t> bigRow;
  std::size_t* row = inlineRow;
  if (b.size() + 1 > std::size(inlineRow)) {
    bigRow.resize(b.size() + 1);
    row = bigRow.data();
  }
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // `diag` carries the previous row's value at column j-1 as the row is overwritten in place.
    std::size_t diag = row[0];
    row[0] = i;
    std::size_t best = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      // Costs 1 per insertion, deletion or substitution, with case folded, so "Volme" against
      // "volume" is 1.
      row[j] = std::min(std::min(up, row[j - 1]) + 1, diag + (folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1));
      best = std::min(best, row[j]);
      diag = up;
    }
    if (best >= limit) return limit;  // rows never shrink below their minimum
  }
  return std::min(row[b.size()], limit);
}

std::string formatFloat(float v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

std::string labelList(const host::ParamInfo& p) {
  std::string out;
  for (std::size_t i = 0; i < p.optionLabels.size(); ++i) out += (i ? ", " : "") + p.optionLabels[i];
  return out;
}

// One value: a label or a number, checked against the parameter.
ParamError parseValue(const std::string& raw, const host::ParamInfo& p, float& value, std::string& message) {
  const std::string text = trim(raw);
  const std::string shown = shownName(p);
  if (p.type == FF_TYPE_OPTION) {
    for (std::size_t i = 0; i < p.optionLabels.size(); ++i)
      if (p.optionLabels[i] == text) return value = p.optionValues[i], ParamError::None;
    for (std::size_t i = 0; i < p.optionLabels.size(); ++i)
      if (sameName(text, p.optionLabels[i], false)) return value = p.optionValues[i], ParamError::None;
    double number = 0.0;
    if (parseNumber(text, number)) {
      for (float v : p.optionValues)
        if (float(number) == v) return value = v, ParamError::None;
      message = p.name + " = " + text + " is out of range: its options are " + labelList(p);
      if (!p.optionValues.empty())
        message += " (values " + formatFloat(p.optionValues.front()) + " to " + formatFloat(p.optionValues.back()) + ")";
      return ParamError::OutOfRange;
    }
    message = "\"" + text + "\" is not an option of " + p.name + "; its options are: " + labelList(p);
    return ParamError::UnknownLabel;
  }
  double number = 0.0;
  if (!parseNumber(text, number)) {
    message = p.name + " takes a number from " + formatFloat(p.min) + " to " + formatFloat(p.max) + ", not \"" +
              text + "\"";
    return ParamError::BadValue;
  }
  value = float(number);
  // Compared as floats, so "0.99" meets a maximum of 0.99f exactly.
  if (!(value >= p.min && value <= p.max)) {
    message = p.name + " = " + text + " is out of range: " + shown + " runs from " + formatFloat(p.min) + " to " +
              formatFloat(p.max);
    return ParamError::OutOfRange;
  }
  return ParamError::None;
}

// "1.5", "1.5s", "12f", "50%"
bool parsePosition(const std::string& raw, Key& key) {
  std::string t = trim(raw);
  if (t.empty()) return false;
  // Seconds by default; the unit letter is case-insensitive, so "12F" counts frames.
  key.unit = Key::Unit::Seconds;
  const char last = char(std::tolower(static_cast<unsigned char>(t.back())));
  if (last == 's' || last == 'f' || last == '%') {
    key.unit = last == 's' ? Key::Unit::Seconds : last == 'f' ? Key::Unit::Frames : Key::Unit::Percent;
    t.pop_back();
  }
  // Negative positions are refused, and a lone "%" leaves nothing to parse and fails.
  return parseNumber(t, key.at) && key.at >= 0.0;
}

const host::ParamInfo* findParam(const std::string& name, const std::vector<host::ParamInfo>& params,
                                 std::string& message) {
  // An exact name match wins over any looser match.
  for (const auto& p : params)
    if (p.name == name) return &p;
  // Hosts show "Volume 3D" for Volume_3D; accept what the user saw, in any case.
  for (const auto& p : params)
    if (p.displayName.empty() ? sameName(name, p.name, true)
                              : sameName(name, p.name, false) || sameName(name, p.displayName, false))
      return &p;
  // Unknown: the nearest name within two edits is the suggestion.
  const host::ParamInfo* best = nullptr;
  // Starting at 3 admits distances of 0 to 2; a tie keeps the earlier parameter, and each new best
  // tightens the limit for the rest.
  std::size_t bestDistance = 3;
  for (const auto& p : params) {
    const std::size_t d = editDistance(p.name, name, bestDistance);
    if (d < bestDistance) bestDistance = d, best = &p;
  }
  message = "unknown parameter \"" + name + "\"";
  if (best) message += " (did you mean " + best->name + "?)";
  message += "; --list-params lists them";
  return nullptr;
}

}  // namespace

std::string shownName(const host::ParamInfo& p) {
  if (!p.displayName.empty()) return p.displayName;
  std::string s = p.name;
  // "Volume_3D" is shown as "Volume 3D".
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

const char* kindName(unsigned type) {
  switch (type) {
    case FF_TYPE_BOOLEAN: return "boolean";
    case FF_TYPE_EVENT: return "event";
    case FF_TYPE_STANDARD: return "float";
    case FF_TYPE_OPTION: return "option";
    case FF_TYPE_INTEGER: return "integer";
    case FF_TYPE_TEXT: return "text";
    case FF_TYPE_FILE: return "file";
    default: return "other";
  }
}

ParamError parseSetting(const std::string& text, const std::vector<host::ParamInfo>& params, ParamSetting& setting,
                        std::string& message) {
  // Split at the first '=', so a value may itself contain '='.
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    message = "a parameter setting reads NAME=VALUE, not \"" + text + "\"";
    return ParamError::BadValue;
  }
  const std::string name = trim(text.substr(0, eq)), valueText = trim(text.substr(eq + 1));
  const host::ParamInfo* p = findParam(name, params, message);
  if (!p) return ParamError::UnknownName;
  if (p->type == FF_TYPE_TEXT || p->type == FF_TYPE_FILE) {
    message = p->name + " is a text parameter, which this tool cannot set";
    return ParamError::BadValue;
  }
  // Reset so nothing from an earlier setting survives.
  setting = ParamSetting{};
  setting.index = p->index;
  setting.name = p->name;
  setting.option = p->type == FF_TYPE_OPTION;

  // A single value first: labels may hold characters the ramp forms use ("75%").
  Key key;
  std::string single;
  // The single-value error is kept in `single` and reported if no other form applies either.
  const ParamError e = parseValue(valueText, *p, key.value, single);
  if (e == ParamError::None) {
    setting.keys.push_back(key);
    return e;
  }
  if (valueText.find('@') != std::string::npos) {
    std::stringstream list(valueText);
    std::string item;
    while (std::getline(list, item, ',')) {
      // Split at the last '@', so "0.2@0,1@50%" gives 0.2 at 0 seconds and 1 at half the clip.
      const std::size_t at = item.rfind('@');
      Key k;
      if (at == std::string::npos || !parsePosition(item.substr(at + 1), k)) {
        message = "keyframe \"" + trim(item) + "\" of " + p->name + " should read VALUE@TIME (TIME in seconds, " +
                  "or with f for frames or % for a share of the clip)";
        return ParamError::BadValue;
      }
      // The first bad keyframe ends the parse with its own error; keys before it stay in
      // `setting`.
      if (ParamError ke = parseValue(item.substr(0, at), *p, k.value, message); ke != ParamError::None) return ke;
      setting.keys.push_back(k);
    }
    if (setting.keys.empty()) {
      message = "no keyframes in \"" + valueText + "\"";
      return ParamError::BadValue;
    }
    return ParamError::None;
  }
  // "0..1" ramps from 0 at the first frame (0%) to 1 at the last (100%); a missing side fails in
  // parseValue.
  const std::size_t dots = valueText.find("..");
  if (dots != std::string::npos && !setting.option) {
    Key from, to;
    from.unit = to.unit = Key::Unit::Percent;
    to.at = 100.0;
    if (ParamError re = parseValue(valueText.substr(0, dots), *p, from.value, message); re != ParamError::None)
      return re;
    if (ParamError re = parseValue(valueText.substr(dots + 2), *p, to.value, message); re != ParamError::None)
      return re;
    setting.keys = {from, to};
    return ParamError::None;
  }
  if (dots != std::string::npos) {
    message = p->name + " is an option and cannot ramp";
    // A plugin may declare an option without elements: no labels to show then.
    if (!p->optionLabels.empty())
      message += "; give keyframes such as \"" + p->optionLabels.front() + "@0," + p->optionLabels.back() + "@1\"";
    return ParamError::BadValue;
  }
  // None of the multi-value forms applies, so the single-value error stands.
  message = single;
  return e;
}

float valueAt(const ParamSetting& setting, int frame, int frameCount, double fps) {
  // No keys gives 0; a single key holds its value on every frame.
  if (setting.keys.empty()) return 0.0f;
  if (setting.keys.size() == 1) return setting.keys.front().value;
  // Keys as frame positions, in time order (a stable sort keeps equal positions as written).
  std::vector<std::pair<double, float>> keys;
  for (const Key& k : setting.keys) {
    double pos = k.at;
    if (k.unit == Key::Unit::Seconds) pos = k.at * fps;
    // Percent is a share of the last frame index: 50% of 101 frames lands on frame 50.
    if (k.unit == Key::Unit::Percent) pos = k.at / 100.0 * double(std::max(frameCount - 1, 0));
    keys.emplace_back(pos, k.value);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const double f = frame;
  // Frames before the first key hold its value.
  if (f <= keys.front().first) return keys.front().second;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (f < keys[i].first) {
      // Options step: the earlier key holds until the next one is reached.
      if (setting.option) return keys[i - 1].second;
      // The divisor is never zero: reaching index i means f is at least keys[i-1], and f is below
      // keys[i]. Keys at frames 0 and 100 with values 0 and 1 give 0.25 at frame 25.
      const double t = (f - keys[i - 1].first) / (keys[i].first - keys[i - 1].first);
      return float(keys[i - 1].second + (keys[i].second - keys[i - 1].second) * t);
    }
  }
  // Frames at or past the last key hold its value.
  return keys.back().second;
}

}  // namespace render
