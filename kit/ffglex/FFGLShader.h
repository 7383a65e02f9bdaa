// A linked GL program taken from the shared program table, with uniform
// locations cached by name. Move-only; release is explicit (the destructor
// never calls GL, since the context may already be gone).
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include <GL/glew.h>

namespace ffglex {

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
  // Drops this object's reference to its program. Safe on an empty shader.
  void FreeGLResources();

  bool IsReady() const { return program != 0; }
  GLuint GetGLID() const { return program; }
  const std::string& GetLastError() const { return lastError; }

  void Use() const { glUseProgram(program); }

  // Location of a uniform, -1 when the program has none by that name.
  GLint FindUniform(std::string_view name);

  void Set(std::string_view name, float v) { glUniform1f(FindUniform(name), v); }
  void Set(std::string_view name, float x, float y) { glUniform2f(FindUniform(name), x, y); }
  void Set(std::string_view name, float x, float y, float z) { glUniform3f(FindUniform(name), x, y, z); }
  void Set(std::string_view name, float x, float y, float z, float w) { glUniform4f(FindUniform(name), x, y, z, w); }
  void SetInt(std::string_view name, int v) { glUniform1i(FindUniform(name), v); }

  // Number of glGetUniformLocation calls made by all shaders (for benchmarks).
  static unsigned long UniformLookupCount();

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  GLuint program = 0;
  std::string lastError;
  std::unordered_map<std::string, GLint, Hash, std::equal_to<>> locations;
};

}  // namespace ffglex
