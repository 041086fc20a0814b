// Folder-tree queries: disks, root folders, sub-folders, folder records,
// parents, leaves, and an image's project folder. They only read.
//
// Disks on this system are mounted file systems: the disk of a root folder
// is the mount point that holds it, named by the mount point's last
// component; the root file system keeps the start-up disk's name
// "*MacintoshHD", which the scripts ask for.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/DBTask.h"
#include "catalogue/DBTaskImp.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSql.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"
#include "catalogue/xqs.h"

namespace {

const wchar_t kStartupDisk[] = L"*MacintoshHD";

// Mount points as /proc/self/mounts spells them ("\040" for a blank...).
std::wstring Unescape(const std::string& field) {
  // Decoding is done on bytes, and the conversion from UTF-8 comes last, on the complete name, so
  // a character made of several bytes is not torn apart.
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // An escape is a backslash and three octal digits. The first digit ends at 3 so that the value
    // fits a byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash too near the end for
    // three digits is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      // Skips the three digits; the loop's own step moves past the backslash.
      i += 3;
    } else {
      out += field[i];
    }
  }
  std::wstring wide;
  VxUtf8ToWide(out.data(), out.size(), wide);
  return wide;
}

// The table is read afresh on each call, so a disk mounted or removed meanwhile is noticed. If it
// can't be opened the list is empty, and MountOf then places each path on the root file system.
std::vector<std::wstring> MountPoints() {
  std::vector<std::wstring> points;
  FILE* f = std::fopen("/proc/self/mounts", "re");
  if (!f) return points;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    // The widths in the format leave one byte for the terminating zero. Blanks separate the
    // fields, which is why a mount point's own blanks come escaped and are decoded after the
    // split.
    char device[4096], point[4096];
    if (std::sscanf(line, "%4095s %4095s", device, point) == 2) points.push_back(Unescape(point));
  }
  std::fclose(f);
  return points;
}

// The longest mount point that holds the absolute path ("/" at least).
std::wstring MountOf(const std::wstring& path) {
  std::wstring best = L"/";
  for (const std::wstring& point : MountPoints()) {
    // The slash keeps /mnt/a from claiming /mnt/ab/. The second comparison below covers a path
    // that is the mount point itself, written without its final slash.
    const std::wstring withSlash = xqs::appendSlash(point);
    // Mounts can be nested, so a longer match replaces a shorter one: /mnt/usb/pics/ belongs to
    // /mnt/usb even if /mnt is a mount point as well.
    if (point.size() > best.size() && (vxops::StartsWith(path, withSlash) || xqs::appendSlash(path) == withSlash))
      best = point;
  }
  return best;
}

bool IsNetworkPath(const std::wstring& path) { return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\'; }

// Whether a root lies on a mounted volume other than the root file system.
bool IsVolumeRoot(const std::wstring& path) { return !path.empty() && path[0] == L'/' && MountOf(path) != L"/"; }

// A FolderInfo from the folder's row values and its root's path.
void FillFolderInfo(IVxTinyDB* pDB, FolderInfo& info, int32_t nID, const std::wstring& pathFromRoot,
                    const std::wstring& absFolderPath, int32_t nDepth, int32_t nRootID, const std::wstring& rootPath) {
  // Expects the values of one Folder row and its root's path. The one thing looked up here is
  // whether the folder has children.
  info.nID = nID;
  info.wstrName = catops::LastPathComponent(absFolderPath);
  info.wstrAbsolutePath = absFolderPath;
  info.wstrRootFolder = rootPath;
  // A deeper folder of the root whose path begins this one's: looked for
  // among the folders below it alone.
  VxSqlArgs args;
  // The order of args must follow the question marks in the query: RootPathRange puts in its own
  // values first, then come the length, the prefix and the depth.
  const std::wstring range = vxops::RootPathRange(nRootID, pathFromRoot, args);
  args.push_back(VxSqlValue(static_cast<int>(pathFromRoot.size())));
  args.push_back(VxSqlValue(pathFromRoot));
  args.push_back(VxSqlValue(nDepth));
  int32_t nChild = 0;
  // The folder's own path begins with itself, so Depth > ? is what keeps it from counting as its
  // own child. One row is proof enough, hence LIMIT 1; the id in nChild is not used.
  info.bHasChild = vxops::ReadFirstInt(
      pDB, (L"SELECT id_local FROM Folder WHERE " + range + L" AND substr(PathFromRoot, 1, ?) = ? AND Depth > ? LIMIT 1")
               .c_str(),
      args, nChild);
}

}  // namespace

std::wstring CDBTaskImp::getDiskName(const std::wstring& wstrPath) {
  const std::wstring& p = wstrPath;
  if (p.size() >= 5 && p.compare(0, 4, L"\\\\?\\") == 0) {
    // The name runs from behind the four-character prefix to the next slash: \\?\C:/pics gives C:.
    // Without a slash the whole text is returned.
    const size_t slash = p.find(L'/', 4);
    return slash == std::wstring::npos ? p : p.substr(4, slash - 4);
  }
  if (IsNetworkPath(p)) {
    // The two backslashes stay part of the name, so \\server/share gives \\server.
    const size_t slash = p.find(L'/', 2);
    return slash == std::wstring::npos ? p : p.substr(0, slash);
  }
  if (p.empty() || p[0] != L'/') {
    const std::vector<std::wstring> parts = xqs::split(p);
    return parts.empty() ? std::wstring() : parts[0];
  }
  // A root on /media/usb gives usb. The root file system has no last component to be named by, so
  // it gets the fixed name.
  const std::wstring mount = MountOf(p);
  return mount == L"/" ? std::wstring(kStartupDisk) : catops::LastPathComponent(mount);
}

int CDBTaskImp::GetDiskList(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  const vxops::Rows rows = vxops::Read(p->pDB, L"SELECT AbsolutePath FROM RootFolder");
  if (rows.empty()) return 0;
  // The map serves as a set of names: several roots on one disk fall together into one entry, and
  // the values stored here are all true.
  auto* pMap = new (std::nothrow) std::map<std::wstring, bool>();
  if (!pMap) return 2;
  try {
    for (const vxops::Row& row : rows) {
      const std::wstring path = row.Text(0);
      const std::wstring disk = getDiskName(path);
      dprintf(L"[CDBTaskImp] [GetDiskList] (pwzAbsolutePath = %ls, drive = %ls)", path.c_str(), disk.c_str());
      (*pMap)[disk] = true;
    }
  } catch (const std::bad_alloc&) {
    delete pMap;
    return 2;
  }
  return catops::Answer(p, pMap);
}

// Works in two passes over the roots. The first finds out whether the asked name belongs to a
// volume, which the second must know before it can take or drop a root of the start-up disk.
int CDBTaskImp::GetRootFolderList(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::wstring>*>(p->pInput);
  if (!pIn) return 0;
  dprintf(L"[CDBTaskImp] [GetRootFolderList] (Disk = %ls)", pIn->v1.c_str());
  const vxops::Rows rows = vxops::Read(p->pDB, L"SELECT id_local, AbsolutePath, Name FROM RootFolder");
  if (rows.empty()) return 0;
  std::unique_ptr<std::vector<FolderInfo>> pList(new (std::nothrow) std::vector<FolderInfo>());
  if (!pList) return 2;
  // A volume's roots are listed under its name; the roots of the start-up
  // disk under its name and under any name that no volume root carries.
  bool bVolumeNamed = false;
  // Each test reads the mount table again, so its outcome is kept for the second pass.
  std::vector<bool> volume(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::wstring path = rows[i].Text(1);
    volume[i] = IsVolumeRoot(path);
    if (volume[i] && getDiskName(path) == pIn->v1) bVolumeNamed = true;
  }
  try {
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::wstring path = rows[i].Text(1);
      if (IsNetworkPath(path)) continue;
      // With the roots /media/usb/a/ on a mounted volume and /home/pics/ on the root file system,
      // the name usb lists the first alone. "*MacintoshHD" or an unknown name lists the second.
      const bool bTake = volume[i] ? getDiskName(path) == pIn->v1 : !bVolumeNamed;
      if (!bTake) continue;
      FolderInfo info;
      info.wstrName = rows[i].Text(2);
      info.wstrAbsolutePath = path;
      info.wstrRootFolder = path;
      dprintf(L"[CDBTaskImp] [GetRootFolderList] (FolderInfo: Name = %ls, AbsolutePath = %ls, RootFolder = %ls, "
              L"HasChild = %d)",
              info.wstrName.c_str(), path.c_str(), path.c_str(), 0);
      bool bHaveID = false;
      for (const vxops::Row& folder :
           vxops::Read(p->pDB, L"SELECT id_local, PathFromRoot FROM Folder WHERE RootFolderID = ?",
                       {VxSqlValue(rows[i].Int(0))})) {
        // The row with an empty PathFromRoot is the root folder itself and supplies the id; a row
        // with a path shows that the root has a child. The search ends once both are known. A root
        // without a row of its own keeps the default nID.
        if (!folder.IsEmpty(1)) {
          info.bHasChild = true;
        } else if (!bHaveID) {
          info.nID = folder.Int(0);
          bHaveID = true;
        }
        if (info.bHasChild && bHaveID) break;
      }
      pList->push_back(info);
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return catops::Answer(p, pList.release());
}

// Lists the nearest folders below the given one. They are worked out from the sorted paths: a
// folder that lies below the last one listed is not added, but marks that one as having a child.
int CDBTaskImp::GetFolderList(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!pIn) return 0;
  const vxops::Rows self =
      vxops::Read(p->pDB, L"SELECT RootFolderID,PathFromRoot FROM Folder WHERE id_local = ?", {VxSqlValue(pIn->v1)});
  if (self.empty()) return 0;
  const int32_t nRootID = self[0].Int(0);
  const std::wstring parent = self[0].Text(1);
  const vxops::Rows root =
      vxops::Read(p->pDB, L"SELECT AbsolutePath FROM RootFolder WHERE id_local = ?", {VxSqlValue(nRootID)});
  const std::wstring rootPath = root.empty() ? std::wstring() : root[0].Text(0);
  const std::wstring absolute = xqs::pathJoin(rootPath, parent);
  // The folders below it alone, in path order (equal paths by id).
  VxSqlArgs args;
  const std::wstring range = vxops::RootPathRange(nRootID, parent, args);
  const vxops::Rows rows = vxops::Read(
      p->pDB, (L"SELECT id_local, PathFromRoot FROM Folder WHERE " + range + L" ORDER BY PathFromRoot, id_local").c_str(),
      args);
  if (rows.empty()) return 0;
  std::unique_ptr<std::vector<FolderInfo>> pList(new (std::nothrow) std::vector<FolderInfo>());
  if (!pList) return 2;
  try {
    std::vector<std::pair<std::wstring, int32_t>> candidates;
    for (const vxops::Row& row : rows) {
      const std::wstring v = row.Text(1);
      // The folder itself must not be listed. Under the root folder, whose path is empty, that
      // means dropping empty paths; elsewhere a path has to be longer than the parent's.
      if (parent.empty() ? !v.empty() : (vxops::StartsWith(v, parent) && v.size() > parent.size()))
        candidates.emplace_back(v, row.Int(0));
    }
    // The loop below needs each folder ahead of those beneath it, in the order of wide-string
    // comparison and not of the database. A stable sort keeps equal paths in the id order of the
    // query.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& candidate : candidates) {
      dprintf(L"[CDBTaskImp] [GetFolderList] (wstrFolderCandidate = %ls)", candidate.first.c_str());
      const std::wstring v = xqs::appendSlash(candidate.first);
      if (!pList->empty()) {
        FolderInfo& last = pList->back();
        // With the parent 2020/ and may listed last, this is 2020/may/. The candidate 2020/may/x/
        // begins with it and is longer, so it sets bHasChild on may and is passed over. If
        // 2020/may/ had no row, 2020/may/x/ would be listed itself, under the name may/x.
        const std::wstring y = xqs::appendSlash(parent + last.wstrName);
        if (v.size() > y.size() && vxops::StartsWith(v, y)) {
          last.bHasChild = true;
          continue;
        }
      }
      FolderInfo info;
      info.nID = candidate.second;
      // The name is the path without the parent in front and the slash at the end: 2020/may/ under
      // 2020/ becomes may.
      std::wstring name = v;
      if (!parent.empty()) {
        const size_t at = name.find(parent);
        if (at != std::wstring::npos) name.erase(at, parent.size());
      }
      if (!name.empty()) name.pop_back();
      info.wstrName = name;
      info.wstrAbsolutePath = absolute + name + L"/";
      info.wstrRootFolder = rootPath;
      pList->push_back(info);
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  // The list can be empty here, if rows were read but none was a candidate; a query without rows
  // has left earlier with no result.
  return catops::Answer(p, pList.release());
}

// Both the folder and its root must have a row; if either is missing, the call returns 0 without a
// result.
int CDBTaskImp::GetFolderInfo(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!pIn) return 0;
  const vxops::Rows rows =
      vxops::Read(p->pDB, L"SELECT PathFromRoot,AbsFolderPath,Depth,RootFolderID FROM Folder WHERE id_local = ?",
                  {VxSqlValue(pIn->v1)});
  if (rows.empty()) return 0;
  const vxops::Rows root =
      vxops::Read(p->pDB, L"SELECT AbsolutePath FROM RootFolder WHERE id_local = ?", {VxSqlValue(rows[0].Int(3))});
  if (root.empty()) return 0;
  std::unique_ptr<FolderInfo> pInfo(new (std::nothrow) FolderInfo());
  if (!pInfo) return 2;
  FillFolderInfo(p->pDB, *pInfo, pIn->v1, rows[0].Text(0), rows[0].Text(1), rows[0].Int(2), rows[0].Int(3),
                 root[0].Text(0));
  return catops::Answer(p, pInfo.release());
}

// Takes the ids as text and answers with a vector of separately allocated records, so whoever
// receives it has to delete each record as well as the vector.
int CDBTaskImp::GetFolderInfos(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::wstring>*>(p->pInput);
  if (!pIn) return 0;
  const std::wstring query =
      std::wstring(L"SELECT id_local,PathFromRoot,AbsFolderPath,Depth,RootFolderID FROM Folder WHERE id_local IN ") +
      catops::kBoundIds;
  const vxops::Rows rows = vxops::Read(p->pDB, query.c_str(), {catops::BoundIds(pIn->v1)});
  if (rows.empty()) return 0;
  auto* pList = new (std::nothrow) std::vector<FolderInfo*>();
  if (!pList) return 2;
  // Captures the pointer by value and frees the records before the vector that lists them. It is
  // for the failure paths; after success the list belongs to the result.
  auto freeAll = [pList]() {
    for (FolderInfo* pInfo : *pList) delete pInfo;
    delete pList;
  };
  try {
    for (const vxops::Row& row : rows) {
      const vxops::Rows root =
          vxops::Read(p->pDB, L"SELECT AbsolutePath FROM RootFolder WHERE id_local = ?", {VxSqlValue(row.Int(4))});
      // A folder whose root has no row is skipped, so the list may be shorter than the input and
      // can't be matched to it by position.
      if (root.empty()) continue;
      auto* pInfo = new (std::nothrow) FolderInfo();
      if (!pInfo) {
        freeAll();
        return 2;
      }
      // The record joins the list before it is filled, so that freeAll also reaches it if filling
      // runs out of memory.
      pList->push_back(pInfo);
      FillFolderInfo(p->pDB, *pInfo, row.Int(0), row.Text(1), row.Text(2), row.Int(3), row.Int(4), root[0].Text(0));
    }
  } catch (const std::bad_alloc&) {
    freeAll();
    return 2;
  }
  return catops::Answer(p, pList);
}

// The answer is the id of the Folder row that stands for the root, the one with an empty
// PathFromRoot, and not the RootFolder id read on the way.
int CDBTaskImp::GetRootFolderID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!pIn) return 0;
  dprintf("[CDBTaskImp] [GetRootFolderID] (nFolderID = %d)", pIn->v1);
  int32_t nRootID = 0;
  if (!vxops::ReadFirstInt(p->pDB, L"SELECT RootFolderID FROM Folder WHERE id_local = ?", {VxSqlValue(pIn->v1)},
                           nRootID))
    return 0;
  for (const vxops::Row& row :
       vxops::Read(p->pDB, L"SELECT id_local,PathFromRoot FROM Folder WHERE RootFolderID = ?", {VxSqlValue(nRootID)})) {
    if (row.IsEmpty(1)) return catops::Answer(p, new (std::nothrow) vx_tuple<int32_t>(row.Int(0)));
  }
  return 0;
}

// A folder at depth 0 has no parent and gives no result, like an unknown folder. For others the
// search covers the same root at exactly one depth less: a folder at depth 3 is compared with
// those at depth 2.
int CDBTaskImp::GetParentFolderID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!pIn) return 0;
  dprintf("[CDBTaskImp] [GetParentFolderID] (nFolderID = %d)", pIn->v1);
  const vxops::Rows self = vxops::Read(
      p->pDB, L"SELECT Depth,AbsFolderPath,RootFolderID FROM Folder WHERE id_local = ?", {VxSqlValue(pIn->v1)});
  // A depth at the bottom of the range (as read) has no depth above it.
  if (self.empty() || self[0].Int(0) == 0 || self[0].Int(0) == INT32_MIN) return 0;
  const std::wstring path = self[0].Text(1);
  // The parent is the folder one level up whose path begins this one's: a
  // path merely found inside this one can be another branch's (under the
  // root /a/, the folder /a/b/ occurs inside /a/a/b/, whose parent is /a/a/).
  for (const vxops::Row& row :
       vxops::Read(p->pDB, L"SELECT id_local,AbsFolderPath FROM Folder WHERE RootFolderID = ? AND Depth = ?",
                   {VxSqlValue(self[0].Int(2)), VxSqlValue(self[0].Int(0) - 1)})) {
    if (!vxops::StartsWith(path, row.Text(1))) continue;
    // An id of 0 is treated as no parent.
    if (row.Int(0) == 0) return 0;
    return catops::Answer(p, new (std::nothrow) vx_tuple<int32_t>(row.Int(0)));
  }
  return 0;
}

// Without a database or a row for the folder the answer is false, so false does not prove that
// there are sub-folders.
bool CDBTaskImp::isLeafFolder(IVxTinyDB* pDB, int32_t nFolderID) {
  if (!pDB) return false;
  const vxops::Rows self =
      vxops::Read(pDB, L"SELECT Depth,AbsFolderPath FROM Folder WHERE id_local = ?", {VxSqlValue(nFolderID)});
  if (self.empty()) return false;
  const std::wstring path = self[0].Text(1);
  int32_t nChild = 0;
  // The folder is a leaf when the search comes back empty. The depth test keeps out the folder
  // itself, whose path matches its own prefix. The path is compared in full from its start, so %
  // or _ in a name has no special meaning.
  return !vxops::ReadFirstInt(pDB, L"SELECT id_local FROM Folder WHERE Depth > ? AND substr(AbsFolderPath, 1, ?) = ?",
                              {VxSqlValue(self[0].Int(0)), VxSqlValue(static_cast<int>(path.size())), VxSqlValue(path)},
                              nChild);
}

int CDBTaskImp::IsLeafFolder(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!pIn) return 0;
  // The result is a plain 0 or 1 with nothing to free. Without input ulResult is not touched.
  p->ulResult = isLeafFolder(p->pDB, pIn->v1) ? 1 : 0;
  return 0;
}

// An empty table is logged and gives no result, though the call still returns 0.
int CDBTaskImp::GetAllFolderIDList(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  std::vector<int32_t> ids = vxops::ReadIds(p->pDB, L"SELECT id_local FROM Folder");
  if (ids.empty()) {
    dprintf("[GetAllFolderIDList] can't find any FoldID !!");
    return 0;
  }
  return catops::Answer(p, new (std::nothrow) std::vector<int32_t>(std::move(ids)));
}

// Follows the image to its file, folder and root, one query each. A missing row at any step ends
// the call with 0 and no result.
int CDBTaskImp::GetImageProjectFolder(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!pIn) return 0;
  int32_t nFileID = 0, nFolderID = 0;
  if (!vxops::ReadFirstInt(p->pDB, L"SELECT FileID FROM Image WHERE id_local = ?", {VxSqlValue(pIn->v1)}, nFileID))
    return 0;
  if (!vxops::ReadFirstInt(p->pDB, L"SELECT FolderID FROM File WHERE id_local = ?", {VxSqlValue(nFileID)}, nFolderID))
    return 0;
  const vxops::Rows folder =
      vxops::Read(p->pDB, L"SELECT PathFromRoot, RootFolderID FROM Folder WHERE id_local = ?", {VxSqlValue(nFolderID)});
  if (folder.empty()) return 0;
  const vxops::Rows root =
      vxops::Read(p->pDB, L"SELECT Name FROM RootFolder WHERE id_local = ?", {VxSqlValue(folder[0].Int(1))});
  if (root.empty()) return 0;
  const std::wstring name = root[0].Text(0);
  const std::wstring path = folder[0].Text(0);
  dprintf(L"[CDBTaskImp] [GetImageProjectFolder] (Name = %ls, PathFromRoot = %ls)", name.c_str(), path.c_str());
  // The text starts with the root's Name, not with its absolute path, so it does not tell where
  // the folder lies on disk.
  return catops::Answer(p, new (std::nothrow) vx_tuple<std::wstring>(xqs::pathJoin(name, path)));
}
