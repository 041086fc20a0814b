// A database file held by one process at a time. The hold is a lock on a
// file beside the database ("<database>.lock"), taken with flock on a
// descriptor of its own: the system ends it with the process that took it,
// however that process ends, and it never meets SQLite's own POSIX locks on
// the database file (a close of any descriptor of that file would drop
// those). Holds of one process on one file are counted, so that objects of
// the same process open the file side by side as before.
#pragma once

#include <string>

enum class VxHoldResult {
  kHeld,     // this process holds the file (`key` names the hold)
  kInUse,    // another process holds it
  kUnheld,   // no lock file can be made there; nothing is held
};

// Takes a hold on the database at the UTF-8 `path`. On kHeld `key` names the
// hold for `VxGiveProcessHold`; otherwise it is left empty.
VxHoldResult VxTakeProcessHold(const std::string& path, std::string& key);
// Gives one hold back; the last one of the process removes the lock file and
// lets the file go. An empty key does nothing.
void VxGiveProcessHold(std::string& key);
// The lock file of the database at `path` ("<path>.lock", beside the file
// a symbolic link names).
std::string VxProcessHoldPath(const std::string& path);
