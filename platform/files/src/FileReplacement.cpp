#include "platform/FileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace vxfiles {
namespace {

constexpr char kMark[] = ".vxtmp-";
constexpr size_t kMarkLength = sizeof(kMark) - 1;
// The longest tail a temporary's name takes after its stem: the mark, a
// process id and a random word of up to ten digits each, and the dash.
constexpr size_t kLongestTail = kMarkLength + 10 + 1 + 10;
// "~" and eight hex digits after a stem that was cut.
constexpr size_t kCutMarkLength = 9;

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

// The longest file name `folder` takes.
size_t NameLimit(const std::string& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? size_t(limit) : size_t(NAME_MAX);
}

// The part of a target's temporary names before the mark (the header's
// rule): "." and the target's name, cut with a hash of the whole name where
// the longest temporary name would pass `limit`.
std::string TemporaryStem(const std::string& base, size_t limit) {
  if (1 + base.size() + kLongestTail <= limit) return "." + base;
  size_t keep = limit > 1 + kLongestTail + kCutMarkLength ? limit - 1 - kLongestTail - kCutMarkLength : 0;
  keep = std::min(keep, base.size());
  // Not inside a UTF-8 sequence.
  while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : base) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char tail[kCutMarkLength + 1];
  std::snprintf(tail, sizeof tail, "~%08x", hash);
  return "." + base.substr(0, keep) + tail;
}

// The writer's process of a temporary file's name ".NAME.vxtmp-PID-N"; 0
// for a name of another form. `mark` gets the mark's position.
pid_t WriterOf(const char* name, size_t* mark = nullptr) {
  if (name[0] != '.') return 0;
  const std::string text = name;
  const size_t at = text.rfind(kMark);
  if (at == std::string::npos || at < 2) return 0;
  const char* p = text.c_str() + at + kMarkLength;
  const char* digits = p;
  long long pid = 0;
  while (*p >= '0' && *p <= '9' && pid <= INT32_MAX) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '-' || pid <= 0 || pid > INT32_MAX) return 0;
  const char* random = ++p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == random || *p != '\0') return 0;
  if (mark != nullptr) *mark = at;
  return pid_t(pid);
}

// Whether the process may still be running: this one, one that answers a
// signal test, or one this process may not signal (another user's).
bool MayBeRunning(pid_t pid) {
  if (pid == getpid()) return true;
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Removes `path` when it is a stale temporary file (the header's rule; a
// temporary of the target being replaced needs no age).
bool RemoveIfStale(const std::string& path, bool ownTarget) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held;
  timespec now{};
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
      clock_gettime(CLOCK_REALTIME, &now) == 0 &&
      (ownTarget || now.tv_sec - held.st_mtim.tv_sec >= FileReplacement::kStaleSeconds) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // The name still names the file that was judged.
    struct stat named;
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

// RemoveStaleTemporaries, the temporaries of the stem `own` needing no age.
int RemoveStale(const std::string& folder, const std::string& own) {
  const std::string dir = folder.empty() ? "." : folder;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    size_t mark = 0;
    const pid_t writer = WriterOf(e->d_name, &mark);
    if (writer == 0 || MayBeRunning(writer)) continue;
    const bool ownTarget = !own.empty() && mark == own.size() && own.compare(0, mark, e->d_name, mark) == 0;
    if (RemoveIfStale(prefix + e->d_name, ownTarget)) ++removed;
  }
  ::closedir(d);
  return removed;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

}  // namespace

int RemoveStaleTemporaries(const std::string& folder) { return RemoveStale(folder, std::string()); }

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
  required_ = false;
  written_ = 0;
  if (path.empty()) return Replaced::kWriteFailed;
  // The name itself decides: a link is replaced by the new file, and only a
  // regular file at the name lends its mode.
  struct stat st;
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  const bool regular = existed && S_ISREG(st.st_mode);
  if (existed && S_ISLNK(st.st_mode)) {
    struct stat to;
    if (::stat(path.c_str(), &to) == 0 && !S_ISREG(to.st_mode)) return Replaced::kTargetBusy;
  } else if (existed && !regular) {
    return Replaced::kTargetBusy;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t limit = NameLimit(folder);
  if (base.empty() || base.size() > limit) return Replaced::kWriteFailed;
  const std::string stem = TemporaryStem(base, limit);
  RemoveStale(folder, stem);
  const std::string prefix = (slash == std::string::npos ? std::string() : folder) + stem + kMark;
  // O_EXCL with 0666 lets the umask decide a new file's mode, as for any file
  // the user creates; a replaced file keeps its own mode (fchmod below).
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 32 && fd < 0; ++attempt) {
    temp = prefix + std::to_string(getpid()) + "-" + std::to_string(RandomWord());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return ::access(folder.c_str(), W_OK) == 0 ? Replaced::kWriteFailed : Replaced::kTargetBusy;
  // Held while the file is written, so no other process takes it for stale;
  // a file system without locks still has the process and age tests.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  fd_ = fd;
  temp_ = temp;
  path_ = path;
  if (regular && fchmod(fd, st.st_mode & 0777) != 0) {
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

void FileReplacement::RequireTarget(const struct stat& read) {
  required_ = true;
  required_stat_ = read;
}

Replaced FileReplacement::Commit() {
  if (fd_ < 0) return Replaced::kWriteFailed;
  struct stat written;
  bool ok = !failed_ && fsync(fd_) == 0 && fstat(fd_, &written) == 0;
  // A second descriptor keeps the file, and so its inode number, alive
  // until the rename is checked: a file another process put at the
  // temporary's name could otherwise take over a freed number.
  const int held = ok ? ::dup(fd_) : -1;
  ok = (::close(fd_) == 0) && ok && held >= 0;
  fd_ = -1;
  const auto answer = [held](Replaced replaced) {
    if (held >= 0) ::close(held);
    return replaced;
  };
  if (!ok) {
    Abandon();
    return answer(Replaced::kWriteFailed);
  }
  struct stat named;
  if (::lstat(temp_.c_str(), &named) != 0 || !SameFile(named, written)) {
    // Another process put something at the temporary's name: that is
    // neither renamed nor removed.
    temp_.clear();
    return answer(Replaced::kTargetBusy);
  }
  struct stat now;
  if (required_ && !(::stat(path_.c_str(), &now) == 0 && SameFile(now, required_stat_) &&
                     now.st_size == required_stat_.st_size &&
                     now.st_mtim.tv_sec == required_stat_.st_mtim.tv_sec &&
                     now.st_mtim.tv_nsec == required_stat_.st_mtim.tv_nsec)) {
    Abandon();
    return answer(Replaced::kTargetBusy);
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    Abandon();
    return answer(Replaced::kTargetBusy);
  }
  temp_.clear();
  // What the rename put at the target is the file written, unless another
  // process swapped its name between the test and the rename.
  return answer(::lstat(path_.c_str(), &named) == 0 && SameFile(named, written) ? Replaced::kDone
                                                                                 : Replaced::kTargetBusy);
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
