#include "tinydb/VxProcessHold.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace {

struct Hold {
  int fd;
  int count;
};

// The holds of this process by lock file; never destroyed, as objects may
// close their databases from static destructors.
struct HoldTable {
  std::mutex lock;
  std::map<std::string, Hold> holds;
};

HoldTable& Holds() {
  static HoldTable* table = new HoldTable();
  return *table;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The real path of `path`, or of its folder when the file does not exist yet.
std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer)) return buffer;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!realpath(folder.c_str(), buffer)) return path;
  std::string out = buffer;
  if (out.empty() || out.back() != '/') out += '/';
  return out + name;
}

}  // namespace

std::string VxProcessHoldPath(const std::string& path) { return Resolved(path) + ".lock"; }

VxHoldResult VxTakeProcessHold(const std::string& path, std::string& key) {
  key.clear();
  const std::string lockPath = VxProcessHoldPath(path);
  HoldTable& table = Holds();
  // Held across the whole step, so that two threads of this process never
  // lock the file on two descriptors and refuse each other.
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.holds.find(lockPath);
  if (it != table.holds.end()) {
    ++it->second.count;
    key = lockPath;
    return VxHoldResult::kHeld;
  }
  // A holder that lets go removes the file while it still holds it; a taker
  // that locked the removed file finds another (or none) at the path and
  // tries again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return VxHoldResult::kUnheld;  // a folder nobody may write in
    int rc;
    do {
      rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int error = errno;
      close(fd);
      return error == EWOULDBLOCK ? VxHoldResult::kInUse : VxHoldResult::kUnheld;
    }
    struct stat held {}, named {};
    if (fstat(fd, &held) == 0 && stat(lockPath.c_str(), &named) == 0 && SameFile(held, named)) {
      table.holds[lockPath] = Hold{fd, 1};
      key = lockPath;
      return VxHoldResult::kHeld;
    }
    close(fd);
  }
  return VxHoldResult::kInUse;
}

void VxGiveProcessHold(std::string& key) {
  if (key.empty()) return;
  HoldTable& table = Holds();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.holds.find(key);
  if (it != table.holds.end() && --it->second.count == 0) {
    struct stat held {}, named {};
    if (fstat(it->second.fd, &held) == 0 && stat(key.c_str(), &named) == 0 && SameFile(held, named))
      unlink(key.c_str());
    close(it->second.fd);
    table.holds.erase(it);
  }
  key.clear();
}
