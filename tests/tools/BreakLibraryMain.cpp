// orv_break_library KIND GOOD OUT: writes a broken copy of a good library
// (for the live-window test); with no arguments lists the kinds.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "BrokenLibrary.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    for (const std::string& k : brokenlib::kinds()) std::printf("%s\n", k.c_str());
    return argc == 1 ? 0 : 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<unsigned char> good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<unsigned char> out = brokenlib::make(argv[1], good);
  if (good.empty() || out.empty()) {
    std::fprintf(stderr, "orv_break_library: cannot make %s from %s\n", argv[1], argv[2]);
    return 1;
  }
  std::ofstream(argv[3], std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return 0;
}
