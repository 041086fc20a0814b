#include "catalogue/TagTasks.h"

#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "catalogue/DBTaskCore.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

namespace {

constexpr int32_t kTopLevel = 1;

// Rows of (id_local, TagName) into a new map; none without rows. A repeated
// id keeps its first name.
int TagNames(DBTaskParam* p, catops::ReadView& view, const char* szRepeatLog) {
  if (view.Rows() <= 0) return 0;
  auto* pMap = new (std::nothrow) TagNameMap();
  if (!pMap) return 2;
  try {
    for (int32_t row = 0; row < view.Rows(); ++row) {
      if (!pMap->emplace(view.Int(row, L"id_local"), view.Text(row, L"TagName")).second && szRepeatLog)
        dprintf(szRepeatLog);
    }
  } catch (const std::bad_alloc&) {
    delete pMap;
    return 2;
  }
  return catops::Answer(p, pMap);
}

// Finds the tag of that kind and name (and parent, when `pParent` is given)
// or inserts it under a new id; the find and the insert are one step.
int32_t FindOrCreateTag(IVxTinyDB* pDB, const std::wstring& name, int32_t nKind, const int32_t* pParent) {
  if (!pDB) return 0;
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return -1;
  catops::ReadView view(pDB);
  VxSqlArgs find{VxSqlValue(nKind), VxSqlValue(name)};
  std::wstring sql = L"SELECT id_local FROM Tag WHERE TagKind = ? AND TagName = ?";
  if (pParent) {
    sql += L" and Parent = ?";
    find.push_back(VxSqlValue(*pParent));
  }
  if (view.Read(sql, find) > 0) return view.Int(0, L"id_local");
  const int32_t nID = CDBTaskCore::getLocalID(pDB);
  if (nID < 0) return -1;
  // A name the database cannot store (no valid UTF-8 form) leaves no row:
  // no id to answer, and the counter stays where it was.
  if (pDB->WriteSQLCommand("INSERT INTO Tag (id_local, TagName, TagKind, Parent) VALUES (?, ?, ?, ?)",
                           {VxSqlValue(nID), VxSqlValue(name), VxSqlValue(nKind),
                            VxSqlValue(pParent ? *pParent : kTopLevel)}) != S_OK)
    return -1;
  CDBTaskCore::updateLastLocalID(pDB, nID);
  if (operation.Apply() != S_OK) return -1;
  return nID;
}

// Links the tag to the image unless the link is there; one step with
// respect to other workers adding links or taking ids. False when the link
// is not there afterwards, so a failed insert is answered as a failure and
// the script is not told the image carries a tag it does not.
bool LinkTag(IVxTinyDB* pDB, int32_t nTagID, int32_t nImageID) {
  if (!pDB) return false;
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return false;
  if (CDBTaskCore::isAlreadyExist(pDB, L"TagImage", L"ImageID = ? and TagID = ?",
                                  {VxSqlValue(nImageID), VxSqlValue(nTagID)}))
    return true;
  const int32_t nID = CDBTaskCore::getLocalID(pDB);
  if (nID < 0) return false;
  if (pDB->WriteSQLCommand("INSERT INTO TagImage (id_local, ImageID, TagID) VALUES ( ?, ?, ?)",
                           {VxSqlValue(nID), VxSqlValue(nImageID), VxSqlValue(nTagID)}) != S_OK)
    return false;
  CDBTaskCore::updateLastLocalID(pDB, nID);
  return operation.Apply() == S_OK;
}

}  // namespace

int CTagTasks::GetAllTextTag(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  catops::ReadView view(p->pDB);
  view.Read(L"SELECT id_local, TagName FROM Tag WHERE TagKind = 1");
  return TagNames(p, view, "[CDBTaskImp][GetAllTextTag] TagID exists");
}

int CTagTasks::UpdateAllTextTag(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  if (!p->pDB) return 0;  // a task without its catalogue: nothing to change
  // A schema change takes the writer's turn: run through a read view it
  // would alter the table while another worker writes its rows.
  p->pDB->WriteSQLCommand("ALTER TABLE Tag ADD Parent int NOT NULL DEFAULT 1", VxSqlArgs());
  p->pDB->WriteSQLCommand("UPDATE Tag SET Parent = 1 WHERE Parent = 0", VxSqlArgs());
  return 0;
}

int CTagTasks::GetTextTagList(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!pIn) return 0;
  // The parent, as a bare number on standard output (no line end).
  std::printf("%d", pIn->v1);
  catops::ReadView view(p->pDB);
  view.Read(L"SELECT id_local, TagName FROM Tag WHERE TagKind = 1 and Parent = ?", {VxSqlValue(pIn->v1)});
  return TagNames(p, view, nullptr);
}

int CTagTasks::CreateImageTag(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<TagCreateInput>(p);
  if (!pIn || !p->pDB) return 0;
  const int32_t nID = FindOrCreateTag(p->pDB, pIn->v1, pIn->v2, &pIn->v3);
  if (nID <= 0) return 0;
  return catops::Answer(p, new (std::nothrow) vx_tuple<int32_t>(nID));
}

int32_t CTagTasks::addTag(IVxTinyDB* pDB, const std::wstring& name, int32_t nKind) {
  return FindOrCreateTag(pDB, name, nKind, nullptr);
}

int CTagTasks::CreateImageTagEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<TagCreateExInput>(p);
  std::unique_ptr<TagIDByName> map(new (std::nothrow) TagIDByName());
  if (!map) return 2;
  if (pIn && pIn->v1) {
    try {
      for (const std::wstring& name : *pIn->v1) {
        // Each name on standard output, no separator. As UTF-8 bytes: a wide
        // write would turn the stream wide for good, and every later narrow
        // line of the process ("[Assert]" and the like) would be lost.
        const std::string text = convertWideCharStringToCppStdString(name.c_str());
        std::fwrite(text.data(), 1, text.size(), stdout);
        const int32_t nID = addTag(p->pDB, name, pIn->v2);
        // A name whose row could not be stored gets no entry: its id would
        // name no tag, and links made with it would point at nothing.
        if (nID > 0) (*map)[name] = nID;
      }
    } catch (const std::bad_alloc&) {
      return 2;
    }
  }
  return catops::Answer(p, map.release());
}

void CTagTasks::getImageIDsByTagID(IVxTinyDB* pDB, int32_t nTagID, std::vector<int32_t>* pImages) {
  if (!pDB || !pImages) return;
  catops::ReadView view(pDB);
  const int32_t rows = view.Read(L"SELECT ImageID FROM TagImage WHERE TagID = ?", {VxSqlValue(nTagID)});
  for (int32_t row = 0; row < rows; ++row) pImages->push_back(view.Int(row, L"ImageID"));
}

int CTagTasks::RenameTextTag(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<TagRenameInput>(p);
  if (!pIn || !p->pDB) return 0;
  if (p->pDB->WriteSQLCommand("UPDATE Tag SET TagName = ? WHERE id_local = ?",
                              {VxSqlValue(pIn->v2), VxSqlValue(pIn->v1)}) != S_OK)
    return 1;  // the name was not stored: the script must not be told it was
  std::unique_ptr<std::vector<int32_t>> images(new (std::nothrow) std::vector<int32_t>());
  if (!images) return 2;
  try {
    getImageIDsByTagID(p->pDB, pIn->v1, images.get());
  } catch (const std::bad_alloc&) {
    return 2;
  }
  if (images->empty()) return 0;
  return catops::Answer(p, images.release());
}

int CTagTasks::MoveTextTag(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t, int32_t>>(p);
  if (!pIn || !p->pDB) return 0;
  const int32_t nTag = pIn->v1;
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  // The tree must stay a tree: a tag never moves below itself or one of its
  // descendants, or the upward walk from it would never reach the top.
  catops::ReadView view(p->pDB);
  std::set<int32_t> seen;
  for (int32_t nParent = pIn->v2; nParent >= 2 && seen.insert(nParent).second;) {
    if (nParent == nTag) {
      dprintf("[CDBTaskImp][MoveTextTag] refused: tag %d would lie below itself", nTag);
      return 0;
    }
    if (view.Read(L"SELECT Parent FROM Tag WHERE id_local = ?", {VxSqlValue(nParent)}) <= 0) break;
    nParent = view.Int(0, L"Parent");
  }
  if (p->pDB->WriteSQLCommand("UPDATE Tag SET Parent = ? WHERE id_local = ?",
                              {VxSqlValue(pIn->v2), VxSqlValue(nTag)}) != S_OK)
    return 1;
  return operation.Apply() == S_OK ? 0 : 1;
}

int CTagTasks::DeleteTag(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<TagListKindInput>(p);
  if (!pIn || !p->pDB || !catops::IsIdList(pIn->v1)) return 0;
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  const VxSqlValue ids = catops::BoundIds(pIn->v1);
  if (p->pDB->WriteSQLCommand((std::wstring(L"DELETE FROM TagImage WHERE TagID IN ") + catops::kBoundIds).c_str(),
                              {ids}) != S_OK ||
      p->pDB->WriteSQLCommand(
          (std::wstring(L"DELETE FROM Tag WHERE id_local IN ") + catops::kBoundIds + L" AND TagKind = ?").c_str(),
          {ids, VxSqlValue(pIn->v2)}) != S_OK)
    return 1;
  return operation.Apply() == S_OK ? 0 : 1;
}

int CTagTasks::GetTagParentByTagID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<std::wstring>>(p);
  if (!pIn || !catops::IsIdList(pIn->v1)) return 0;
  catops::ReadView view(p->pDB);
  const int32_t rows = view.Read(std::wstring(L"SELECT id_local,Parent FROM Tag WHERE id_local IN ") + catops::kBoundIds,
                                 {catops::BoundIds(pIn->v1)});
  if (rows <= 0) return 0;
  auto* pMap = new (std::nothrow) TagParentMap();
  if (!pMap) return 2;
  try {
    for (int32_t row = 0; row < rows; ++row) pMap->emplace(view.Int(row, L"id_local"), view.Int(row, L"Parent"));
  } catch (const std::bad_alloc&) {
    delete pMap;
    return 2;
  }
  return catops::Answer(p, pMap);
}

int CTagTasks::GetTagsByTagIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<std::wstring>>(p);
  if (!pIn || !catops::IsIdList(pIn->v1)) return 0;
  catops::ReadView view(p->pDB);
  view.Read(std::wstring(L"SELECT id_local,TagName FROM Tag WHERE id_local IN ") + catops::kBoundIds,
            {catops::BoundIds(pIn->v1)});
  return TagNames(p, view, "[CDBTaskImp][GetTagsByTagIDs] TagID exists");
}

// ---------------------------------------------------------------------------
// Links

int CTagTasks::AddImageTag(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ImageTagInput>(p);
  if (pIn && !LinkTag(p->pDB, pIn->v1, pIn->v3)) return 1;
  return 0;
}

int CTagTasks::AddImageTags(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ImageTagsInput>(p);
  if (!pIn || !pIn->v1) return 0;
  // Each link is a step of its own: the links made before a failed one stay.
  int nCode = 0;
  for (int32_t nTag : *pIn->v1)
    if (!LinkTag(p->pDB, nTag, pIn->v3)) nCode = 1;
  return nCode;
}

int CTagTasks::DeleteImageTag(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<TagRenameInput>(p);
  if (!pIn || !p->pDB || !catops::IsIdList(pIn->v2)) return 0;
  return p->pDB->WriteSQLCommand(
             (std::wstring(L"DELETE FROM TagImage WHERE TagID = ? AND ImageID IN ") + catops::kBoundIds).c_str(),
             {VxSqlValue(pIn->v1), catops::BoundIds(pIn->v2)}) == S_OK
             ? 0
             : 1;
}

int CTagTasks::GetTagsByImageID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t, int32_t>>(p);
  if (!pIn) return 0;
  catops::ReadView view(p->pDB);
  view.Read(L"SELECT id_local,TagName FROM Tag WHERE TagKind = ? AND id_local in (SELECT TagID FROM TagImage WHERE "
            L"ImageID = ?)",
            {VxSqlValue(pIn->v2), VxSqlValue(pIn->v1)});
  return TagNames(p, view, "[CDBTaskImp][GetTagsByImageID] TagID exists");
}

int CTagTasks::GetTagsByImageIDEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ImagesKindInput>(p);
  if (!pIn || !pIn->v1) return 0;
  try {
    std::unique_ptr<ImageTagMap> map(new (std::nothrow) ImageTagMap());
    if (!map) return 2;
    // The links of the images asked for, each found by its image (CROSS
    // JOIN keeps the links the outer loop, so the cost is the page's, not
    // that of every tag of the kind), with the names of their tags of the kind.
    catops::ReadView view(p->pDB);
    const int32_t links = view.Read(L"SELECT TagImage.ImageID AS ImageID, Tag.id_local AS TagID, Tag.TagName AS TagName "
                                    L"FROM TagImage CROSS JOIN Tag WHERE TagImage.ImageID IN " +
                                        std::wstring(catops::kBoundIds) +
                                        L" AND Tag.id_local = TagImage.TagID AND Tag.TagKind = ?",
                                    {VxSqlValue::Utf8(catops::JsonIds(*pIn->v1)), VxSqlValue(pIn->v2)});
    for (int32_t row = 0; row < links; ++row)
      (*map)[view.Int(row, L"ImageID")][view.Int(row, L"TagID")] = view.Text(row, L"TagName");
    return catops::Answer(p, map.release());
  } catch (const std::bad_alloc&) {
    return 2;
  }
}

int CTagTasks::GetImageIDsByTag(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<TagListKindInput>(p);
  if (!pIn) return 0;
  catops::ReadView view(p->pDB);
  const int32_t rows = view.Read(
      L"SELECT ImageID FROM TagImage WHERE TagID = (SELECT id_local FROM Tag WHERE TagName = ? AND TagKind = ?)",
      {VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)});
  if (rows <= 0) return 0;
  auto* pIDs = new (std::nothrow) std::vector<int32_t>();
  if (!pIDs) return 2;
  try {
    for (int32_t row = 0; row < rows; ++row) pIDs->push_back(view.Int(row, L"ImageID"));
  } catch (const std::bad_alloc&) {
    delete pIDs;
    return 2;
  }
  return catops::Answer(p, pIDs);
}

int CTagTasks::GetImageIDsByTagIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<std::wstring>>(p);
  if (!pIn || !catops::IsIdList(pIn->v1)) return 0;
  catops::ReadView view(p->pDB);
  const int32_t rows = view.Read(std::wstring(L"SELECT ImageID, TagID FROM TagImage WHERE TagID IN ") + catops::kBoundIds,
                                 {catops::BoundIds(pIn->v1)});
  if (rows <= 0) return 0;
  IDMapList* pMap = CSqlBuilders::newMap2Vector();
  if (!pMap) return 2;
  for (int32_t row = 0; row < rows; ++row) {
    if (!CSqlBuilders::addIDtoMapList(pMap, view.Int(row, L"TagID"), view.Int(row, L"ImageID"))) {
      CSqlBuilders::deleteIDtoMapList(pMap);
      return 2;
    }
  }
  return catops::Answer(p, pMap);
}
