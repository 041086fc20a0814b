// The folder of the engine's own file, where the tag writer is looked for.
#pragma once

#include <string>

namespace face {
inline namespace VX_FACE_NS {

// `path` up to and including the later of its last "/" and its last "\\";
// empty when it has neither.
inline std::string EngineFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t backslash = path.rfind('\\');
  size_t cut = slash;
  if (backslash != std::string::npos && (cut == std::string::npos || backslash > cut)) cut = backslash;
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace VX_FACE_NS
}  // namespace face
