/*
 * Produces damaged copies of a 64-bit ELF shared library's bytes, one for each kind name. Each
 * copy is made by cutting the file short, by writing seeded noise after a magic prefix, or by
 * editing the program headers or dynamic entries of a copy. The unnamed helpers read the ELF
 * header and program headers straight from the byte vector. make reads the header once and picks
 * the kind from its string; a name that kinds does not list gives an empty vector.
 */
#include "BrokenLibrary.h"

#include <elf.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>

namespace brokenlib {
namespace {

// Copies at most sizeof(Elf64_Ehdr) bytes. A shorter input leaves the remaining fields zero, so a
// tiny file gives zero counts and offsets instead of reading past the vector.
Elf64_Ehdr header(const std::vector<unsigned char>& b) {
  Elf64_Ehdr h{};
  std::memcpy(&h, b.data(), std::min(b.size(), sizeof h));
  return h;
}

// The result points into b itself, so writes through it change the copy that make returns; entry i
// sits at e_phoff + i * e_phentsize.
Elf64_Phdr* programHeader(std::vector<unsigned char>& b, unsigned i) {
  const Elf64_Ehdr h = header(b);
  return reinterpret_cast<Elf64_Phdr*>(&b[h.e_phoff + std::size_t(i) * h.e_phentsize]);
}

// Keeps the first n bytes, clamped to the input size, so an n larger than the file returns the
// whole file.
std::vector<unsigned char> cut(const std::vector<unsigned char>& b, std::size_t n) {
  return {b.begin(), b.begin() + std::ptrdiff_t(std::min(n, b.size()))};
}

// `magic` then 64 KiB of noise (fixed seed: the same file every run).
std::vector<unsigned char> noiseAfter(const char* magic, std::size_t n) {
  std::vector<unsigned char> out(64 * 1024);
  std::mt19937 random(36);
  for (auto& c : out) c = static_cast<unsigned char>(random());
  // The magic overwrites the start of the noise, so only the first n bytes are fixed text.
  std::memcpy(out.data(), magic, n);
  return out;
}

}  // namespace

const std::vector<std::string>& kinds() {
  static const std::vector<std::string> k = {"cut-at-64-bytes",  "headers-only",          "cut-in-half",
                                             "cut-by-one-byte",  "noise-after-elf-magic", "noise-after-pe-magic",
                                             "segment-past-end", "wrong-architecture",    "damaged-dynamic-section"};
  return k;
}

std::vector<unsigned char> make(const std::string& kind, const std::vector<unsigned char>& good) {
  const Elf64_Ehdr h = header(good);
  if (kind == "cut-at-64-bytes") return cut(good, 64);
  // Keeps everything up to the end of the program header table; for example, e_phoff 64 with 9
  // entries of 56 bytes gives 64 + 504 = 568 bytes.
  if (kind == "headers-only") return cut(good, h.e_phoff + std::size_t(h.e_phnum) * h.e_phentsize);
  if (kind == "cut-in-half") return cut(good, good.size() / 2);
  if (kind == "cut-by-one-byte") return cut(good, good.size() - 1);
  if (kind == "noise-after-elf-magic")
    return noiseAfter(
        "\x7f"
        "ELF",
        4);
  if (kind == "noise-after-pe-magic") return noiseAfter("MZ", 2);
  // The remaining kinds edit a full copy of the good bytes in place.
  std::vector<unsigned char> b = good;
  if (kind == "segment-past-end") {
    // The last loadable segment claims twice the file.
    for (unsigned i = h.e_phnum; i-- > 0;)
      if (Elf64_Phdr* p = programHeader(b, i); p->p_type == PT_LOAD) {
        // Setting both the file size and the memory size makes the segment ask for more bytes than
        // the file holds.
        p->p_filesz = p->p_memsz = b.size() * 2;
        break;
      }
    return b;
  }
  if (kind == "wrong-architecture") {
    const Elf64_Half arm64 = EM_AARCH64;
    // Only the two-byte machine field is overwritten, at its offset in the header struct; the rest
    // of the file is unchanged.
    std::memcpy(&b[offsetof(Elf64_Ehdr, e_machine)], &arm64, sizeof arm64);
    return b;
  }
  if (kind == "damaged-dynamic-section") {
    // Headers intact, but the string table the loader reads names from points nowhere.
    for (unsigned i = 0; i < h.e_phnum; ++i)
      if (Elf64_Phdr* p = programHeader(b, i); p->p_type == PT_DYNAMIC) {
        auto* d = reinterpret_cast<Elf64_Dyn*>(&b[p->p_offset]);
        // The loop stops at the DT_NULL terminator or at the end of the segment, whichever comes
        // first, and rewrites every DT_STRTAB entry it finds.
        for (std::size_t k = 0; k < p->p_filesz / sizeof(Elf64_Dyn) && d[k].d_tag != DT_NULL; ++k)
          if (d[k].d_tag == DT_STRTAB) d[k].d_un.d_ptr = 0x7ff000000000ULL;
      }
    return b;
  }
  // An unknown kind gives an empty vector, which the command-line tool reports as a failure.
  return {};
}

}  // namespace brokenlib
