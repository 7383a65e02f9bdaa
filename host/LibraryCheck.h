// What the dynamic loader relies on in a library file, checked before it is
// handed to dlopen or LoadLibrary: a cut or damaged file makes the loader map
// past the end of the file and die of SIGBUS instead of failing. ELF and PE
// are read on every platform, so a file for the other one gets a clear word.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace host {

// Reads `n` bytes at `offset` into `out`; false when the file has fewer.
using ReadBytes = std::function<bool(std::uint64_t offset, std::size_t n, void* out)>;

// The machine a library must be built for: ELF's e_machine and PE's COFF
// machine for this build, with the name to print.
struct Machine {
  unsigned elf = 0, pe = 0;
  bool elf64 = true;
  const char* name = "";
  static Machine native();
};

enum class LibraryFormat { ELF, PE };

// Empty when the loader may be given the file; else what is wrong, in words.
// `size` is the file's length; `want` says which format this platform loads.
std::string checkLibraryBytes(const ReadBytes& read, std::uint64_t size, LibraryFormat want,
                              const Machine& machine = Machine::native());
// The same for a file on disk, in this platform's format; empty as well when
// `path` names no file (the loader then searches for it, or says it is missing).
std::string checkLibraryFile(const std::string& path);

}  // namespace host
