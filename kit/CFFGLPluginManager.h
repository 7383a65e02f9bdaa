// The host-facing description of a plugin: its parameter table, its input
// counts and its capability answers.
#pragma once
#include <string_view>
#include <vector>

#include "kit/ffglqs/Param.h"

class CFFGLPluginManager {
 public:
  virtual ~CFFGLPluginManager() = default;

  unsigned GetNumParams() const { return unsigned(params.size()); }
  // Null for an index the plugin does not have.
  ffglqs::Param* GetParamInfo(unsigned index) const { return index < params.size() ? params[index].get() : nullptr; }
  // Null when no parameter has exactly this name.
  ffglqs::Param* FindParam(std::string_view name) const;

  unsigned GetMinInputs() const { return minInputs; }
  unsigned GetMaxInputs() const { return maxInputs; }
  bool GetTimeSupported() const { return timeSupported; }
  bool GetTopLeftTextureSupported() const { return topLeftSupported; }

 protected:
  void SetMinInputs(unsigned n) { minInputs = n; }
  void SetMaxInputs(unsigned n) { maxInputs = n; }
  void SetTimeSupported(bool on) { timeSupported = on; }
  void SetTopLeftTextureSupported(bool on) { topLeftSupported = on; }

  std::vector<ffglqs::ParamPtr> params;

 private:
  unsigned minInputs = 0;
  unsigned maxInputs = 0;
  bool timeSupported = true;
  bool topLeftSupported = false;
};
