/*
 * Keeps the ImageDevelopSetting row of an image: it is set from a history step, patched from a map
 * of fields, read for one image or for many, or moved to another image id. The tasks get their
 * input and database from the DBTaskParam behind ulParam. Those that write open a
 * CVxWriteOperation first, and their writes stay only once Apply succeeds. The outcome goes out by
 * two ways, the return code and p->ulResult, so a caller has to look at both.
 */
#include "catalogue/EditTasks.h"

#include <memory>
#include <new>

#include "catalogue/DBTaskCore.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

void ReadEditFields(const catops::ReadView& view, int32_t nRow, const std::vector<int32_t>& codes, bool bHistory,
                    std::map<std::wstring, int32_t>& ints, std::map<std::wstring, std::wstring>& texts);
// The same codes must go to this function and to ReadEditFields: one chooses the columns of the
// SELECT, the other reads them back from the row.
std::wstring EditFieldColumns(const std::vector<int32_t>& codes, const std::vector<std::wstring>& names);

// Frees a result together with the cache record it owns through v5. That record is null when the
// step named no stored edited cache, which delete accepts.
void FreeDevelopUpdateResult(DevelopUpdateResult* pResult) {
  if (!pResult) return;
  delete pResult->v5;
  delete pResult;
}

// Makes history step v2 the current setting of image v1, with v3 as the edit date. The step's
// values are copied into the image's setting row, which is inserted if the image has none yet. An
// unknown step returns 0 and writes nothing.
int CEditTasks::UpdateDevelopSetting(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<HistoryTextInput>(p);
  if (!pIn || !p->pDB) return 0;
  const int32_t nImage = pIn->v1;
  const int32_t nStep = pIn->v2;
  // Every write below answers 1 when it is refused, and the write operation
  // takes the others back: the script is never handed a setting record that
  // the catalogue does not hold.
  CVxWriteOperation operation(p->pDB);
  catops::ReadView view(p->pDB);
  if (view.Read(L"SELECT HasDevelopAdjustments, IsBlackWhite, Text, EditedCacheID FROM ImageDevelopHistoryStep "
                L"WHERE id_local = ?",
                {VxSqlValue(nStep)}) <= 0)
    return 0;
  // The step's values are copied out now because the same view runs further queries below, and its
  // getters then read the newer rows.
  const int32_t nAdjust = view.Int(0, L"HasDevelopAdjustments");
  const int32_t nBW = view.Int(0, L"IsBlackWhite");
  const std::wstring text = view.Text(0, L"Text");
  const int32_t nCache = view.Int(0, L"EditedCacheID");
  int32_t nSetting;
  if (view.Read(L"SELECT id_local FROM ImageDevelopSetting WHERE ImageID = ?", {VxSqlValue(nImage)}) > 0) {
    nSetting = view.Int(0, L"id_local");
    if (p->pDB->WriteSQLCommand(L"UPDATE ImageDevelopSetting SET HasDevelopAdjustments = ?, IsBlackWhite = ?, "
                                L"HistorySettingsID = ?, Text = ?, EditedCacheID = ?, LastEditDate = ? "
                                L"WHERE id_local = ?",
                                {VxSqlValue(nAdjust), VxSqlValue(nBW), VxSqlValue(nStep), VxSqlValue(text),
                                 VxSqlValue(nCache), VxSqlValue(pIn->v3), VxSqlValue(nSetting)}) != S_OK)
      return 1;
  } else {
    // Without the counter row there is no id to give the row (rows stored
    // under -1 would share it), and a refused write answers no record of a
    // setting the catalogue does not hold.
    nSetting = CDBTaskCore::getLocalID(p->pDB);
    if (nSetting < 0 ||
        p->pDB->WriteSQLCommand(L"INSERT INTO ImageDevelopSetting (id_local, ImageID, EditedCacheID, "
                                L"HasDevelopAdjustments, IsBlackWhite, HistorySettingsID, Text, LastEditDate) "
                                L"VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                {VxSqlValue(nSetting), VxSqlValue(nImage), VxSqlValue(nCache), VxSqlValue(nAdjust),
                                 VxSqlValue(nBW), VxSqlValue(nStep), VxSqlValue(text), VxSqlValue(pIn->v3)}) != S_OK)
      return 1;
    // The counter moves only after the row is stored, and inside the same write operation, so a
    // refused insert uses up no id.
    CDBTaskCore::updateLastLocalID(p->pDB, nSetting);
  }
  // Stays null when the step's EditedCacheID matches no row. The setting is still stored then, and
  // the image keeps its file type.
  EditedCacheRecord* pCache = nullptr;
  if (view.Read(L"SELECT Path, Format, Width, Height FROM EditedCache WHERE id_local = ?", {VxSqlValue(nCache)}) > 0) {
    const std::wstring format = view.Text(0, L"Format");
    pCache = new (std::nothrow)
        EditedCacheRecord(view.Text(0, L"Path"), format, view.Int(0, L"Width"), view.Int(0, L"Height"));
    // The image's file type follows the format of its current edited cache.
    if (p->pDB->WriteSQLCommand(L"UPDATE Image SET FileType = ? WHERE id_local = ?",
                                {VxSqlValue(format), VxSqlValue(nImage)}) != S_OK) {
      delete pCache;
      return 1;
    }
  }
  // Apply comes before the answer is built, so a setting is reported only once it is stored. Until
  // the result takes pCache over, each early return has to delete it.
  if (operation.Apply() != S_OK) {
    delete pCache;
    return 1;
  }
  auto* pResult = new (std::nothrow) DevelopUpdateResult(nSetting, nAdjust, nBW, text, pCache);
  // The writes are already applied here: 2 means that the answer could not be allocated, not that
  // the setting was refused.
  if (!pResult) {
    delete pCache;
    return 2;
  }
  return catops::Answer(p, pResult);
}

// Patches the setting of image v1 with the fields found in the map v2 and writes all three columns
// back. A map holding only IsBlackWhite = 1 changes that column, while the adjustments flag and
// the text keep their stored values.
int CEditTasks::UpdateExistDevelopSetting(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<DevelopExistInput>(p);
  if (!pIn || !p->pDB) return 0;
  CVxWriteOperation operation(p->pDB);
  catops::ReadView view(p->pDB);
  if (view.Read(L"SELECT HasDevelopAdjustments, Text, IsBlackWhite FROM ImageDevelopSetting WHERE ImageID = ?",
                {VxSqlValue(pIn->v1)}) <= 0) {
    // An image without a setting is told through ulResult = 1 with return code 0; return code 1 is
    // kept for a write that was refused.
    p->ulResult = 1;
    return 0;
  }
  int32_t nAdjust = view.Int(0, L"HasDevelopAdjustments");
  int32_t nBW = view.Int(0, L"IsBlackWhite");
  std::wstring text = view.Text(0, L"Text");
  // Without a map the stored values are written back as they were read.
  if (pIn->v2) {
    const mapObj& m = *pIn->v2;
    auto adj = m.mapInt.find("HasDevelopAdjustments");
    if (adj != m.mapInt.end()) nAdjust = adj->second;
    auto bw = m.mapInt.find("IsBlackWhite");
    if (bw != m.mapInt.end()) nBW = bw->second;
    auto t = m.mapWString.find("Text");
    if (t != m.mapWString.end()) text = t->second;
  }
  if (p->pDB->WriteSQLCommand(L"UPDATE ImageDevelopSetting SET HasDevelopAdjustments = ?, IsBlackWhite = ?, Text = ? "
                              L"WHERE ImageID = ?",
                              {VxSqlValue(nAdjust), VxSqlValue(nBW), VxSqlValue(text), VxSqlValue(pIn->v1)}) != S_OK)
    return 1;  // not stored: the script must not hear that the setting was updated
  return operation.Apply() == S_OK ? 0 : 1;
}

// An image without a setting returns 0 and leaves ulResult as the caller set it.
int CEditTasks::GetDevelopSetting(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!pIn) return 0;
  catops::ReadView view(p->pDB);
  if (view.Read(L"SELECT HasDevelopAdjustments, HistorySettingsID, Text, IsBlackWhite FROM ImageDevelopSetting "
                L"WHERE ImageID = ?",
                {VxSqlValue(pIn->v1)}) <= 0)
    return 0;
  return catops::Answer(p, new (std::nothrow) DevelopSettingRecord(
                               view.Int(0, L"HasDevelopAdjustments"), view.Int(0, L"HistorySettingsID"),
                               view.Int(0, L"IsBlackWhite"), view.Text(0, L"Text")));
}

// Reads the fields chosen by the codes in v2 for all images of the id list v1, into one map per
// value type keyed by image id. Images without a setting row get no entry, so an empty map is a
// valid answer.
int CEditTasks::GetDevelopSettingEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<EditFieldReadInput>(p);
  if (!pIn || !pIn->v1 || !pIn->v2) return 0;
  auto* pMap = new (std::nothrow) mapMetadata();
  if (!pMap) return 2;
  try {
    catops::ReadView view(p->pDB);
    const int32_t nRows = view.Read(L"SELECT " + EditFieldColumns(*pIn->v2, DevSettingField) +
                                        L" FROM ImageDevelopSetting WHERE ImageID IN " + catops::kBoundIds,
                                    {catops::BoundIds(*pIn->v1)});
    for (int32_t row = 0; row < nRows; ++row) {
      // The map key comes from the row, so the selected columns must include ImageID whatever
      // codes were asked for.
      const int32_t nImage = view.Int(row, L"ImageID");
      std::map<std::wstring, int32_t> ints;
      std::map<std::wstring, std::wstring> texts;
      ReadEditFields(view, row, *pIn->v2, false, ints, texts);
      pMap->mapInt[nImage] = std::move(ints);
      pMap->mapWString[nImage] = std::move(texts);
    }
  } catch (const std::bad_alloc&) {
    // The map belongs to this method until Answer gets it, so a failed allocation while filling it
    // must free it here.
    delete pMap;
    return 2;
  }
  return catops::Answer(p, pMap);
}

// Moves the edit state of image v1 to image id v2 and reports through ulResult: 0 when all was
// moved, 1 when nothing was.
int CEditTasks::UpdateDevSettingToNewImageID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ImageStepInput>(p);
  if (!pIn || !p->pDB) return 0;
  static const wchar_t* const kMoves[] = {
      L"UPDATE ImageDevelopHistoryStep SET ImageID = ? WHERE ImageID = ?",
      L"UPDATE ImageDevelopSetting SET ImageID = ? WHERE ImageID = ?",
      L"UPDATE EditedCache SET ImageID = ? WHERE ImageID = ?",
      L"UPDATE SelectionMask SET ImageID = ? WHERE ImageID = ?",
      L"UPDATE Stroke SET ImageID = ? WHERE ImageID = ?",
  };
  // All five moves or none: a half-moved edit state would split one image's
  // history from its setting and caches.
  CVxWriteOperation operation(p->pDB);
  // If the write operation could not start, the flag is set from the beginning and every move is
  // skipped; otherwise the moves would run without anything to take them back.
  bool bFailed = operation.status() != S_OK;
  // The new id comes first because the SET marker stands before the WHERE marker: with v1 = 7 and
  // v2 = 9 each statement sets ImageID to 9 where it was 7.
  const VxSqlArgs args{VxSqlValue(pIn->v2), VxSqlValue(pIn->v1)};
  for (const wchar_t* wzMove : kMoves)
    if (!bFailed && p->pDB->WriteSQLCommand(wzMove, args) < 0) bFailed = true;
  if (!bFailed && operation.Apply() < 0) bFailed = true;
  p->ulResult = bFailed ? 1 : 0;
  return 0;
}
