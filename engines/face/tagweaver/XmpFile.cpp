#include "face/tagweaver/XmpFile.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

namespace face {
inline namespace VX_FACE_NS {

namespace {

XmpOpenFileOptions AccessFlags(XmpFile::Access access) {
  return access == XmpFile::kUpdate ? XmpOpenFileOptions(XMP_OPEN_READ | XMP_OPEN_FORUPDATE)
                                    : XMP_OPEN_READ;
}

// The toolkit's safe-update copies beside `path`: its temporary and backup
// files, named "<file name>._<digits>_" in the same folder.
std::vector<std::string> SafeUpdateCopies(const std::string& path) {
  std::vector<std::string> copies;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + "._";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return copies;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0 || name.back() != '_')
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 1);
    if (std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
      copies.push_back(folder + "/" + name);
  }
  closedir(dir);
  std::sort(copies.begin(), copies.end());
  return copies;
}

}  // namespace

bool XmpFile::OpenFile(const char* path, Access access) {
  Close();
  if (path == nullptr) return false;
  // xmp_files_open_new keeps an object whose open failed without an
  // exception; the object and the open are taken apart so that the open's
  // own answer decides.
  for (const XmpOpenFileOptions way : {XMP_OPEN_USESMARTHANDLER, XMP_OPEN_USEPACKETSCANNING}) {
    XmpFilePtr file = xmp_files_new();
    if (file == nullptr) return false;
    if (xmp_files_open(file, path, XmpOpenFileOptions(AccessFlags(access) | way))) {
      file_ = file;
      path_ = path;
      return true;
    }
    xmp_files_free(file);
  }
  return false;
}

bool XmpFile::Open(const char* path, Access access) {
  if (!OpenFile(path, access)) return false;
  meta_ = xmp_files_get_new_xmp(file_);
  if (meta_ != nullptr) return true;
  Close();
  return false;
}

bool XmpFile::CanPut() const {
  return file_ != nullptr && meta_ != nullptr && xmp_files_can_put_xmp(file_, meta_);
}

bool XmpFile::Put() {
  if (file_ == nullptr || meta_ == nullptr || !xmp_files_put_xmp(file_, meta_)) return false;
  put_ = true;
  return true;
}

bool XmpFile::Close() {
  bool written = true;
  if (file_ != nullptr) {
    // A safe update that fails part way (the photo replaced meanwhile) can
    // leave the toolkit's copies beside the photo: those it made go.
    const std::vector<std::string> before = put_ ? SafeUpdateCopies(path_) : std::vector<std::string>();
    written = xmp_files_close(file_, put_ ? XMP_CLOSE_SAFEUPDATE : XMP_CLOSE_NOOPTION) || !put_;
    xmp_files_free(file_);
    file_ = nullptr;
    if (!written)
      for (const std::string& copy : SafeUpdateCopies(path_))
        if (!std::binary_search(before.begin(), before.end(), copy)) unlink(copy.c_str());
  }
  path_.clear();
  if (meta_ != nullptr) {
    xmp_free(meta_);
    meta_ = nullptr;
  }
  put_ = false;
  return written;
}

}  // namespace VX_FACE_NS
}  // namespace face
