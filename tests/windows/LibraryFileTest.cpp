// A cut or damaged DLL is refused with the reason before LoadLibrary sees it
// (the loader would otherwise map past the end of the file), here under Wine.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/HeadlessHost.h"

namespace {

std::vector<char> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32(const std::vector<char>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
  return v;
}

struct DamagedDll {
  const char* kind;
  std::size_t keep;  // bytes kept of the file; 0 = all, damaged instead
  const char* reason;
};

TEST(LibraryFile, CutOrDamagedDllIsRefusedWithTheReason) {
  const std::vector<char> good = readAll(ORV_PLUGIN_PATH);
  ASSERT_GT(good.size(), 4096u);
  const std::size_t peAt = u32(good, 0x3c);
  const std::size_t tableAt = peAt + 24 + (std::uint8_t(good[peAt + 20]) | std::uint8_t(good[peAt + 21]) << 8);
  const DamagedDll cases[] = {
      {"cut-at-64-bytes", 64, "cut short or damaged"},
      {"headers-only", tableAt + 40, "cut short or damaged"},
      {"cut-in-half", good.size() / 2, "cut short or damaged"},
      {"cut-by-one-byte", good.size() - 1, "cut short or damaged"},
      {"section-past-end", 0, "cut short or damaged: section 0"},
  };
  for (const DamagedDll& c : cases) {
    std::vector<char> bad(good.begin(), good.begin() + std::ptrdiff_t(c.keep ? c.keep : good.size()));
    if (!c.keep) {  // the first section claims twice the file
      const std::uint32_t raw = std::uint32_t(good.size() * 2);
      for (int i = 0; i < 4; ++i) bad[tableAt + 16 + std::size_t(i)] = char(raw >> (8 * i));
    }
    const std::string path = std::string("orv-damaged-") + c.kind + ".dll";
    std::ofstream(path, std::ios::binary).write(bad.data(), std::streamsize(bad.size()));
    std::string error;
    EXPECT_EQ(host::PluginLibrary::load(path, &error), nullptr) << c.kind;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.kind << ": " << error;
    std::printf("  %-18s %s\n", c.kind, error.c_str());
    std::remove(path.c_str());
  }
  std::string error;
  EXPECT_NE(host::PluginLibrary::load(ORV_PLUGIN_PATH, &error), nullptr) << error;
}

}  // namespace
