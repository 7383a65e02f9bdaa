// orv_program_texts DIR: writes the text of every GL program the glass plugin
// can build, made by the framework's own assembly code, for an offline GLSL
// validator: the general main program and every specialised variant (each
// value of each folded option times each folded switch, open or 0), the
// pre and state passes where the effect has them, every fixed pass from the
// table the plugin builds them from, and the debris programs with each shape
// written in. Each program is
// NAME.vert and NAME.frag; the last line of output is the program count.
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FXBaseTestAccess.h"
#include "effects/glass/IMAG_Brindlecast.h"
#include "framework/DebrisRenderText.h"
#include "framework/PassPrograms.h"
#include "framework/ShaderPieces.h"
#include "kit/ffglqs/Param.h"
#include "tools/CommandLine.h"

namespace {

std::string dir;
int programs = 0;

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

bool writeProgram(const std::string& name, const std::string& vertex, const std::string& fragment) {
  ++programs;
  return writeFile(dir + "/" + name + ".vert", vertex) && writeFile(dir + "/" + name + ".frag", fragment);
}

}  // namespace

int main(int argc, char** argv) {
  cli::CommandLine line("orv_program_texts",
                        R"(Writes the text of every GL program the glass plugin can build into DIR, as
NAME.vert and NAME.frag, for an offline GLSL validator; the last line of
output is the program count.)");
  line.app().add_option("DIR", dir, "the folder to write into")->required();
  if (std::optional<int> done = line.parse(argc, argv)) return *done;
  bool ok = true;

  IMAG_Brindlecast e;
  const std::string vertex = e.GetVertexShaderCode();
  const std::string general = e.CompleteFragmentText(e.GetFragmentShader());
  ok &= writeProgram("main", vertex, general);
  if (!FXBaseTestAccess::preSource(e).empty())
    ok &= writeProgram("pre", vertex, e.CompleteFragmentText(FXBaseTestAccess::preSource(e)));
  if (!FXBaseTestAccess::stateSource(e).empty())
    ok &= writeProgram("state", vertex, e.CompleteFragmentText(FXBaseTestAccess::stateSource(e)));

  // The variants, through the same configure and key code the plugin runs.
  std::vector<ffglqs::Param*> params;
  for (unsigned i = 0; i < e.GetNumParams(); ++i) params.push_back(e.GetParamInfo(i));
  orv::MainVariants variants;
  variants.configure(params, vertex, general, FXBaseTestAccess::genericInertia(e));
  const std::vector<const ffglqs::Param*> slots = variants.foldedParams();
  // Per slot, the values a key can hold: each option, or a switch at 0 or
  // not (left open); the inertia source (nullptr) by the output size.
  std::vector<std::vector<float>> choices;
  for (const ffglqs::Param* p : slots) {
    std::vector<float> c;
    if (p && p->GetType() == FF_TYPE_OPTION) {
      for (std::size_t k = 0; k < p->GetNumElements(); ++k) {
        float v = 0.0f;
        if (p->GetElementValue(k, v)) c.push_back(v);
      }
    } else {
      c = {0.0f, 1.0f};
    }
    choices.push_back(c);
  }
  std::vector<std::size_t> at(slots.size(), 0);
  int variantCount = 0;
  for (bool done = slots.empty(); !done;) {
    bool large = false;
    std::string name = "variant";
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const float v = choices[i][at[i]];
      if (slots[i])
        const_cast<ffglqs::Param*>(slots[i])->SetValue(v);
      else
        large = v != 0.0f;
      name += "_" + std::to_string(at[i]);
    }
    ok &= writeProgram(name, vertex, variants.variantText(variants.keyFor(large)));
    ++variantCount;
    done = true;
    for (std::size_t i = 0; i < slots.size() && done; ++i) {
      if (++at[i] < choices[i].size()) done = false;
      else at[i] = 0;
    }
  }

  // Every fixed pass from the table the plugin builds them from, each debris
  // shape through the plugin's own specialisation, and the two physics forms
  // the GL tests draw.
  const std::string quad = orv::pieces::fullscreenVertex();
  for (int p = 0; p < orv::kPassProgramCount; ++p)
    ok &= writeProgram(orv::passProgramFileName(orv::PassProgram(p)), quad,
                       orv::passProgramText(orv::PassProgram(p)));
  for (int shape = 0; shape < orv::kDebrisShapeCount; ++shape)
    ok &= writeProgram("debris_render_shape" + std::to_string(shape), quad, orv::debrisRenderText(shape));
  ok &= writeProgram("test_physics_direct", quad, orv::pieces::physicsFragment(false, false));
  ok &= writeProgram("test_physics_signal_read", quad, orv::pieces::physicsFragment(false, true));

  if (!ok) {
    std::fprintf(stderr, "orv_program_texts: cannot write into %s\n", dir.c_str());
    return 1;
  }
  std::string names;
  for (std::size_t i = 0; i < slots.size(); ++i)
    names += (slots[i] ? slots[i]->GetName() : std::string("fxInertiaPre")) + " (" +
             std::to_string(choices[i].size()) + ") ";
  std::printf("%d main variants over %zu folded slots: %s\n%d programs\n", variantCount, slots.size(),
              names.c_str(), programs);
  return 0;
}
