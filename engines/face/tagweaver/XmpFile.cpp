#include "face/tagweaver/XmpFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/FileRead.h"
#include "platform/FileReplacement.h"

namespace face {
inline namespace VX_FACE_NS {

namespace {

constexpr char kWorkMark[] = ".vxtag-";
constexpr size_t kWorkMarkLength = sizeof(kWorkMark) - 1;
// The longest file-name extension the private copy keeps, so that the
// toolkit picks its handler as it would for the photo itself.
constexpr size_t kLongestExtension = 16;

XmpOpenFileOptions AccessFlags(XmpFile::Access access) {
  return access == XmpFile::kUpdate ? XmpOpenFileOptions(XMP_OPEN_READ | XMP_OPEN_FORUPDATE)
                                    : XMP_OPEN_READ;
}

// Where the private folders go: $TMPDIR when it is an absolute path.
std::string TemporaryRoot() {
  const char* root = std::getenv("TMPDIR");
  return root != nullptr && root[0] == '/' ? std::string(root) : std::string("/tmp");
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Whether the process `pid` is gone (another user's counts as running).
bool Ended(pid_t pid) { return pid != getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

// The toolkit's safe-update copies beside `path` that killed writes of
// earlier versions left: "<file name>._<digits>_", regular files of this
// user, removed.
void RemoveToolkitCopies(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + "._";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0 || name.back() != '_' ||
        !AllDigits(name.substr(prefix.size(), name.size() - prefix.size() - 1)))
      continue;
    const std::string copy = folder + "/" + name;
    struct stat st;
    if (lstat(copy.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) unlink(copy.c_str());
  }
  closedir(dir);
}

// Empties the private folder open as `fd` (its regular files) and removes
// it by its name.
void RemoveWorkFolder(int fd, const std::string& path) {
  const int listed = dup(fd);
  DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (dir == nullptr) {
    if (listed >= 0) close(listed);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      unlinkat(fd, name.c_str(), 0);
  }
  closedir(dir);
  rmdir(path.c_str());
}

// Removes the private folders of `root` that killed writers left: this
// user's, named for a process that is gone, held locked by none.
void RemoveStaleWorkFolders(const std::string& root) {
  DIR* dir = opendir(root.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, kWorkMarkLength, kWorkMark) != 0) continue;
    const size_t dash = name.find('-', kWorkMarkLength);
    const std::string pid = name.substr(kWorkMarkLength, dash == std::string::npos ? 0 : dash - kWorkMarkLength);
    if (AllDigits(pid) && pid.size() < 10 && Ended(pid_t(std::stol(pid)))) stale.push_back(root + "/" + name);
  }
  closedir(dir);
  for (const std::string& path : stale) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0)
      RemoveWorkFolder(fd, path);
    close(fd);
  }
}

// Copies what is left to read of `from` to `to`; false on a failed read or
// write.
bool CopyAll(int from, int to) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    for (ssize_t at = 0; at < n;) {
      const ssize_t w = write(to, buffer.data() + at, size_t(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      at += w;
    }
  }
}

// Whether this process may write the file open as `fd` (its own permission
// bits, as an open for writing would judge them).
bool Writable(int fd, const char* path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (faccessat(AT_FDCWD, self.c_str(), W_OK, AT_EACCESS) == 0) return true;
  return errno == ENOENT && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

}  // namespace

bool XmpFile::StartUpdate(const char* path) {
  RemoveToolkitCopies(path);
  const std::string root = TemporaryRoot();
  RemoveStaleWorkFolders(root);
  const int photo = vxfiles::OpenRegularFile(path);
  if (photo < 0) return false;
  bool ok = fstat(photo, &photo_) == 0 && Writable(photo, path);
  std::string pattern = root + "/" + kWorkMark + std::to_string(getpid()) + "-XXXXXX";
  if (ok && mkdtemp(&pattern[0]) != nullptr) {
    work_ = pattern;
    workFd_ = open(work_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ok = workFd_ >= 0 && flock(workFd_, LOCK_EX | LOCK_NB) == 0;
  } else {
    ok = false;
  }
  if (ok) {
    const std::string name = path;
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) &&
                           name.size() - dot <= kLongestExtension + 1;
    copy_ = work_ + "/photo" + (extension ? name.substr(dot) : std::string());
    const int out = open(copy_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ok = out >= 0 && CopyAll(photo, out);
    if (out >= 0) ok = close(out) == 0 && ok;
  }
  close(photo);
  if (!ok) EndUpdate();
  return ok;
}

bool XmpFile::ReplacePhoto() const {
  const int in = open(copy_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  vxfiles::FileReplacement photo;
  bool ok = photo.Open(path_) == vxfiles::Replaced::kDone;
  if (ok) {
    photo.RequireTarget(photo_);
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
      const ssize_t n = read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      if (!photo.Write(buffer.data(), size_t(n))) {
        ok = false;
        break;
      }
    }
  }
  close(in);
  return ok && photo.Commit() == vxfiles::Replaced::kDone;
}

void XmpFile::EndUpdate() {
  if (workFd_ >= 0) {
    RemoveWorkFolder(workFd_, work_);
    close(workFd_);
  }
  workFd_ = -1;
  work_.clear();
  copy_.clear();
}

bool XmpFile::OpenFile(const char* path, Access access) {
  Close();
  if (path == nullptr) return false;
  if (access == kUpdate && !StartUpdate(path)) return false;
  const char* opened = access == kUpdate ? copy_.c_str() : path;
  // xmp_files_open_new keeps an object whose open failed without an
  // exception; the object and the open are taken apart so that the open's
  // own answer decides.
  for (const XmpOpenFileOptions way : {XMP_OPEN_USESMARTHANDLER, XMP_OPEN_USEPACKETSCANNING}) {
    XmpFilePtr file = xmp_files_new();
    if (file == nullptr) break;
    if (xmp_files_open(file, opened, XmpOpenFileOptions(AccessFlags(access) | way))) {
      file_ = file;
      path_ = path;
      return true;
    }
    xmp_files_free(file);
  }
  EndUpdate();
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
    // The toolkit writes the private copy in place; only then is the photo
    // replaced, whole.
    const bool closed = xmp_files_close(file_, XMP_CLOSE_NOOPTION);
    xmp_files_free(file_);
    file_ = nullptr;
    if (put_) written = closed && ReplacePhoto();
  }
  EndUpdate();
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
