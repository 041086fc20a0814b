// The one split of a photo path the engine applies everywhere: the folder
// part runs up to and including the later of the last "/" and the last
// "\\" (empty without either), the file name is the rest.
#pragma once

#include <string>

namespace face {
inline namespace VX_FACE_NS {

// The folder part, with its separator.
std::string tq_GetFilePath(const std::string& path);
// The file name: the whole path when it has no separator.
std::string tq_GetFileFullName(const std::string& path);
// The folder part without its trailing "/"s: the key of the photo list's
// folders ("/x.jpg" and "x.jpg" have the empty key; a trailing "\\" stays).
std::string FolderKeyOf(const std::string& path);
// The join of a stored folder name and photo name: a "/" between them
// unless the folder ends with "/" or "\\"; an empty folder gives the photo
// name alone, a missing part the empty path.
std::string tq_MakeFileFullPath(const char* folder, const char* photo);
// `text` without its trailing "/"s.
std::string WithoutTrailingSlashes(std::string text);

}  // namespace VX_FACE_NS
}  // namespace face
