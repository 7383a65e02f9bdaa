// The Windows test build has no libpng: pictures meant for people to look at
// are written by the Linux build only.
#include "tools/ImageIO.h"

namespace imageio {

bool writePNG(const std::string& path, const Image&, bool, std::string* error) {
  if (error) *error = "no PNG writer in the Windows test build: " + path;
  return false;
}

}  // namespace imageio
