// One image file opened through the metadata toolkit: the format's own
// handler first, packet scanning where that handler cannot open the file,
// and the file's XMP packet parsed into a metadata object of its own. The
// file is closed, and the object freed, when the holder goes; a file opened
// for update is rewritten only after a put, through a temporary file beside
// it that replaces the original once it is complete.
#pragma once

#include <exempi/xmp.h>

#include <string>

namespace face {
inline namespace VX_FACE_NS {

class XmpFile {
 public:
  enum Access { kRead, kUpdate };

  XmpFile() = default;
  ~XmpFile() { Close(); }
  XmpFile(const XmpFile&) = delete;
  XmpFile& operator=(const XmpFile&) = delete;

  // Opens `path` (smart handler, then packet scanning) without reading its
  // packet; false when neither way opens it.
  bool OpenFile(const char* path, Access access);
  // OpenFile, then the file's packet into a fresh metadata object; false,
  // with the file closed, when the file has no packet.
  bool Open(const char* path, Access access);

  // The packet's metadata object; null until Open succeeded.
  XmpPtr Meta() const { return meta_; }

  // Whether the metadata object, as it stands, fits the file, and putting
  // it there; both false without an open file or object.
  bool CanPut() const;
  bool Put();

  // Closes the file; after a put the file is written (through a temporary
  // file) and the result says whether that worked (a failed write leaves
  // none of the toolkit's copies it made beside the file). Without a put,
  // or with nothing open, true.
  bool Close();

 private:
  XmpFilePtr file_ = nullptr;
  std::string path_;
  XmpPtr meta_ = nullptr;
  bool put_ = false;
};

}  // namespace VX_FACE_NS
}  // namespace face
