#include "face/base/EngineServices.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace face {
inline namespace VX_FACE_NS {

namespace {

// The queue of tq_dprintfq and its lock.
std::mutex g_dbg_lock;
char dbg_buffer[4608] = "";

// vsnprintf into `text`, the length of what it holds (0 when the format
// fails, the text then empty).
template <size_t N>
int FormatCut(char (&text)[N], const char* format, va_list args) {
  const int length = vsnprintf(text, N, format, args);
  if (length < 0) {
    text[0] = '\0';
    return 0;
  }
  return static_cast<int>(strlen(text));
}

// Linux file systems may leave an entry's type unknown where the original
// platform always names it; such an entry is asked of the file system, so
// that a folder still counts as one.
bool IsFolder(const std::string& path, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int tq_dprintfq(const char* format, ...) {
  if (!format) {
    char line[sizeof dbg_buffer];
    {
      std::lock_guard<std::mutex> hold(g_dbg_lock);
      memcpy(line, dbg_buffer, sizeof line);
      dbg_buffer[0] = '\0';
    }
    tq_dprintf("%s", line);
    return 0;
  }
  char piece[4096];
  va_list args;
  va_start(args, format);
  const int length = FormatCut(piece, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(g_dbg_lock);
  const size_t used = strlen(dbg_buffer);
  const size_t room = sizeof dbg_buffer - 1 - used;
  const size_t take = static_cast<size_t>(length) < room ? static_cast<size_t>(length) : room;
  memcpy(dbg_buffer + used, piece, take);
  dbg_buffer[used + take] = '\0';
  return length;
}

FILE* tq_fopen(const char* mode, const char* format, ...) {
  char path[4080];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(path, sizeof path, format, args);
  va_end(args);
  // A path that failed to format, or was cut to the buffer, names another
  // file than the caller's; opening it could read or overwrite that one.
  if (length < 0) return nullptr;
  if (static_cast<size_t>(length) >= sizeof path) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return fopen(path, mode);
}

int tq_Alert(const char* format, ...) {
  char text[4080];
  va_list args;
  va_start(args, format);
  FormatCut(text, format, args);
  va_end(args);
  return tq_dprintf("Alert! %s", text);
}

std::string tq_TimeFormat(int64_t ticks) {
  char text[16];
  return engutil::tq_TimeFormat(ticks, text);
}

int tq_ExploreFolder(const char* path, std::vector<std::string>& list, bool foldersOnly, bool recursive) {
  DIR* folder = opendir(path);
  if (!folder) return 0;
  std::string base = path;
  if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '/';
  std::vector<std::string> subFolders;
  while (const dirent* entry = readdir(folder)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    std::string full = base + entry->d_name;
    if (IsFolder(full, entry)) {
      list.push_back(full);
      if (recursive) subFolders.push_back(std::move(full));
    } else if (!foldersOnly) {
      list.push_back(std::move(full));
    }
  }
  closedir(folder);
  for (const std::string& sub : subFolders) tq_ExploreFolder(sub.c_str(), list, foldersOnly, recursive);
  return 1;
}

}  // namespace VX_FACE_NS
}  // namespace face
