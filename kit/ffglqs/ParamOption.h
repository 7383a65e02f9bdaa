// A drop-down parameter. The host sees each label with its index as value;
// the stored value is the selected index as a float.
#pragma once
#include "kit/ffglqs/Param.h"

namespace ffglqs {

class ParamOption : public Param {
 public:
  struct Option {
    std::string name;
    float value = 0.0f;  // the effect's own value for the choice, kept privately
  };
  using Options = std::vector<Option>;

  static std::shared_ptr<ParamOption> Create(std::string name, Options options, std::size_t defaultIndex) {
    return std::shared_ptr<ParamOption>(new ParamOption(std::move(name), std::move(options), defaultIndex));
  }

  // A value whose unsigned truncation is not below the label count stores 0.
  void SetValue(float v) override;

  std::size_t GetNumElements() const override { return options.size(); }
  const char* GetElementName(std::size_t i) const override {
    return i < options.size() ? options[i].name.c_str() : nullptr;
  }
  bool GetElementValue(std::size_t i, float& out) const override {
    if (i >= options.size()) return false;
    out = float(i);
    return true;
  }
  std::string GetDisplayText() const override;
  const Options& GetOptions() const { return options; }

 private:
  ParamOption(std::string name_, Options options_, std::size_t defaultIndex)
      : Param(std::move(name_), FF_TYPE_OPTION, float(defaultIndex), Range{0.0f, 1.0f}), options(std::move(options_)) {}

  Options options;
};

// Whether an option value indexes one of `count` labels (unsigned truncation).
bool optionIndexInRange(float v, std::size_t count);

}  // namespace ffglqs
