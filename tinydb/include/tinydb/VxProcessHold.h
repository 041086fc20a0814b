// A database file held by one process at a time. The hold is an flock on a
// descriptor of the database file itself, so it names the file whatever path
// reaches it (a hard link, a symbolic link, a name given after a rename) and
// whoever may open it: no second file beside it can be deleted, or be
// closed to another user. The system ends the hold with the process that
// took it, however that process ends.
//
// SQLite's own locks on the file are POSIX locks, which the process loses
// when it closes any descriptor of the file. So the hold's descriptor is
// taken before the first connection of the process opens the file and kept
// until after the last one has closed it; while the file is held, no other
// descriptor of it is opened and closed here. Holds of one process on one
// file are counted, so that objects of the same process open the file side
// by side as before.
//
// A file this user may only read is held through a read-only descriptor, as
// flock allows: its writer's process is refused while the reader holds it,
// rather than meeting a reader inside every commit.
//
// The table of holds belongs to the process that made it: in a child forked
// from it the parent's holds are not the child's, and the child's own open
// of a file the parent holds is refused like any other process's.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

enum class VxHoldResult {
  kHeld,     // this process holds the file (`key` names the hold)
  kInUse,    // another process holds it
  kUnheld,   // the file cannot be opened here (a folder, a missing folder); nothing is held
};

// The file a hold is on.
struct VxHoldKey {
  dev_t device = 0;
  ino_t inode = 0;
  bool held = false;
};

// Takes a hold on the database at the UTF-8 `path`. With `bCreate` a missing
// file is made empty (through a dangling symbolic link: its target, unless
// `bFollowLink` is false); without it a missing file is kUnheld and nothing
// is made. Without `bFollowLink` a symbolic link at the name is kUnheld. On
// kHeld `key` names the hold for `VxGiveProcessHold`; otherwise it is left
// empty.
VxHoldResult VxTakeProcessHold(const std::string& path, VxHoldKey& key, bool bCreate = true,
                               bool bFollowLink = true);
// Gives one hold back once the connection it was taken for has closed the
// file; the last one of the process lets the file go. An empty key does
// nothing.
void VxGiveProcessHold(VxHoldKey& key);
// The held file as it is now, by the hold's own descriptor (whatever names
// it, if anything still does: `st_nlink` 0 once every name is gone). False
// for an empty key or a hold this process no longer has.
bool VxStatHeldFile(const VxHoldKey& key, struct stat& status);
