// A linked GL program taken from the shared program table, with uniform
// locations cached by name. Move-only; release is explicit (the destructor
// never calls GL, since the context may already be gone).
//
// Per-frame writes go through slots: a pass declares the uniforms it writes
// once, as a constexpr UniformNames table; the program resolves the table's
// locations the first time it sees the table after a link, and the pass then
// writes by index, with no hashing, string building or allocation:
//
//   constexpr ffglex::UniformNames kBlur{"src", "dir"};
//   const ffglex::UniformSlots u = blurProgram.Slots(kBlur);
//   u.SetInt(kBlur["src"], 0);  // the index is found by the compiler
//
// The name-based Set/FindUniform stay for setup and tests.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <GL/glew.h>

namespace ffglex {

// Uniform names fixed at compile time; names[i] is slot i. The index of a
// name is found at compile time, and a name not in the table does not compile.
template <std::size_t N>
struct UniformNames {
  const char* names[N];

  static constexpr std::size_t size() { return N; }
  consteval int operator[](std::string_view name) const {
    for (std::size_t i = 0; i < N; ++i)
      if (std::string_view(names[i]) == name) return int(i);
    throw "not a uniform of this table";
  }
};
template <typename... S>
UniformNames(S...) -> UniformNames<sizeof...(S)>;

// Uniform names known only at run time (a plugin's parameters). Programs
// keep its locations by its address: replace the list only when no program
// holds them (before a build, or with the same names).
class UniformNameList {
 public:
  UniformNameList() = default;
  explicit UniformNameList(std::vector<std::string> names_) : names(std::move(names_)) {}

  std::size_t size() const { return names.size(); }
  const char* name(std::size_t i) const { return names[i].c_str(); }

 private:
  std::vector<std::string> names;
};

// A program's resolved locations for one table, written by slot index. Valid
// until the program is released or rebuilt. A slot outside the table, or a
// name the program does not use (optimised out, or folded to a constant),
// has location -1, which GL ignores.
class UniformSlots {
 public:
  UniformSlots() = default;
  UniformSlots(const GLint* locations_, std::size_t count_) : locations(locations_), count(count_) {}

  GLint Location(int slot) const { return std::size_t(slot) < count ? locations[slot] : -1; }
  void Set(int slot, float v) const { glUniform1f(Location(slot), v); }
  void Set(int slot, float x, float y) const { glUniform2f(Location(slot), x, y); }
  void Set(int slot, float x, float y, float z) const { glUniform3f(Location(slot), x, y, z); }
  void Set(int slot, float x, float y, float z, float w) const { glUniform4f(Location(slot), x, y, z, w); }
  void SetInt(int slot, int v) const { glUniform1i(Location(slot), v); }

 private:
  const GLint* locations = nullptr;
  std::size_t count = 0;
};

class FFGLShader {
 public:
  FFGLShader() = default;
  FFGLShader(const FFGLShader&) = delete;
  FFGLShader& operator=(const FFGLShader&) = delete;
  FFGLShader(FFGLShader&& other) noexcept { *this = std::move(other); }
  FFGLShader& operator=(FFGLShader&& other) noexcept;
  ~FFGLShader() = default;

  // Builds (or shares) the program; on failure GetLastError holds the message.
  bool Compile(const std::string& vertexText, const std::string& fragmentText, const std::string& label);

  // Builds without waiting where the driver compiles in parallel: IsReady
  // stays false until Poll reports the link done. Without a compile thread in
  // the driver this is Compile.
  void StartCompile(const std::string& vertexText, const std::string& fragmentText, const std::string& label);
  // Takes the program for these texts only if it is built on this context
  // already (another instance's, or kept from one that ended). Builds nothing.
  bool AdoptBuilt(const std::string& vertexText, const std::string& fragmentText);
  enum class Build { None, Pending, Ready, Failed };
  // The state of the last build; asks the driver, without waiting, only while pending.
  Build Poll();
  // Whether StartCompile can return before the driver has finished.
  static bool CompilesInParallel();
  // Drops this object's reference to its program and every cached location.
  // Safe on an empty shader.
  void FreeGLResources();

  bool IsReady() const { return program != 0; }
  GLuint GetGLID() const { return program; }
  const std::string& GetLastError() const { return lastError; }

  void Use() const { glUseProgram(program); }

  // Locations of a table's names in this program: looked up by name the first
  // time this program sees the table (per link), then found by the table's
  // address among the few tables the program has seen.
  template <std::size_t N>
  UniformSlots Slots(const UniformNames<N>& table) {
    return resolve(&table, N, [](const void* t, std::size_t i) {
      return static_cast<const UniformNames<N>*>(t)->names[i];
    });
  }
  UniformSlots Slots(const UniformNameList& table) {
    return resolve(&table, table.size(), [](const void* t, std::size_t i) {
      return static_cast<const UniformNameList*>(t)->name(i);
    });
  }

  // Location of a uniform by name (hashed each call), -1 when the program has
  // none by that name. Not for per-frame use.
  GLint FindUniform(std::string_view name);

  void Set(std::string_view name, float v) { glUniform1f(FindUniform(name), v); }
  void Set(std::string_view name, float x, float y) { glUniform2f(FindUniform(name), x, y); }
  void Set(std::string_view name, float x, float y, float z) { glUniform3f(FindUniform(name), x, y, z); }
  void Set(std::string_view name, float x, float y, float z, float w) { glUniform4f(FindUniform(name), x, y, z, w); }
  void SetInt(std::string_view name, int v) { glUniform1i(FindUniform(name), v); }

  // Number of glGetUniformLocation calls made by all shaders (for benchmarks).
  static unsigned long UniformLookupCount();
  // Number of lookups by name in the location cache (FindUniform and the
  // name-based Set), by all shaders and by this one (for tests).
  static unsigned long NameLookupCount();
  unsigned long NameLookups() const { return nameLookups; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct ResolvedTable {
    const void* table;
    std::unique_ptr<GLint[]> locations;  // stays put when the list grows
    std::size_t count;
  };
  using NameAt = const char* (*)(const void* table, std::size_t index);
  UniformSlots resolve(const void* table, std::size_t count, NameAt nameAt);

  GLuint program = 0;
  GLuint pending = 0;  // started, not known to be finished: never queried
  bool failed = false;
  std::string lastError;
  std::unordered_map<std::string, GLint, Hash, std::equal_to<>> locations;
  std::vector<ResolvedTable> tables;
  unsigned long nameLookups = 0;
};

}  // namespace ffglex
