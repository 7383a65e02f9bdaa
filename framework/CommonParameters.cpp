/*
 * Appends the framework's shared parameters after the effect's own parameters, in a fixed run of
 * host panel groups, and then fills in display names. The motion group is left out when the effect
 * already declares "Motion_Sens", and the result reports that choice back to the caller. Studio_3D
 * is added only when make3D is set, and scopeKind picks the starting option of Scope and
 * Mask_Source. Display names are filled in last, so both the effect's parameters and these get
 * one, but a name the effect set itself is never overwritten.
 */
#include "framework/CommonParameters.h"

namespace orv {

using ffglqs::ParamOption;
using ffglqs::ParamRange;

CommonParameterResult appendCommonParameters(ffglqs::Plugin& plugin, bool make3D, std::int32_t scopeKind) {
  CommonParameterResult result;
  // Exact, case-sensitive comparison of the whole name.
  result.motionGroupAdded = plugin.FindParam("Motion_Sens") == nullptr;
  if (result.motionGroupAdded) {
    plugin.BeginParamGroup("Motion");
    plugin.AddParam(ParamOption::Create("Motion_Mode", {{"No Motion", 0.0f}, {"Motion", 1.0f}}, 0));
    plugin.AddParam(ParamRange::Create("Motion", 1.0f, {0.0f, 1.0f}));
    plugin.AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
    plugin.AddParam(ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
  }
  if (make3D) {
    plugin.BeginParamGroup("Relief");
    plugin.AddParam(ParamRange::Create("Studio_3D", 0.0f, {0.0f, 1.0f}));
  }
  plugin.BeginParamGroup("Debris");
  plugin.AddParam(ParamRange::Create("Debris", 0.35f, {0.0f, 1.0f}));
  plugin.AddParam(ParamRange::Create("Collide", 1.0f, {0.0f, 1.0f}));
  plugin.AddParam(ParamRange::Create("Ground", 1.0f, {0.0f, 1.0f}));
  plugin.AddParam(ParamOption::Create("Material",
                                      {{"None", 0.0f},
                                       {"Auto", 1.0f},
                                       {"Fragment", 2.0f},
                                       {"Solid", 3.0f},
                                       {"Leaf Paper", 4.0f},
                                       {"Water", 5.0f},
                                       {"Viscous", 6.0f},
                                       {"Gas Fire", 7.0f},
                                       {"Light", 8.0f},
                                       {"Sparks", 9.0f},
                                       {"Sand Dust", 10.0f},
                                       {"Digital", 11.0f}},
                                      0));
  plugin.BeginParamGroup("Person");
  plugin.AddParam(ParamRange::Create("Edge_Smooth", 0.8f, {0.0f, 1.0f}));
  plugin.AddParam(ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
  // scopeKind 2 starts Scope at Full Frame (option 0), and any other value starts it at Person
  // (option 1).
  plugin.AddParam(ParamOption::Create("Scope", {{"Full Frame", 0.0f}, {"Person", 1.0f}}, scopeKind == 2 ? 0 : 1));
  // Only scopeKind 1 starts the mask at Luma Key; 0, 2 and any other value start at the alpha
  // source.
  plugin.AddParam(ParamOption::Create("Mask_Source", {{"Alpha (OrvAlpha)", 0.0f}, {"Luma Key", 1.0f}},
                                      scopeKind == 1 ? 1 : 0));
  plugin.AddParam(ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
  plugin.BeginParamGroup("Output");
  plugin.AddParam(ParamOption::Create("Render_Scale", {{"Auto", 0.0f}, {"Full", 1.0f}, {"75%", 2.0f}, {"50%", 3.0f}}, 0));

  // Every parameter the effect gave no display name of its own.
  for (unsigned i = 0; i < plugin.GetNumParams(); ++i) {
    // A display name that is already set is kept as it is.
    if (!plugin.GetParamInfo(i)->GetDisplayName().empty()) continue;
    // For example, "Edge_Smooth" is shown as "Edge Smooth".
    std::string display = plugin.GetParamInfo(i)->GetName();
    for (char& c : display)
      if (c == '_') c = ' ';
    plugin.SetParamDisplayName(i, display);
  }
  return result;
}

}  // namespace orv
