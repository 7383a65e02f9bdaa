// A whole file read into memory, for the benchmarks' small tools: nothing
// (std::nullopt) when it cannot be opened.
#pragma once
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace bench {

inline std::optional<std::string> fileContents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace bench
