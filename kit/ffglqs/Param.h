// Host parameters of the quick-start layer: a name, a host-facing type, a
// stored value, a default, a range, a display name and the host panel's
// group. The kit owns them.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit/FFGLTypes.h"

namespace ffglqs {

struct Range {
  float min = 0.0f;
  float max = 1.0f;
};

class Param {
 public:
  virtual ~Param() = default;

  const std::string& GetName() const { return name; }
  FFUInt32 GetType() const { return type; }
  float GetDefault() const { return defaultValue; }
  Range GetRange() const { return range; }
  const std::string& GetDisplayName() const { return displayName; }
  void SetDisplayName(std::string text) { displayName = std::move(text); }
  // The host panel's section; consecutive parameters of one group share it,
  // empty is none.
  const std::string& GetGroup() const { return group; }
  void SetGroup(std::string text) { group = std::move(text); }

  float GetValue() const { return value; }
  // How a host value is stored; option parameters refuse out-of-range indices.
  virtual void SetValue(float v) { value = v; }

  // Option elements; a plain parameter has none.
  virtual std::size_t GetNumElements() const { return 1; }
  virtual const char* GetElementName(std::size_t) const { return nullptr; }
  virtual bool GetElementValue(std::size_t, float&) const { return false; }

  // Text for FF_GET_PARAMETER_DISPLAY.
  virtual std::string GetDisplayText() const;

 protected:
  Param(std::string name_, FFUInt32 type_, float default_, Range range_)
      : name(std::move(name_)), type(type_), value(default_), defaultValue(default_), range(range_) {}

 private:
  std::string name;
  FFUInt32 type;
  float value;
  float defaultValue;
  Range range;
  std::string displayName;
  std::string group;
};

using ParamPtr = std::shared_ptr<Param>;

}  // namespace ffglqs
