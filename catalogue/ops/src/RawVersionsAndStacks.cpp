/*
 * Stores and reads the version number of raw images (RawVersion) and the grouping of photos into
 * stacks (PhotoStack). A PhotoStack row is one image: id_local is the image's own id, IndexInStack
 * counts from 1, and StackParentID names the stack's first image, in that image's own row too. The
 * readers share ReadStacks, which turns ordered rows into lists of groups per folder, or
 * ReadOneColumn for a single number; the writers that take an id list share WriteWithIDText. Code
 * 0 also covers missing input and empty results, 1 a write that failed and 2 a lack of memory.
 */
#include "catalogue/StackTasks.h"

#include <memory>
#include <new>

#include "catalogue/DBTaskCore.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

namespace {

// Runs a stack query and answers with its rows grouped by folder and stack. The statement must
// select id_local, FolderID, StackID and Expand, and must sort by IndexInStack within a stack,
// because images are appended in row order. No rows means no answer.
int ReadStacks(DBTaskParam* p, const std::wstring& sql, const VxSqlArgs& args = VxSqlArgs()) {
  catops::ReadView view(p->pDB);
  const int32_t nRows = view.Read(sql, args);
  if (nRows <= 0) return 0;
  auto* pMap = new (std::nothrow) PhotoStackMap();
  if (!pMap) return 2;
  for (int32_t row = 0; row < nRows; ++row) {
    if (!CStackTasks::generateStackGroupinfo(pMap, view.Int(row, L"id_local"), view.Int(row, L"FolderID"),
                                             view.Int(row, L"StackID"), view.Int(row, L"Expand"))) {
      // The map may be half filled at this point; this frees the groups and lists built so far
      // along with it.
      CStackTasks::deleteStackGroupinfo(pMap);
      return 2;
    }
  }
  return catops::Answer(p, pMap);
}

// Looks up one number for the image in the input. The statement must have a single placeholder,
// for the image id.
int ReadOneColumn(DBTaskParam* p, const wchar_t* wzSQL, const wchar_t* wzColumn) {
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!pIn) return 0;
  catops::ReadView view(p->pDB);
  // The number itself goes into ulResult, not a pointer to it, so there is nothing to free. The
  // step through int64_t keeps the sign: -1 becomes a word with all bits set. Without a matching
  // row ulResult is not written and the code is still 0.
  if (view.Read(wzSQL, {VxSqlValue(pIn->v1)}) > 0)
    p->ulResult = static_cast<uintptr_t>(static_cast<int64_t>(view.Int(0, wzColumn)));
  return 0;
}

// Completes a statement with the id list from the task's input and runs it. The prefix has to end
// in an IN that awaits its list, and its own placeholders must match args. Without a valid list
// nothing is written and the result is 0.
int WriteWithIDText(DBTaskParam* p, const wchar_t* wzPrefix, const VxSqlArgs& args = VxSqlArgs()) {
  const std::wstring* pIDs = catops::IdListInput(p);
  if (!pIDs || !p->pDB) return 0;
  // The ids are bound after the statement's own values. A refused write
  // answers 1 (here and in the other writers below), so the script is not
  // told that stacks changed that did not.
  VxSqlArgs all = args;
  all.push_back(catops::BoundIds(*pIDs));
  return p->pDB->WriteSQLCommand((wzPrefix + std::wstring(catops::kBoundIds)).c_str(), all) == S_OK ? 0 : 1;
}

}  // namespace

// The list owns its groups, so they are deleted before it. Accepts null.
void FreePhotoStackList(PhotoStackList* pList) {
  if (!pList) return;
  for (PhotoStackGroupInfo* pInfo : *pList) delete pInfo;
  delete pList;
}

// Answers with pairs of image id and version. Images without a row are missing from the list and
// no order is set, so results must be matched by image id, not by position in the input.
int CStackTasks::GetRawVersionByImageIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<IDVectorInput>(p);
  if (!pIn || !pIn->v1) return 0;
  catops::ReadView view(p->pDB);
  const int32_t nRows =
      view.Read(std::wstring(L"SELECT ImageID, Version FROM RawVersion WHERE ImageID IN ") + catops::kBoundIds,
                {catops::BoundIds(*pIn->v1)});
  if (nRows <= 0) return 0;
  auto* pList = new (std::nothrow) RawVersionList();
  if (!pList) return 2;
  try {
    for (int32_t row = 0; row < nRows; ++row) pList->emplace_back(view.Int(row, L"ImageID"), view.Int(row, L"Version"));
  } catch (const std::bad_alloc&) {
    delete pList;
    return 2;
  }
  return catops::Answer(p, pList);
}

// Gives all listed images the same version number, updating the row of an image that has one and
// inserting it otherwise. An image named twice is harmless: the second round finds the first one's
// row and updates it.
int CStackTasks::UpdateRawVersion(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<RawVersionUpdateInput>(p);
  if (!pIn || !pIn->v1 || pIn->v1->empty() || !p->pDB) return 0;
  const int32_t nVersion = pIn->v2;
  // Each image is a step of its own, and the others go on after one fails;
  // a step that fails fails the call, so the script is not told that every
  // image got its number.
  int nCode = 0;
  for (int32_t nImage : *pIn->v1) {
    // The test and the insert are one step, so one image keeps one row.
    CVxWriteOperation operation(p->pDB);
    if (operation.status() != S_OK) {
      nCode = 1;
      continue;
    }
    // Starting from failure makes the case without an id count as failed, though no statement ran
    // for it.
    HRESULT hr = E_FAIL;
    if (CDBTaskCore::isAlreadyExist(p->pDB, L"RawVersion", L"ImageID = ?", {VxSqlValue(nImage)})) {
      hr = p->pDB->WriteSQLCommand(L"UPDATE RawVersion SET Version = ? WHERE ImageID = ?",
                                   {VxSqlValue(nVersion), VxSqlValue(nImage)});
    } else {
      const int32_t nID = CDBTaskCore::getLocalID(p->pDB);
      // Without the counter row there is no id: rows stored under -1 would
      // share it, and the second image's insert would fail on the key.
      if (nID >= 0) {
        hr = p->pDB->WriteSQLCommand(L"INSERT INTO RawVersion(id_local,ImageID,Version) VALUES (?, ?, ?)",
                                     {VxSqlValue(nID), VxSqlValue(nImage), VxSqlValue(nVersion)});
        if (hr == S_OK) CDBTaskCore::updateLastLocalID(p->pDB, nID);
      }
    }
    // After a failed statement Apply is skipped, and the operation ends with this round of the
    // loop unapplied. Rounds that were applied earlier stay.
    if (hr != S_OK || operation.Apply() != S_OK) nCode = 1;
  }
  return nCode;
}

// Replaces the stacks of one folder (v1) with the given groups (v2). The old rows are deleted
// first because id_local is the image id, and an image that stays stacked would otherwise collide
// with its own old row. With v2 null the folder just loses its stacks.
int CStackTasks::UpdatePhotoStackInfo(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<PhotoStackUpdateInput>(p);
  if (!pIn || !p->pDB) return 0;
  const int32_t nFolder = pIn->v1;
  // The folder's stacks change whole: a row that cannot be written (an image
  // named twice, or stacked in another folder) leaves the old stacks as
  // they were instead of a part of the new ones.
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  if (p->pDB->WriteSQLCommand(L"DELETE FROM PhotoStack WHERE FolderID = ?", {VxSqlValue(nFolder)}) < 0) return 1;
  if (pIn->v2) {
    for (const PhotoStackGroupInfo* pStack : *pIn->v2) {
      // An empty group has no first image, so front() below would not be valid for it.
      if (!pStack || pStack->vecImageIDs.empty()) continue;
      // The first image is the parent. Images 40, 41, 42 become rows with IndexInStack 1, 2, 3,
      // all with StackParentID 40. getStackChildIDs depends on this numbering when it takes an
      // index above 1 to mean a child.
      const int32_t nParent = pStack->vecImageIDs.front();
      for (size_t j = 0; j < pStack->vecImageIDs.size(); ++j) {
        const HRESULT hr = p->pDB->WriteSQLCommand(
            L"INSERT INTO PhotoStack(id_local,FolderID,StackID,IndexInStack,Expand,StackParentID) values "
            L"(?, ?, ?, ?, ?, ?)",
            {VxSqlValue(pStack->vecImageIDs[j]), VxSqlValue(nFolder), VxSqlValue(pStack->nStackID),
             VxSqlValue(static_cast<int>(j + 1)), VxSqlValue(static_cast<int>(pStack->bExpand)), VxSqlValue(nParent)});
        if (hr < 0) return 1;
      }
    }
  }
  return operation.Apply() == S_OK ? 0 : 1;
}

// Folders may use the same StackID: the rows then arrive mixed, but ReadStacks files them by
// folder first, so their images stay apart.
int CStackTasks::GetPhotoStackInfoByFolderIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  const std::wstring* pIDs = catops::IdListInput(p);
  if (!pIDs) return 0;
  return ReadStacks(p, L"SELECT id_local,FolderID,StackID,Expand FROM PhotoStack WHERE FolderID IN " +
                           std::wstring(catops::kBoundIds) + L" ORDER BY StackID ASC, IndexInStack ASC",
                    {catops::BoundIds(*pIDs)});
}

int CStackTasks::GetAllPhotoStackInfo(unsigned long ulParam) {
  return ReadStacks(catops::ParamOf(ulParam),
                    L"SELECT id_local,FolderID,StackID,Expand FROM PhotoStack ORDER BY StackID ASC, IndexInStack ASC");
}

// Returns the rows of the named images, not their whole stacks. If just 41 of a stack 40, 41, 42
// is named, the group holds 41 alone, so its first image need not be the parent.
int CStackTasks::GetPhotoStackInfoByImageIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  const std::wstring* pIDs = catops::IdListInput(p);
  if (!pIDs) return 0;
  return ReadStacks(p, L"SELECT id_local,FolderID,StackID,Expand FROM PhotoStack WHERE id_local IN " +
                           std::wstring(catops::kBoundIds) + L" ORDER BY StackID ASC, IndexInStack ASC",
                    {catops::BoundIds(*pIDs)});
}

// Takes whole folders out of the table; the images themselves are not touched.
int CStackTasks::ClearPhotoStackInfoByFolderIDs(unsigned long ulParam) {
  return WriteWithIDText(catops::ParamOf(ulParam), L"DELETE FROM PhotoStack WHERE FolderID IN ");
}

int CStackTasks::ClearAllPhotoStackInfo(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  if (p->pDB && p->pDB->WriteSQLCommand(L"DELETE FROM PhotoStack", VxSqlArgs()) != S_OK) return 1;
  return 0;
}

// For the first image of a stack the result is its own id.
int CStackTasks::GetStackParentID(unsigned long ulParam) {
  return ReadOneColumn(catops::ParamOf(ulParam), L"SELECT StackParentID FROM PhotoStack WHERE id_local = ?",
                       L"StackParentID");
}

int CStackTasks::IsStackExpand(unsigned long ulParam) {
  return ReadOneColumn(catops::ParamOf(ulParam), L"SELECT Expand FROM PhotoStack WHERE id_local = ?", L"Expand");
}

int CStackTasks::GetStackIndex(unsigned long ulParam) {
  return ReadOneColumn(catops::ParamOf(ulParam), L"SELECT IndexInStack FROM PhotoStack WHERE id_local = ?",
                       L"IndexInStack");
}

// Sets the state on the rows of all folders at once. Without input or database it does nothing and
// returns 0.
int CStackTasks::UpdateAllStackExpandStatus(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int8_t>>(p);
  if (pIn && p->pDB &&
      p->pDB->WriteSQLCommand(L"UPDATE PhotoStack SET Expand = ?", {VxSqlValue(static_cast<int>(pIn->v1))}) != S_OK)
    return 1;
  return 0;
}

// The input is read twice: here for the state in v2, and in WriteWithIDText for the ids. The state
// is bound first, as SET comes before the IN list.
int CStackTasks::UpdateExpandStatusByStackParentID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<IDTextStateInput>(p);
  if (!pIn) return 0;
  return WriteWithIDText(p, L"UPDATE PhotoStack SET Expand = ? WHERE StackParentID IN ",
                         {VxSqlValue(static_cast<int>(pIn->v2))});
}

// Dissolves the stacks whose parents are listed. The parent's row goes too, since it carries its
// own id as StackParentID.
int CStackTasks::CancelPhotoStack(unsigned long ulParam) {
  return WriteWithIDText(catops::ParamOf(ulParam), L"DELETE FROM PhotoStack WHERE StackParentID IN ");
}

// Adds one image to its folder's group, creating the folder list and the group when they are not
// there yet. The expand state is taken from the row that creates the group; later rows add just
// their image. On false the map still belongs to the caller, which must free it with
// deleteStackGroupinfo.
bool CStackTasks::generateStackGroupinfo(PhotoStackMap* pMap, int32_t nImageID, int32_t nFolderID, int32_t nStackID,
                                         int32_t nExpand) {
  if (!pMap) return false;
  try {
    PhotoStackList*& pList = (*pMap)[nFolderID];
    if (!pList) pList = new PhotoStackList();
    for (PhotoStackGroupInfo* pInfo : *pList) {
      if (pInfo && pInfo->nStackID == nStackID) {
        pInfo->vecImageIDs.push_back(nImageID);
        return true;
      }
    }
    // The unique_ptr holds the new group until the list has taken it, so a push_back that runs out
    // of memory does not leak it.
    std::unique_ptr<PhotoStackGroupInfo> pInfo(new PhotoStackGroupInfo());
    pInfo->nStackID = nStackID;
    // Keeps the low byte of the stored number: 1 stays 1, and 257 would become 1 as well.
    pInfo->bExpand = static_cast<int8_t>(nExpand & 0xFF);
    pInfo->vecImageIDs.push_back(nImageID);
    pList->push_back(pInfo.get());
    pInfo.release();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CStackTasks::deleteStackGroupinfo(PhotoStackMap* pMap) {
  if (!pMap) return;
  for (auto& entry : *pMap) FreePhotoStackList(entry.second);
  delete pMap;
}

// Finds the parents of the given images that are not in the list themselves, returns them and also
// appends them to ids. With 41 and 50 given and a stack 40, 41, 42, the result is 40 and ids
// becomes 41, 50, 40. Had 40 been given too, nothing would be added.
std::vector<int32_t> CStackTasks::getOtherParentStackIDList(IVxTinyDB* pDB, std::vector<int32_t>& ids) {
  std::vector<int32_t> parents;
  if (!pDB) return parents;
  // Made before the loop lengthens ids, and bound twice: once for the images to look at, once for
  // the parents to leave out.
  const VxSqlValue list = VxSqlValue::Utf8(catops::JsonIds(ids));
  const std::wstring bound(catops::kBoundIds);
  catops::ReadView view(pDB);
  const int32_t nRows = view.Read(L"SELECT DISTINCT StackParentID FROM PhotoStack WHERE id_local IN " + bound +
                                      L" AND StackParentID NOT IN " + bound + L" ORDER BY StackID ASC, IndexInStack ASC",
                                  {list, list});
  for (int32_t row = 0; row < nRows; ++row) {
    const int32_t nParent = view.Int(row, L"StackParentID");
    ids.push_back(nParent);
    parents.push_back(nParent);
  }
  return parents;
}

// Picks the images in ids that are in a stack without being its first image, and files each under
// its parent in pMap. Given 40, 41, 42 of one stack, it returns 41 and 42, both mapped to 40.
// Children not named in ids are not added. Without a map the result is empty and nothing is read.
std::vector<int32_t> CStackTasks::getStackChildIDs(IVxTinyDB* pDB, std::vector<int32_t>& ids, IDMapList* pMap) {
  std::vector<int32_t> children;
  if (!pDB || !pMap) return children;
  catops::ReadView view(pDB);
  const int32_t nRows = view.Read(L"SELECT DISTINCT id_local,StackParentID FROM PhotoStack WHERE id_local IN " +
                                      std::wstring(catops::kBoundIds) +
                                      L" AND IndexInStack > 1 ORDER BY StackID ASC, IndexInStack ASC",
                                  {VxSqlValue::Utf8(catops::JsonIds(ids))});
  for (int32_t row = 0; row < nRows; ++row) {
    const int32_t nChild = view.Int(row, L"id_local");
    children.push_back(nChild);
    CSqlBuilders::addIDtoMapList(pMap, view.Int(row, L"StackParentID"), nChild);
  }
  return children;
}
