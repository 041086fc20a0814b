#include "tinydb/VxProcessHold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

typedef std::pair<dev_t, ino_t> FileId;

struct Hold {
  int fd;
  int count;
  // Descriptors of the held file opened while it was held (a path that came
  // to name it meanwhile): closed only with the hold, as closing one would
  // drop SQLite's locks.
  std::vector<int> spare;
};

// The holds of this process by file; never destroyed, as objects may close
// their databases from static destructors.
struct HoldTable {
  std::mutex lock;
  pid_t owner = 0;
  std::map<FileId, Hold> holds;
};

HoldTable& Holds() {
  static HoldTable* table = new HoldTable();
  return *table;
}

// The table as this process's own. A forked child finds its parent's
// entries: they are forgotten, their descriptors left open (closing them
// touches nothing of the parent's hold, but nothing of the child's needs
// it either).
void OwnTable(HoldTable& table) {
  const pid_t self = getpid();
  if (table.owner == self) return;
  table.owner = self;
  table.holds.clear();
}

int OpenFile(const std::string& path, bool bCreate, bool bFollowLink) {
  const int nofollow = bFollowLink ? 0 : O_NOFOLLOW;
  int fd = open(path.c_str(), O_RDWR | (bCreate ? O_CREAT : 0) | nofollow | O_CLOEXEC | O_NOCTTY, 0644);
  // A file this user may only read is held all the same.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd = open(path.c_str(), O_RDONLY | nofollow | O_CLOEXEC | O_NOCTTY);
  return fd;
}

}  // namespace

VxHoldResult VxTakeProcessHold(const std::string& path, VxHoldKey& key, bool bCreate, bool bFollowLink) {
  key = VxHoldKey();
  HoldTable& table = Holds();
  // Held across the whole step, so that two threads of this process never
  // lock the file on two descriptors and refuse each other.
  std::lock_guard<std::mutex> guard(table.lock);
  OwnTable(table);
  auto count = [&key](const FileId& id, Hold& hold) {
    ++hold.count;
    key.device = id.first;
    key.inode = id.second;
    key.held = true;
    return VxHoldResult::kHeld;
  };
  // A file this process holds is known by its identity without opening it.
  struct stat named {};
  if (stat(path.c_str(), &named) == 0) {
    auto it = table.holds.find(FileId(named.st_dev, named.st_ino));
    if (it != table.holds.end()) return count(it->first, it->second);
  }
  const int fd = OpenFile(path, bCreate, bFollowLink);
  if (fd < 0) return VxHoldResult::kUnheld;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    return VxHoldResult::kUnheld;  // not a file SQLite can open
  }
  const FileId id(opened.st_dev, opened.st_ino);
  auto it = table.holds.find(id);
  if (it != table.holds.end()) {
    // The path came to name a held file after the look above.
    it->second.spare.push_back(fd);
    return count(it->first, it->second);
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    close(fd);  // no connection of this process is on the file
    return error == EWOULDBLOCK ? VxHoldResult::kInUse : VxHoldResult::kUnheld;
  }
  return count(id, table.holds.emplace(id, Hold{fd, 0, {}}).first->second);
}

void VxGiveProcessHold(VxHoldKey& key) {
  if (!key.held) return;
  HoldTable& table = Holds();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.owner == getpid()) {
    auto it = table.holds.find(FileId(key.device, key.inode));
    if (it != table.holds.end() && --it->second.count == 0) {
      for (int fd : it->second.spare) close(fd);
      // Unlocked before the close: a child forked meanwhile shares the
      // descriptor's lock, and would otherwise keep it after the close.
      flock(it->second.fd, LOCK_UN);
      close(it->second.fd);
      table.holds.erase(it);
    }
  }
  key = VxHoldKey();
}

bool VxStatHeldFile(const VxHoldKey& key, struct stat& status) {
  if (!key.held) return false;
  HoldTable& table = Holds();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.owner != getpid()) return false;
  auto it = table.holds.find(FileId(key.device, key.inode));
  return it != table.holds.end() && fstat(it->second.fd, &status) == 0;
}
