// orv_compile_churn DIR [--count N]: what the driver keeps of a program after
// it is deleted. DIR holds program texts as orv_program_texts writes them
// (NAME.vert, NAME.frag). Three rounds of N builds each: the first program
// built, drawn once and deleted N times over; N different main variants
// built, drawn once and deleted; N more kept alive, then all deleted. Prints
// resident memory and the heap after every tenth build. A driver that keeps
// something per build grows in the second round; the third shows what a live
// program holds and whether its deletion gives it back. Last, one program
// drawn under six GL states (target format, blending). Not part of the
// suite; set MESA_SHADER_CACHE_DISABLE=true so every build really compiles.
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <dirent.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/FileContents.h"
#include "host/HeadlessHost.h"
#include "host/ProcessMemory.h"
#include "tools/CommandLine.h"

namespace {

using host::residentMiB;

// In use (the arenas and the blocks malloc maps on its own) and kept free.
void heapMiB(double& inUse, double& freeHeld) {
  const host::Heap h = host::heapMiB();
  inUse = h.inUse;
  freeHeld = h.freeHeld;
}

GLuint stage(GLenum kind, const std::string& text) {
  const GLuint s = glCreateShader(kind);
  const char* src = text.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  return s;
}

// Builds and draws once (llvmpipe generates the pixel code at the first
// draw); 0 when the program does not link.
GLuint buildAndDraw(const std::string& vertex, const std::string& fragment, GLuint vao) {
  const GLuint v = stage(GL_VERTEX_SHADER, vertex), f = stage(GL_FRAGMENT_SHADER, fragment);
  const GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glBindAttribLocation(p, 0, "vPosition");
  glBindAttribLocation(p, 1, "vUV");
  glLinkProgram(p);
  GLint ok = GL_FALSE;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) {
    glUseProgram(p);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
    glUseProgram(0);
  }
  glDeleteShader(v);
  glDeleteShader(f);
  if (ok != GL_TRUE) glDeleteProgram(p);
  return ok == GL_TRUE ? p : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int count = 60;
  cli::CommandLine line("orv_compile_churn",
                        R"(What the driver keeps of a program after it is deleted: rounds of builds of
the program texts in DIR (as orv_program_texts writes them), with resident
memory and the heap after every tenth build.)");
  CLI::App& app = line.app();
  app.add_option("DIR", dir, "the program texts (NAME.vert, NAME.frag)")->required();
  cli::addNumber(app, "--count", count, 10, 100000, "N",
                 "builds per round (default 60); DIR needs twice as many main variants");
  if (std::optional<int> done = line.parse(argc, argv)) return *done;

  std::vector<std::string> variants;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind("variant_", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".frag")
        variants.push_back(name.substr(0, name.size() - 5));
    }
    closedir(d);
  }
  std::sort(variants.begin(), variants.end());
  if (int(variants.size()) < 2 * count) {
    std::fprintf(stderr, "orv_compile_churn: %zu main variants in %s, %d wanted\n", variants.size(), dir.c_str(),
                 2 * count);
    return 2;
  }
  std::string error;
  auto context = host::GLContext::create(4, 1, &error);
  if (!context) {
    std::fprintf(stderr, "orv_compile_churn: %s\n", error.c_str());
    return 2;
  }
  auto target = host::RenderTarget::create(64, 36, GL_RGBA8);
  glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
  glViewport(0, 0, 64, 36);
  // A full-frame quad (position, uv), so every build really draws pixels.
  const float quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));

  // Rounds: the same text again and again, a different variant each time
  // (each deleted after its draw), then different variants all kept alive.
  const char* const kRounds[3] = {"one text built again and again", "a different main variant each time",
                                  "different main variants, all kept"};
  for (int round = 0; round < 3; ++round) {
    double heap0, free0;
    heapMiB(heap0, free0);
    const double resident0 = residentMiB();
    std::printf("churn: %s\n", kRounds[round]);
    std::vector<GLuint> kept;
    for (int i = 0; i < count; ++i) {
      // The last round takes variants the second did not build.
      const std::string& name = variants[std::size_t(round == 0 ? 0 : round == 1 ? i : count + i)];
      const GLuint p = buildAndDraw(bench::fileContents(dir + "/" + name + ".vert").value_or(""), bench::fileContents(dir + "/" + name + ".frag").value_or(""), vao);
      if (!p) {
        std::fprintf(stderr, "orv_compile_churn: %s does not link\n", name.c_str());
        return 1;
      }
      if (round == 2)
        kept.push_back(p);
      else
        glDeleteProgram(p);
      glFinish();
      if ((i + 1) % (count / 10) == 0) {
        double heap, freeHeld;
        heapMiB(heap, freeHeld);
        std::printf("churn: %4d builds  resident %.1f MiB (%+.1f)  heap %.1f MiB (%+.1f), kept free %.1f MiB\n", i + 1,
                    residentMiB(), residentMiB() - resident0, heap, heap - heap0, freeHeld);
        std::fflush(stdout);
      }
    }
    if (!kept.empty()) {
      for (GLuint p : kept) glDeleteProgram(p);
      glFinish();
      double heap, freeHeld;
      heapMiB(heap, freeHeld);
      std::printf("churn: all %zu deleted  resident %.1f MiB (%+.1f)  heap %.1f MiB (%+.1f), kept free %.1f MiB\n",
                  kept.size(), residentMiB(), residentMiB() - resident0, heap, heap - heap0, freeHeld);
    }
  }
  // One live program drawn under different GL states: llvmpipe generates
  // pixel code per state (target format, blending), so a live program's cost
  // is per state it has been drawn in.
  {
    const std::string& name = variants[0];
    const GLuint p = buildAndDraw(bench::fileContents(dir + "/" + name + ".vert").value_or(""), bench::fileContents(dir + "/" + name + ".frag").value_or(""), vao);
    double heap0, free0;
    heapMiB(heap0, free0);
    std::printf("churn: one program drawn under different states\n");
    const GLenum formats[3] = {GL_RGBA8, GL_RGBA16F, GL_RGBA32F};
    const char* const formatNames[3] = {"RGBA8", "RGBA16F", "RGBA32F"};
    for (int blend = 0; blend < 2; ++blend)
      for (int f = 0; f < 3; ++f) {
        auto t = host::RenderTarget::create(64, 36, formats[f]);
        glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer());
        if (blend) glEnable(GL_BLEND), glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(p);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();
        glUseProgram(0);
        glDisable(GL_BLEND);
        double heap, freeHeld;
        heapMiB(heap, freeHeld);
        std::printf("churn: %s%s  heap %.1f MiB (%+.1f)\n", formatNames[f], blend ? ", blending" : "", heap,
                    heap - heap0);
        std::fflush(stdout);
      }
    glDeleteProgram(p);
    glFinish();
    double heap, freeHeld;
    heapMiB(heap, freeHeld);
    std::printf("churn: deleted  heap %.1f MiB (%+.1f)\n", heap, heap - heap0);
  }
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  return 0;
}
