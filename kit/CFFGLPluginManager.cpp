#include "kit/CFFGLPluginManager.h"

ffglqs::Param* CFFGLPluginManager::FindParam(std::string_view name) const {
  for (const auto& p : params)
    if (p->GetName() == name) return p.get();
  return nullptr;
}
