#include "OrvDuotone.h"

#include "effect_shaders.h"

using ffglqs::ParamRange;

OrvDuotone::OrvDuotone() {
  BeginParamGroup("Duotone");
  AddParam(ParamRange::Create("Amount", 1.0f, {0.0f, 1.0f}));
  // finish() from the shared helpers reads these two.
  BeginParamGroup("Light and Mix");
  AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
  FinishEffect(orv::shaders::duotone_frag, orv::Studio3D::Off, orv::DefaultMaterial::Sparks,
               orv::ScopeDefault::FullFrame);
}
