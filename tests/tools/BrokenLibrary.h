// Broken copies of a real ELF plugin library, one per way a file goes wrong
// on its way to a host: cut short, damaged headers, foreign builds.
#pragma once
#include <string>
#include <vector>

namespace brokenlib {

// Kinds made from a good library's bytes.
const std::vector<std::string>& kinds();
// The broken copy of `good` (an ELF shared library) of that kind; empty for an unknown kind.
std::vector<unsigned char> make(const std::string& kind, const std::vector<unsigned char>& good);

}  // namespace brokenlib
