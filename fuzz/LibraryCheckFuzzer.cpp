// libFuzzer target for the check a library file passes before dlopen or
// LoadLibrary sees it: any bytes, read as ELF and as PE. Besides crashes and
// sanitizer reports it traps when a file it accepts as ELF has a loadable
// segment outside the file, read here by a second, plain reading.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/LibraryCheck.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

std::uint64_t le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

// Every PT_LOAD of an accepted 64-bit little-endian ELF lies inside the file.
void checkAcceptedELF(const std::uint8_t* data, std::size_t size) {
  if (size < 64 || data[4] != 2 || data[5] != 1) finding("accepted an ELF file that is not 64-bit little-endian");
  const std::uint64_t phoff = le(data + 32, 8), phentsize = le(data + 54, 2), phnum = le(data + 56, 2);
  if (phoff > size || phnum * phentsize > size - phoff) finding("accepted program headers past the end");
  for (std::uint64_t i = 0; i < phnum; ++i) {
    const std::uint8_t* ph = data + phoff + i * phentsize;
    if (le(ph, 4) != 1) continue;
    const std::uint64_t offset = le(ph + 8, 8), filesz = le(ph + 32, 8);
    if (offset > size || filesz > size - offset) finding("accepted a loadable segment past the end");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const host::ReadBytes read = [&](std::uint64_t offset, std::size_t n, void* out) {
    if (offset > size || n > size - offset) return false;
    std::memcpy(out, data + offset, n);
    return true;
  };
  host::Machine machine;
  machine.elf = 62;
  machine.pe = 0x8664;
  machine.elf64 = true;
  machine.name = "x86-64";
  if (host::checkLibraryBytes(read, size, host::LibraryFormat::ELF, machine).empty()) checkAcceptedELF(data, size);
  host::checkLibraryBytes(read, size, host::LibraryFormat::PE, machine);
  return 0;
}
