#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "PySystemProbe.h"

namespace systemprobe {

namespace {

// The entry names of one folder in byte order; none when it cannot be read.
std::vector<std::string> SortedNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void WalkFolders(const std::string& root, const std::function<bool()>& stopped,
                 const std::function<void(const std::string& relative)>& onFolder) {
  // Relative paths still to visit, the next one last; a folder's entries are
  // pushed in reverse order so that they come out in order.
  std::vector<std::string> pending;
  std::vector<std::string> names = SortedNames(root);
  for (auto it = names.rbegin(); it != names.rend(); ++it) pending.push_back(*it);
  while (!pending.empty()) {
    if (stopped()) return;
    std::string relative = std::move(pending.back());
    pending.pop_back();
    const std::string full = root + relative;
    struct stat info;
    if (lstat(full.c_str(), &info) != 0) continue;
    bool descend = false;
    if (S_ISLNK(info.st_mode)) {
      struct stat target;
      if (stat(full.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) continue;
    } else if (S_ISDIR(info.st_mode)) {
      descend = true;
    } else {
      continue;
    }
    onFolder(relative);
    if (!descend) continue;
    names = SortedNames(full);
    for (auto it = names.rbegin(); it != names.rend(); ++it) pending.push_back(relative + "/" + *it);
  }
}

}  // namespace systemprobe
