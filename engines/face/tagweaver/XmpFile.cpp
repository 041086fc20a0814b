#include "face/tagweaver/XmpFile.h"

#include <initializer_list>

namespace face {
inline namespace VX_FACE_NS {

namespace {

XmpOpenFileOptions AccessFlags(XmpFile::Access access) {
  return access == XmpFile::kUpdate ? XmpOpenFileOptions(XMP_OPEN_READ | XMP_OPEN_FORUPDATE)
                                    : XMP_OPEN_READ;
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
    written = xmp_files_close(file_, put_ ? XMP_CLOSE_SAFEUPDATE : XMP_CLOSE_NOOPTION) || !put_;
    xmp_files_free(file_);
    file_ = nullptr;
  }
  if (meta_ != nullptr) {
    xmp_free(meta_);
    meta_ = nullptr;
  }
  put_ = false;
  return written;
}

}  // namespace VX_FACE_NS
}  // namespace face
