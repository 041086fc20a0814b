// The new contents of a file, written piece by piece: the bytes go to a
// temporary file in the target's folder, and Commit makes them durable and
// renames the file over the target, so a failure at any point, or the
// process killed at any point, leaves the old file untouched. A replacement
// that is not committed removes its temporary file when it ends.
//
// Modes: a regular file that is replaced keeps its permission bits, less
// the set-id and sticky bits; a new file, and one whose name was a link,
// gets the mode the umask gives (a link is replaced, never written through,
// and its target lends nothing).
//
// The temporary file of a target "dir/name" is "dir/.name.vxtmp-PID-N" (PID
// the writer's process, N random), made with O_EXCL | O_NOFOLLOW, written
// only through the descriptor it was made with and locked (flock) by its
// writer while open. Where that name would pass the folder's name limit,
// "name" is cut (at a character boundary) and "~H" (H eight hex digits of a
// hash of the whole name) put after it, so every valid target name can be
// replaced. One left behind by a writer that was killed is removed by the
// next replacement in that folder: a file of that pattern, this user's,
// whose process is gone, that no process holds locked and that was last
// written kStaleSeconds ago or more; the next replacement of the same
// target removes its own such files at once, whatever their age (a live
// writer on another machine whose file went would see its own commit fail,
// never a wrong file in place).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vxfiles {

enum class Replaced {
  kDone,         // the step succeeded
  kWriteFailed,  // the bytes could not be written or made durable
  kTargetBusy,   // the target is not a regular file, or its folder refuses the file or the rename
};

class FileReplacement {
 public:
  // A temporary file last written this long ago, of a process that is gone
  // and held by none, is stale.
  static constexpr int64_t kStaleSeconds = 30;

  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Removes the folder's stale temporary files, then starts this one.
  Replaced Open(const std::string& path);
  // Appends `size` bytes; false (and every later write and the commit fail)
  // when they could not be written.
  bool Write(const uint8_t* bytes, size_t size);
  // Writes `size` bytes at `offset` of the new contents, for a format that
  // goes back to fill in what it learns at its end (a clip's index); false,
  // and every later write and the commit fail, when they could not be
  // written.
  bool WriteAt(uint64_t offset, const uint8_t* bytes, size_t size);
  // The commit replaces only the file `read` describes (its device, inode,
  // size and modification time, as fstat gave them when it was read): a
  // target that another writer replaced or changed meanwhile is kept and
  // the commit answers kTargetBusy. For an edit of a file's own bytes.
  void RequireTarget(const struct stat& read);
  // Syncs, closes and renames the temporary file over the target; a
  // temporary that is no longer the file written (another process put
  // something at its name) is not renamed and the answer is kTargetBusy.
  Replaced Commit();

 private:
  void Abandon();

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  uint64_t written_ = 0;
  bool failed_ = false;
  bool required_ = false;
  struct stat required_stat_ {};
};

// Replaces `path` with `bytes` through a FileReplacement.
Replaced ReplaceFile(const std::string& path, const uint8_t* bytes, size_t size);

// Creates `path` as a new file for writing (mode 0666 less the umask) and
// opens it as a stream, for a writer that makes a file in place (a debug
// dump): a file or link already at that name is removed first, never
// opened, so a link another process planted is not written through.
// Null when it cannot be created.
FILE* CreateInPlace(const std::string& path);

// Removes the stale temporary files of `folder` (empty: the working folder);
// the number removed.
int RemoveStaleTemporaries(const std::string& folder);

}  // namespace vxfiles
