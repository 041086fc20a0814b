// Helpers of the export family that the folder and deletion operations use:
// folder depths, absolute folder paths and the repair of photo stacks.
#include <string>
#include <vector>

#include "catalogue/DBTaskImp.h"
#include "catalogue/OpsSql.h"
#include "catalogue/OpsSupport.h"
#include "catalogue/StackRepair.h"
#include "catalogue/xqs.h"

int32_t CDBTaskImp::getDepth(const std::wstring& wstrPath) {
  if (wstrPath.size() == 1) return 0;
  return static_cast<int32_t>(xqs::split(wstrPath).size());
}

// Joins the two parts without adding a separator, so the stored AbsolutePath must end in one:
// "/Pics/Trip/" and "day1/" give "/Pics/Trip/day1/". The root has to be in pDB already, or the
// relative path comes back alone.
std::wstring CDBTaskImp::getAbsFolderPath(IVxTinyDB* pDB, const std::wstring& wstrPathFromRoot, int32_t nRootID) {
  if (!pDB) return std::wstring();
  vxops::Rows rows = vxops::Read(pDB, L"SELECT AbsolutePath FROM RootFolder WHERE id_local = ?", {VxSqlValue(nRootID)});
  if (rows.empty()) return wstrPathFromRoot;
  return rows[0].Text(0) + wstrPathFromRoot;
}

namespace catops {

// Gives each stack touched by the ids a parent that is still a member, and returns the resulting
// parent ids. The id list is bound twice because a stack counts if its parent or one of its
// members is listed.
std::vector<int32_t> RelinkStackParents(IVxTinyDB* pDB, const VxSqlValue& ids) {
  std::vector<int32_t> parents;
  const std::wstring parentsQuery =
      std::wstring(L"SELECT DISTINCT StackParentID FROM PhotoStack WHERE StackParentID IN ") + catops::kBoundIds +
      L" OR id_local IN " + catops::kBoundIds;
  for (const vxops::Row& parent : vxops::Read(pDB, parentsQuery.c_str(), {ids, ids})) {
    if (parent.IsNull(0)) continue;
    const int32_t nParent = parent.Int(0);
    int32_t nTop = 0;
    if (!vxops::ReadFirstInt(pDB,
                             L"SELECT id_local FROM PhotoStack WHERE StackParentID = ? AND IndexInStack = "
                             L"(SELECT MIN(IndexInStack) FROM PhotoStack WHERE StackParentID = ?)",
                             {VxSqlValue(nParent), VxSqlValue(nParent)}, nTop)) {
      parents.push_back(nParent);
      continue;
    }
    parents.push_back(nTop);
    // The member with the lowest index is already the parent, so nothing needs rewriting.
    if (nTop == nParent) continue;
    // If parent 10 is gone and 11 and 12 remain at index 2 and 3, both rows now name 11 as parent,
    // and 11 moves to index 1 while 12 keeps 3.
    vxops::Write(pDB, L"UPDATE PhotoStack SET StackParentID = ? WHERE StackParentID = ?",
                 {VxSqlValue(nTop), VxSqlValue(nParent)});
    vxops::Write(pDB, L"UPDATE PhotoStack SET IndexInStack = 1 WHERE id_local = ?", {VxSqlValue(nTop)});
  }
  return parents;
}

void DissolveLoneStacks(IVxTinyDB* pDB, const std::vector<int32_t>& parents) {
  for (const int32_t nParent : parents) {
    const vxops::Rows members =
        vxops::Read(pDB, L"SELECT id_local FROM PhotoStack WHERE StackParentID = ? LIMIT 2", {VxSqlValue(nParent)});
    // LIMIT 2 is enough to tell a lone member from a real stack without reading all of it.
    if (members.size() == 1)
      vxops::Write(pDB, L"DELETE FROM PhotoStack WHERE StackParentID = ?", {VxSqlValue(nParent)});
  }
}

}  // namespace catops

void CDBTaskImp::updatePhotoStackInfo(IVxTinyDB* pDB, const std::wstring& wstrImageIDs) {
  if (!pDB) return;
  // Relinking goes first, so the members are counted under their final parent. The delete then
  // covers the whole table, not just the given images.
  catops::RelinkStackParents(pDB, catops::BoundIds(wstrImageIDs));
  // A stack left with one member is no stack.
  vxops::Write(pDB,
               L"DELETE FROM PhotoStack WHERE StackParentID IN "
               L"(SELECT StackParentID FROM PhotoStack GROUP BY StackParentID HAVING COUNT(*) = 1)");
}
