// A store's database file is created without following a link at its name:
// through a symbolic link (dangling or not), or into a file with a second
// name, the store would be written into whatever file the link reaches. The
// folders on the way may be links (where the store lives is the user's
// choice): the path handed to SQLite has them resolved, so that
// SQLITE_OPEN_NOFOLLOW, which refuses a link anywhere in the path it is
// given, refuses only one at the name itself, with no window between a look
// and the open.
#pragma once

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace vxfiles {

// `path` with its folder resolved and its last name as given; `path` itself
// when the folder cannot be resolved (the open then fails as it would).
inline std::string ResolvedFolderPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  if (name.empty() || !realpath(folder.c_str(), resolved)) return path;
  std::string out = resolved;
  if (out.back() != '/') out += '/';
  return out + name;
}

// Whether the name `path` is a symbolic link, or a file with another name
// besides (a hard link); with `bEmptyOnly` only an empty file (one the store
// would fill) counts as a hard link, one already in use under two names
// (kept so by a backup, say) is opened as it is.
inline bool NamesALink(const std::string& path, bool bEmptyOnly = false) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0) return false;
  if (S_ISLNK(named.st_mode)) return true;
  return S_ISREG(named.st_mode) && named.st_nlink > 1 && (!bEmptyOnly || named.st_size == 0);
}

}  // namespace vxfiles
