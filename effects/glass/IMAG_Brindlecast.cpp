#include "effects/glass/IMAG_Brindlecast.h"

#include "effect_shaders.h"

using ffglqs::ParamOption;
using ffglqs::ParamRange;

IMAG_Brindlecast::IMAG_Brindlecast() {
  // The glass itself: its pattern, how it bends, its colour and its drift.
  BeginParamGroup("Glass");
  AddParam(ParamOption::Create("Style",
                               {{"Fluted V", 0.0f},
                                {"Fluted H", 0.0f},
                                {"Blocks", 0.0f},
                                {"Pixel", 0.0f},
                                {"Diamond", 0.0f},
                                {"Lens Dots", 0.0f},
                                {"Wave", 0.0f},
                                {"Hex", 0.0f}},
                               0));
  AddParam(ParamRange::Create("Size", 0.05f, {0.005f, 0.2f}));
  AddParam(ParamRange::Create("Refract", 1.0f, {0.0f, 2.0f}));
  AddParam(ParamRange::Create("Magnify", 0.35f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Edges", 0.6f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Frost", 0.15f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Chroma", 0.3f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Tint", 0.12f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Drift", 0.0f, {0.0f, 1.0f}));
  BeginParamGroup("Light and Mix");
  AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
  FinishEffect(orv::shaders::glass_frag, orv::Studio3D::Offered, orv::DefaultMaterial::Solid,
               orv::ScopeDefault::FullFrame);
  style = FindParam("Style");
  size = FindParam("Size");
  drift = FindParam("Drift");
}

namespace {
constexpr ffglex::UniformNames kDrift{"glassDrift", "glassPeriod"};
}  // namespace

void IMAG_Brindlecast::OnMainProgram(ffglex::FFGLShader& program) {
  const orv::GlassDrift g = driftTrack.next(GetClock().seconds, style->GetValue(), size->GetValue(), drift->GetValue());
  // A specialised program where the drift is a constant 0 has neither uniform:
  // their slots hold -1, which GL ignores.
  const ffglex::UniformSlots u = program.Slots(kDrift);
  u.Set(kDrift["glassDrift"], g.offset);
  u.Set(kDrift["glassPeriod"], float(g.cells));
}

IMAG_Brindlecast::~IMAG_Brindlecast() = default;
