#include "platform/FileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>

namespace vxfiles {
namespace {

constexpr char kMark[] = ".vxtmp-";
constexpr size_t kMarkLength = sizeof(kMark) - 1;

uint32_t RandomWord() {
  static std::atomic<uint32_t> counter{0};
  std::random_device rd;
  return rd() ^ (counter.fetch_add(1) * 2654435761u);
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The writer's process of a temporary file's name ".NAME.vxtmp-PID-N"; 0
// for a name of another form.
pid_t WriterOf(const char* name) {
  if (name[0] != '.') return 0;
  const std::string text = name;
  const size_t mark = text.rfind(kMark);
  if (mark == std::string::npos || mark < 2) return 0;
  const char* p = text.c_str() + mark + kMarkLength;
  const char* digits = p;
  long long pid = 0;
  while (*p >= '0' && *p <= '9' && pid <= INT32_MAX) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '-' || pid <= 0 || pid > INT32_MAX) return 0;
  const char* random = ++p;
  while (*p >= '0' && *p <= '9') ++p;
  return p != random && *p == '\0' ? pid_t(pid) : 0;
}

// Whether the process may still be running: this one, one that answers a
// signal test, or one this process may not signal (another user's).
bool MayBeRunning(pid_t pid) {
  if (pid == getpid()) return true;
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Removes `path` when it is a stale temporary file (the header's rule).
bool RemoveIfStale(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held;
  timespec now{};
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
      clock_gettime(CLOCK_REALTIME, &now) == 0 &&
      now.tv_sec - held.st_mtim.tv_sec >= FileReplacement::kStaleSeconds &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // The name still names the file that was judged.
    struct stat named;
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace

int RemoveStaleTemporaries(const std::string& folder) {
  const std::string dir = folder.empty() ? "." : folder;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const pid_t writer = WriterOf(e->d_name);
    if (writer == 0 || MayBeRunning(writer)) continue;
    if (RemoveIfStale(prefix + e->d_name)) ++removed;
  }
  ::closedir(d);
  return removed;
}

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Replaced FileReplacement::Open(const std::string& path) {
  Abandon();
  failed_ = false;
  written_ = 0;
  if (path.empty()) return Replaced::kWriteFailed;
  struct stat st;
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) return Replaced::kTargetBusy;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  RemoveStaleTemporaries(folder);
  const std::string prefix = (slash == std::string::npos ? std::string() : folder) + "." + base + kMark;
  // O_EXCL with 0666 lets the umask decide a new file's mode, as for any file
  // the user creates; a replaced file keeps its own mode (fchmod below).
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 32 && fd < 0; ++attempt) {
    temp = prefix + std::to_string(getpid()) + "-" + std::to_string(RandomWord());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return ::access(folder.c_str(), W_OK) == 0 ? Replaced::kWriteFailed : Replaced::kTargetBusy;
  // Held while the file is written, so no other process takes it for stale;
  // a file system without locks still has the process and age tests.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  fd_ = fd;
  temp_ = temp;
  path_ = path;
  if (existed && fchmod(fd, st.st_mode & 07777) != 0) {
    Abandon();
    return Replaced::kWriteFailed;
  }
  return Replaced::kDone;
}

bool FileReplacement::Write(const uint8_t* bytes, size_t size) {
  if (fd_ < 0 || failed_) return false;
  failed_ = !WriteAll(fd_, bytes, size);
  if (failed_) return false;
  // Starts the write-back of what was just written while the caller makes
  // the next bytes, so that the sync at the commit waits only for the tail.
  // Only a hint: the sync reports any failure.
  (void)sync_file_range(fd_, off64_t(written_), off64_t(size), SYNC_FILE_RANGE_WRITE);
  written_ += size;
  return true;
}

bool FileReplacement::WriteAt(uint64_t offset, const uint8_t* bytes, size_t size) {
  if (fd_ < 0 || failed_) return false;
  for (size_t done = 0; done < size && !failed_;) {
    const ssize_t n = ::pwrite(fd_, bytes + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    failed_ = n <= 0;
    if (n > 0) done += size_t(n);
  }
  return !failed_;
}

Replaced FileReplacement::Commit() {
  if (fd_ < 0) return Replaced::kWriteFailed;
  bool ok = !failed_ && fsync(fd_) == 0;
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  if (!ok) {
    Abandon();
    return Replaced::kWriteFailed;
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    Abandon();
    return Replaced::kTargetBusy;
  }
  temp_.clear();
  return Replaced::kDone;
}

FILE* CreateInPlace(const std::string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      FILE* file = fdopen(fd, "w");
      if (!file) ::close(fd);
      return file;
    }
    if (errno != EEXIST || ::unlink(path.c_str()) != 0) return nullptr;
  }
  return nullptr;
}

Replaced ReplaceFile(const std::string& path, const uint8_t* bytes, size_t size) {
  FileReplacement file;
  const Replaced opened = file.Open(path);
  if (opened != Replaced::kDone) return opened;
  if (!file.Write(bytes, size)) return Replaced::kWriteFailed;
  return file.Commit();
}

}  // namespace vxfiles
