// The records that the import, folder and deletion operations hand back to
// the facade: folder change lists, folder descriptions and id maps.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What a folder change is: kept as the first member of a change pair.
enum FolderChangeKind : int32_t {
  FOLDER_CHANGE_ADD = 1,
  FOLDER_CHANGE_UPDATE = 2,
  FOLDER_CHANGE_REMOVE = 3,
};

typedef std::pair<int32_t, int32_t> FolderChange;  // (kind, id)

// What an import or a relocation changed (the name is the one scripts'
// native peers have always used).
struct foldeChangeList {
  std::vector<FolderChange> vecFolderChange;
  std::vector<FolderChange> vecReserved;     // never filled
  std::vector<FolderChange> vecImageChange;  // (2, image id) of moved files
};

// One folder as the folder-tree queries describe it.
struct FolderInfo {
  int32_t nID = 0;
  std::wstring wstrName;
  std::wstring wstrAbsolutePath;
  std::wstring wstrRootFolder;
  bool bHasChild = false;
};
