// A float parameter with a range in real units; stores exactly what the host sets.
#pragma once
#include "kit/ffglqs/Param.h"

namespace ffglqs {

class ParamRange : public Param {
 public:
  static std::shared_ptr<ParamRange> Create(std::string name, float defaultValue, Range range) {
    return std::shared_ptr<ParamRange>(new ParamRange(std::move(name), defaultValue, range));
  }

 private:
  ParamRange(std::string name_, float default_, Range range_)
      : Param(std::move(name_), FF_TYPE_STANDARD, default_, range_) {}
};

}  // namespace ffglqs
