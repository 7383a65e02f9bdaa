#include "host/LibraryCheck.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace host {
namespace {

std::string num(std::uint64_t v) { return std::to_string(v); }

// Fields of a header read in the file's byte order.
struct Fields {
  const std::uint8_t* p;
  bool bigEndian = false;
  std::uint64_t get(std::size_t at, int bytes) const {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
      v |= std::uint64_t(p[at + std::size_t(i)]) << shift;
    }
    return v;
  }
};

// a + b * c within `limit`, without overflow.
bool fits(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t limit) {
  if (c != 0 && b > limit / c) return false;
  return a <= limit && b * c <= limit - a;
}

const char* elfMachineName(unsigned m) {
  switch (m) {
    case 3: return "x86 (32-bit)";
    case 8: return "MIPS";
    case 20: return "PowerPC";
    case 21: return "PowerPC 64";
    case 40: return "ARM (32-bit)";
    case 62: return "x86-64";
    case 183: return "ARM64";
    case 243: return "RISC-V";
    default: return nullptr;
  }
}

const char* peMachineName(unsigned m) {
  switch (m) {
    case 0x14c: return "x86 (32-bit)";
    case 0x8664: return "x86-64";
    case 0xaa64: return "ARM64";
    case 0x1c0:
    case 0x1c4: return "ARM (32-bit)";
    default: return nullptr;
  }
}

std::string machineText(const char* name, unsigned code) { return name ? std::string(name) : "machine " + num(code); }

std::string cut(std::uint64_t end, std::uint64_t size, const std::string& what) {
  return "the file is cut short or damaged: " + what + " end at byte " + num(end) + " but the file has " + num(size) +
         " bytes";
}

std::string checkELF(const ReadBytes& read, std::uint64_t size, const Machine& machine) {
  std::uint8_t h[64] = {};
  if (size < 52 || !read(0, size < 64 ? 52 : 64, h)) return cut(52, size, "the ELF header would");
  const bool is64 = h[4] == 2;
  if (h[4] != 1 && h[4] != 2) return "damaged ELF header: unknown class " + num(h[4]);
  if (h[5] != 1 && h[5] != 2) return "damaged ELF header: unknown byte order " + num(h[5]);
  if (h[6] != 1) return "damaged ELF header: unknown ELF version " + num(h[6]);
  if (is64 && size < 64) return cut(64, size, "the ELF header would");
  Fields f{h, h[5] == 2};
  const unsigned type = unsigned(f.get(16, 2)), mach = unsigned(f.get(18, 2));
  if (mach != machine.elf)
    return "built for " + machineText(elfMachineName(mach), mach) + "; this program runs on " + machine.name;
  if (is64 != machine.elf64)
    return std::string("a ") + (is64 ? "64" : "32") + "-bit library; this program is " + (machine.elf64 ? "64" : "32") +
           "-bit";
  if (f.bigEndian) return "a big-endian library; this program is little-endian";
  if (type != 3)
    return type == 2   ? "an executable program, not a shared library"
           : type == 1 ? "an object file (.o), not a shared library: was the link left out?"
                       : "not a shared library (ELF type " + num(type) + ")";
  const std::uint64_t phoff = is64 ? f.get(32, 8) : f.get(28, 4);
  const std::uint64_t shoff = is64 ? f.get(40, 8) : f.get(32, 4);
  const unsigned phentsize = unsigned(f.get(is64 ? 54 : 42, 2)), phnum = unsigned(f.get(is64 ? 56 : 44, 2));
  const unsigned shentsize = unsigned(f.get(is64 ? 58 : 46, 2)), shnum = unsigned(f.get(is64 ? 60 : 48, 2));
  const unsigned wantPh = is64 ? 56 : 32;
  if (phnum == 0) return "damaged ELF header: no program headers, nothing a loader could map";
  if (phentsize != wantPh) return "damaged ELF header: program header size " + num(phentsize);
  if (!fits(phoff, phnum, phentsize, size))
    return cut(phoff + std::uint64_t(phnum) * phentsize, size, "its program headers");

  std::vector<std::uint8_t> ph(std::size_t(phnum) * phentsize);
  if (!read(phoff, ph.size(), ph.data())) return cut(phoff + ph.size(), size, "its program headers");
  struct Load {
    std::uint64_t vaddr, filesz;
  };
  std::vector<Load> loads;
  std::uint64_t dynVaddr = 0, dynSize = 0;
  bool dynamic = false;
  for (unsigned i = 0; i < phnum; ++i) {
    const Fields e{&ph[std::size_t(i) * phentsize], false};
    const std::uint64_t kind = e.get(0, 4);
    const std::uint64_t offset = is64 ? e.get(8, 8) : e.get(4, 4);
    const std::uint64_t vaddr = is64 ? e.get(16, 8) : e.get(8, 4);
    const std::uint64_t filesz = is64 ? e.get(32, 8) : e.get(16, 4);
    const std::uint64_t memsz = is64 ? e.get(40, 8) : e.get(20, 4);
    if (kind != 1 && kind != 2) continue;  // PT_LOAD, PT_DYNAMIC: what the loader maps and reads
    const std::string which = std::string(kind == 1 ? "loadable segment " : "dynamic segment ") + num(i);
    if (!fits(offset, filesz, 1, size))
      return "the file is cut short or damaged: " + which + " needs bytes " + num(offset) + " to " +
             num(offset + filesz) + " but the file has " + num(size) + " bytes";
    if (kind == 1) {
      if (filesz > memsz) return "damaged: " + which + " holds more bytes in the file than in memory";
      if (vaddr + memsz < vaddr) return "damaged: " + which + " wraps around the address space";
      loads.push_back({vaddr, filesz});
    } else {
      dynamic = true;
      dynVaddr = vaddr;
      dynSize = filesz;
    }
  }
  if (loads.empty()) return "damaged: no loadable segment";
  if (!dynamic) return "not a shared library: it has no dynamic segment";
  bool inside = false;
  for (const Load& l : loads)
    inside |= dynVaddr >= l.vaddr && dynVaddr - l.vaddr <= l.filesz && dynSize <= l.filesz - (dynVaddr - l.vaddr);
  if (!inside) return "damaged: the dynamic segment lies outside every loadable segment";
  // The loader needs no section headers, but they are the last thing a linker
  // writes: a file that ends before them was cut short.
  if (shoff != 0 && shnum != 0 && !fits(shoff, shnum, shentsize, size))
    return cut(shoff + std::uint64_t(shnum) * shentsize, size, "its section headers");
  // A linker that sets the final size first leaves them blank until the end:
  // the section names' table then is no string table.
  const unsigned shstrndx = unsigned(f.get(is64 ? 62 : 50, 2));
  if (shoff != 0 && shstrndx != 0 && shstrndx < shnum && shentsize >= 8) {
    std::uint8_t sh[8] = {};
    if (!read(shoff + std::uint64_t(shstrndx) * shentsize, 8, sh) || Fields{sh, false}.get(4, 4) != 3)
      return "its section headers are blank or damaged: the file is still being written, or was cut";
  }
  return {};
}

std::string checkPE(const ReadBytes& read, std::uint64_t size, const Machine& machine) {
  std::uint8_t dos[64] = {};
  if (size < 64 || !read(0, 64, dos)) return cut(64, size, "the DOS header would");
  const Fields d{dos, false};
  const std::uint64_t peAt = d.get(0x3c, 4);
  std::uint8_t coff[24] = {};
  if (!fits(peAt, 24, 1, size) || !read(peAt, 24, coff)) return cut(peAt + 24, size, "its PE header would");
  if (coff[0] != 'P' || coff[1] != 'E' || coff[2] || coff[3]) return "an MS-DOS program or a damaged DLL: no PE header";
  const Fields c{coff, false};
  const unsigned mach = unsigned(c.get(4, 2)), sections = unsigned(c.get(6, 2));
  const unsigned optSize = unsigned(c.get(20, 2)), flags = unsigned(c.get(22, 2));
  if (mach != machine.pe)
    return "built for " + machineText(peMachineName(mach), mach) + "; this program runs on " + machine.name;
  if (!(flags & 0x2000)) return "a Windows program, not a DLL";
  const std::uint64_t optAt = peAt + 24;
  if (optSize < 64 || !fits(optAt, optSize, 1, size)) return cut(optAt + optSize, size, "its optional header would");
  std::uint8_t opt[64] = {};
  if (!read(optAt, 64, opt)) return cut(optAt + 64, size, "its optional header would");
  const Fields o{opt, false};
  const unsigned magic = unsigned(o.get(0, 2));
  if (magic != 0x10b && magic != 0x20b) return "damaged PE header: optional header kind " + num(magic);
  if ((magic == 0x20b) != machine.elf64)
    return std::string("a ") + (magic == 0x20b ? "64" : "32") + "-bit DLL; this program is " +
           (machine.elf64 ? "64" : "32") + "-bit";
  const std::uint64_t headers = o.get(60, 4);
  if (headers > size) return cut(headers, size, "its headers");
  const std::uint64_t tableAt = optAt + optSize;
  if (sections == 0) return "damaged: no sections";
  if (!fits(tableAt, sections, 40, size)) return cut(tableAt + std::uint64_t(sections) * 40, size, "its section table");
  for (unsigned i = 0; i < sections; ++i) {
    std::uint8_t s[40] = {};
    if (!read(tableAt + std::uint64_t(i) * 40, 40, s)) return cut(tableAt + (i + 1) * 40ull, size, "its section table");
    const Fields e{s, false};
    const std::uint64_t raw = e.get(16, 4), at = e.get(20, 4);
    std::string name;
    for (int k = 0; k < 8 && s[k] >= 0x20 && s[k] < 0x7f; ++k) name += char(s[k]);
    if (raw != 0 && !fits(at, raw, 1, size))
      return "the file is cut short or damaged: section " + num(i) + (name.empty() ? "" : " (" + name + ")") +
             " needs bytes " + num(at) + " to " + num(at + raw) + " but the file has " + num(size) + " bytes";
  }
  return {};
}

}  // namespace

Machine Machine::native() {
  Machine m;
#if defined(__x86_64__) || defined(_M_X64)
  m = {62, 0x8664, true, "x86-64"};
#elif defined(__aarch64__) || defined(_M_ARM64)
  m = {183, 0xaa64, true, "ARM64"};
#elif defined(__i386__) || defined(_M_IX86)
  m = {3, 0x14c, false, "x86 (32-bit)"};
#elif defined(__arm__)
  m = {40, 0x1c4, false, "ARM (32-bit)"};
#elif defined(__riscv) && __riscv_xlen == 64
  m = {243, 0, true, "RISC-V"};
#elif defined(__powerpc64__)
  m = {21, 0, true, "PowerPC 64"};
#endif
  return m;
}

std::string checkLibraryBytes(const ReadBytes& read, std::uint64_t size, LibraryFormat want, const Machine& machine) {
  std::uint8_t magic[4] = {};
  const bool elf =
      size >= 4 && read(0, 4, magic) && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
  const bool pe = size >= 2 && read(0, 2, magic) && magic[0] == 'M' && magic[1] == 'Z';
  if (want == LibraryFormat::ELF) {
    if (pe) return "a Windows DLL; this program loads Linux (ELF) shared libraries";
    if (!elf)
      return size < 4 ? "too short to be a library (" + num(size) + " bytes)" : "not a shared library (no ELF header)";
    return checkELF(read, size, machine);
  }
  if (elf) return "a Linux (ELF) shared library; this program loads Windows DLLs";
  if (!pe) return size < 2 ? "too short to be a DLL (" + num(size) + " bytes)" : "not a DLL (no MZ header)";
  return checkPE(read, size, machine);
}

std::string checkLibraryFile(const std::string& path) {
  // Through a UTF-8 path: on Windows a narrow name would go through the ANSI code page.
  std::error_code ec;
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  // A name that is no file here is the loader's to find (its search path) or to report.
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return "cannot be read";
  const std::uint64_t size = std::uint64_t(std::streamoff(in.tellg()));
  const ReadBytes read = [&](std::uint64_t offset, std::size_t n, void* out) {
    if (offset > size || n > size - offset) return false;
    in.clear();
    in.seekg(std::streamoff(offset));
    return bool(in.read(static_cast<char*>(out), std::streamsize(n)));
  };
#ifdef _WIN32
  return checkLibraryBytes(read, size, LibraryFormat::PE);
#else
  return checkLibraryBytes(read, size, LibraryFormat::ELF);
#endif
}

}  // namespace host
