#include "photo/base/RemoveExtension.h"

#include "photo/base/AmbrelUtility.h"

namespace photo {
inline namespace VX_PHOTO_NS {

std::string RemoveExtension(const char* path) {
  char drive[16], folder[256], name[256], extension[16];
  _splitpath(path, drive, folder, name, extension);
  std::string joined = std::string(drive) + folder + name;
  // As much as a 256-byte buffer holds.
  if (joined.size() > 255) joined.resize(255);
  return joined;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
