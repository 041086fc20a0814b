/*
 * Cuts a path after its last separator and joins folder and name again; both halves of the split
 * use one cut length, so together they give back the whole path.
 */
#include "face/engine/PathSplit.h"

namespace face {
inline namespace VX_FACE_NS {

namespace pathsplit {

// The position just after the separator; 0 without one.
size_t FolderLength(const std::string& path) {
  // Either separator counts: "/a/b.jpg" is cut at 2 and gives 3, hence "/a/" and "b.jpg".
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? 0 : cut + 1;
}

}  // namespace pathsplit

std::string tq_GetFilePath(const std::string& path) { return path.substr(0, pathsplit::FolderLength(path)); }

std::string tq_GetFileFullName(const std::string& path) { return path.substr(pathsplit::FolderLength(path)); }

std::string tq_MakeFileFullPath(const char* folder, const char* photo) {
  if (!folder || !photo) return std::string();
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + photo;
}

std::string WithoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string FolderKeyOf(const std::string& path) { return WithoutTrailingSlashes(tq_GetFilePath(path)); }

}  // namespace VX_FACE_NS
}  // namespace face
