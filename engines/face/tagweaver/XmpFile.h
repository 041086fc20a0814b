// One image file opened through the metadata toolkit: the format's own
// handler first, packet scanning where that handler cannot open the file,
// and the file's XMP packet parsed into a metadata object of its own. The
// file is closed, and the object freed, when the holder goes.
//
// A file opened for update is never handed to the toolkit, which rewrites
// a file through copies of its own made and reopened by name beside it: the
// photo is read once through a descriptor into a private folder of this
// process (0700, under $TMPDIR or /tmp, ".vxtag-PID-XXXXXX", locked while
// in use), the toolkit edits that copy, and after a put the copy's bytes
// replace the photo through one vxfiles::FileReplacement (a synced whole
// file renamed over the photo's name; a link there is replaced, never
// written through; the photo's own mode, less set-id bits). A photo that
// another writer changed meanwhile is kept and the write fails. The start
// of each update removes what killed writes left: the toolkit's copies of
// that photo ("<name>._<digits>_", this user's regular files) and private
// folders of this user whose process is gone and that no process holds.
// A photo this process may not write is refused.
#pragma once

#include <exempi/xmp.h>
#include <sys/stat.h>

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

  // Closes the file; after a put the photo is replaced (above) and the
  // result says whether that worked (a failed write leaves the photo as it
  // was and no copy behind). Without a put, or with nothing open, true.
  bool Close();

 private:
  bool StartUpdate(const char* path);
  bool ReplacePhoto() const;
  void EndUpdate();

  XmpFilePtr file_ = nullptr;
  std::string path_;
  XmpPtr meta_ = nullptr;
  bool put_ = false;
  // An update's private folder (its descriptor holding the lock), the copy
  // the toolkit edits in it, and the photo as it was read.
  std::string work_;
  int workFd_ = -1;
  std::string copy_;
  struct stat photo_ {};
};

}  // namespace VX_FACE_NS
}  // namespace face
