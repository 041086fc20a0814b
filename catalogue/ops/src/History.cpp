#include "catalogue/EditTasks.h"

#include <memory>
#include <new>

#include "catalogue/DBTaskCore.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

namespace {

// Everything above the 24 bits of type, flags and index: a code with the
// sign bit set lies in no category.
constexpr int32_t kCategoryMask = ~0xFFFFFF;
constexpr int32_t kHistoryIndexMask = 0xFFF;
constexpr int32_t kTypeInt = 0x10000;
constexpr int32_t kTypeText = 0x20000;
constexpr int32_t kHistoryCategory = 0x6000000;
constexpr int32_t kHistoryIDLocal = 0x6010000;

bool FieldsInRange(const std::vector<int32_t>& codes, size_t nColumns) {
  for (int32_t code : codes)
    if (static_cast<size_t>(code & kHistoryIndexMask) >= nColumns) return false;
  return true;
}

// The chosen columns of each row into `row`'s maps under their names.
void ReadChosen(const catops::ReadView& view, int32_t nRow, const std::vector<int32_t>& codes, int32_t nCategory,
                const std::vector<std::wstring>& names, bool bSkipFirst, std::map<std::wstring, int32_t>& ints,
                std::map<std::wstring, std::wstring>& texts) {
  for (int32_t code : codes) {
    if ((code & kCategoryMask) != nCategory) continue;
    const size_t index = static_cast<size_t>(code & kHistoryIndexMask);
    if (index >= names.size() || (bSkipFirst && index == 0)) continue;
    const std::wstring& name = names[index];
    if (code & kTypeText)
      texts[name] = view.Text(nRow, name.c_str());
    else if (code & kTypeInt)
      ints[name] = view.Int(nRow, name.c_str());
  }
}

}  // namespace

bool HistoryFieldsInRange(const std::vector<int32_t>& codes) { return FieldsInRange(codes, HistoryField.size()); }
bool DevSettingFieldsInRange(const std::vector<int32_t>& codes) {
  return FieldsInRange(codes, DevSettingField.size());
}

// Shared with the develop-setting reads.
void ReadEditFields(const catops::ReadView& view, int32_t nRow, const std::vector<int32_t>& codes, bool bHistory,
                    std::map<std::wstring, int32_t>& ints, std::map<std::wstring, std::wstring>& texts) {
  if (bHistory)
    ReadChosen(view, nRow, codes, kHistoryCategory, HistoryField, true, ints, texts);
  else
    ReadChosen(view, nRow, codes, 0x5000000, DevSettingField, false, ints, texts);
}

// The chosen columns after "ImageID " (fixed names of the table's list; an
// index outside it is left out).
std::wstring EditFieldColumns(const std::vector<int32_t>& codes, const std::vector<std::wstring>& names) {
  std::wstring columns = L"ImageID ";
  for (int32_t code : codes) {
    const size_t index = static_cast<size_t>(code & kHistoryIndexMask);
    if (index < names.size()) columns += L", " + names[index];
  }
  return columns;
}

void FreePathListMap(PathListMap* pMap) {
  if (!pMap) return;
  for (auto& entry : *pMap) delete entry.second;
  delete pMap;
}

// The paths answer the rows deleted. When the operation could not be applied
// nothing was deleted, and the script, which deletes the files of the paths
// it is given, would delete the files of caches that are still stored: no
// paths then, and 1.
int ApplyAnsweringPaths(CVxWriteOperation& operation, uintptr_t& ulResult, int status) {
  if (operation.Apply() == S_OK) return status;
  FreePathListMap(reinterpret_cast<PathListMap*>(ulResult));
  ulResult = 0;
  return 1;
}

int CEditTasks::fillEditedCacheImagePathRetValue(const catops::ReadView* pView, int32_t nRows, uintptr_t& ulResult) {
  if (!pView) return 1;
  auto* pMap = new (std::nothrow) PathListMap();
  if (!pMap) return 2;
  try {
    for (int32_t row = 0; row < nRows; ++row) {
      std::vector<std::wstring>*& pPaths = (*pMap)[pView->Int(row, L"ImageID")];
      if (!pPaths) pPaths = new std::vector<std::wstring>();
      pPaths->push_back(pView->Text(row, L"Path"));
    }
  } catch (const std::bad_alloc&) {
    FreePathListMap(pMap);
    return 2;
  }
  ulResult = reinterpret_cast<uintptr_t>(pMap);
  return 0;
}

int CEditTasks::AddHistoryStep(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<HistoryAddInput>(p);
  if (!p->pDB || !pIn || !pIn->v1) return 0;
  ImageDevelopHistoryStep& step = *pIn->v1;
  // The id is taken and stored under the writer side, so that no other
  // worker takes it too.
  CVxWriteOperation operation(p->pDB);
  const int32_t nID = operation.status() == S_OK ? CDBTaskCore::getLocalID(p->pDB) : -1;
  if (nID < 0) {
    p->ulResult = static_cast<uintptr_t>(static_cast<int64_t>(-1));
    return 0;
  }
  if (step.EditedCacheID == 0) {
    catops::ReadView view(p->pDB);
    if (view.Read(L"SELECT EditedCacheID FROM ImageDevelopSetting WHERE ImageID = ?", {VxSqlValue(step.ImageID)}) > 0)
      step.EditedCacheID = view.Int(0, L"EditedCacheID");
  }
  // A step not stored answers no id (-1, as for a missing counter): its id
  // would name no step, and the write operation takes the counter back too.
  if (p->pDB->WriteSQLCommand(
          L"INSERT INTO ImageDevelopHistoryStep (id_local, ImageID, EditedCacheID, HasDevelopAdjustments, IsBlackWhite, "
          L"Text, Formating, Name, RelValueString, ValueString) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {VxSqlValue(nID), VxSqlValue(step.ImageID), VxSqlValue(step.EditedCacheID),
           VxSqlValue(step.HasDevelopAdjustments), VxSqlValue(step.IsBlackWhite), VxSqlValue(step.Text),
           VxSqlValue(step.Formating), VxSqlValue(step.Name), VxSqlValue(step.RelValueString),
           VxSqlValue(step.ValueString)}) != S_OK) {
    p->ulResult = static_cast<uintptr_t>(static_cast<int64_t>(-1));
    return 0;
  }
  CDBTaskCore::updateLastLocalID(p->pDB, nID);
  if (operation.Apply() != S_OK) {
    p->ulResult = static_cast<uintptr_t>(static_cast<int64_t>(-1));
    return 0;
  }
  step.id = nID;
  p->ulResult = static_cast<uintptr_t>(static_cast<int64_t>(nID));
  return 0;
}

int CEditTasks::ReadHistory(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<HistoryReadInput>(p);
  if (!pIn) return 0;
  const bool bText = pIn->v2;
  catops::ReadView view(p->pDB);
  const int32_t nRows = view.Read(
      bText ? L"SELECT id_local, Formating, Name, Text, RelValueString, ValueString FROM ImageDevelopHistoryStep "
              L"WHERE ImageID = ?"
            : L"SELECT id_local, Formating, Name, RelValueString, ValueString FROM ImageDevelopHistoryStep "
              L"WHERE ImageID = ?",
      {VxSqlValue(pIn->v1)});
  if (nRows <= 0) return 0;
  auto* pList = new (std::nothrow) HistoryStepList();
  if (!pList) return 2;
  try {
    pList->reserve(static_cast<size_t>(nRows));
    for (int32_t row = 0; row < nRows; ++row) {
      ImageDevelopHistoryStep step;
      step.id = view.Int(row, L"id_local");
      step.Formating = view.Text(row, L"Formating");
      step.Name = view.Text(row, L"Name");
      if (bText) step.Text = view.Text(row, L"Text");
      step.RelValueString = view.Text(row, L"RelValueString");
      step.ValueString = view.Text(row, L"ValueString");
      pList->push_back(std::move(step));
    }
  } catch (const std::bad_alloc&) {
    delete pList;
    return 2;
  }
  return catops::Answer(p, pList);
}

int CEditTasks::ReadHistoryEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<EditFieldReadInput>(p);
  if (!pIn || !pIn->v1 || !pIn->v2) return 0;
  const std::vector<int32_t>& codes = *pIn->v2;
  auto* pMap = new (std::nothrow) HistoryFieldMap();
  if (!pMap) return 2;
  try {
    std::wstring columns = EditFieldColumns(codes, HistoryField);
    bool bIDLocal = false;
    for (int32_t code : codes) bIDLocal = bIDLocal || code == kHistoryIDLocal;
    if (!bIDLocal) columns += L", id_local";
    catops::ReadView view(p->pDB);
    const int32_t nRows =
        view.Read(L"SELECT " + columns + L" FROM ImageDevelopHistoryStep WHERE ImageID IN " + catops::kBoundIds,
                  {catops::BoundIds(*pIn->v1)});
    for (int32_t row = 0; row < nRows; ++row) {
      const int32_t nImage = view.Int(row, L"ImageID");
      const int32_t nStep = view.Int(row, L"id_local");
      std::map<std::wstring, int32_t> ints;
      std::map<std::wstring, std::wstring> texts;
      ReadEditFields(view, row, codes, true, ints, texts);
      mapMetadata& image = (*pMap)[nImage];
      image.mapInt[nStep] = std::move(ints);
      image.mapWString[nStep] = std::move(texts);
    }
  } catch (const std::bad_alloc&) {
    delete pMap;
    return 2;
  }
  return catops::Answer(p, pMap);
}

int CEditTasks::GetHistoryTextByHistoryID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!pIn) return 0;
  catops::ReadView view(p->pDB);
  if (view.Read(L"SELECT Text FROM ImageDevelopHistoryStep WHERE id_local = ?", {VxSqlValue(pIn->v1)}) <= 0) return 0;
  auto* pText = new (std::nothrow) vx_tuple<std::wstring>();
  if (!pText) return 0;
  pText->nCount = 1;
  pText->v1 = view.Text(0, L"Text");
  p->ulResult = reinterpret_cast<uintptr_t>(pText);
  return 0;
}

int CEditTasks::UpdateHistoryText(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<HistoryTextInput>(p);
  if (!pIn || !p->pDB) return 0;
  CVxWriteOperation operation(p->pDB);
  catops::ReadView view(p->pDB);
  const VxSqlArgs key{VxSqlValue(pIn->v2), VxSqlValue(pIn->v1)};
  // Asked by its id, which is never NULL: a view leaves out a row whose
  // first value is NULL, and a step without a text must still take one.
  if (view.Read(L"SELECT id_local FROM ImageDevelopHistoryStep WHERE id_local = ? AND ImageID = ?", key) <= 0) {
    p->ulResult = 1;
    return 0;
  }
  if (p->pDB->WriteSQLCommand(L"UPDATE ImageDevelopHistoryStep SET Text = ? WHERE id_local = ? AND ImageID = ?",
                              {VxSqlValue(pIn->v3), VxSqlValue(pIn->v2), VxSqlValue(pIn->v1)}) != S_OK ||
      operation.Apply() != S_OK)
    return 1;  // the text was not stored: the script must not hear that it was
  return 0;
}

int CEditTasks::DeleteHistory(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ImageStepInput>(p);
  if (!pIn || !p->pDB) return 0;
  // The edited caches of the later steps, except the image's current one.
  static const wchar_t kDropped[] =
      L"(SELECT DISTINCT(T1.EditedCacheID) FROM ImageDevelopHistoryStep T1 JOIN ImageDevelopSetting T2 ON "
      L"T1.ImageID = T2.ImageID AND T1.EditedCacheID <> T2.EditedCacheID WHERE T1.ImageID = ? AND T1.id_local > ?)";
  const VxSqlArgs key{VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)};
  CVxWriteOperation operation(p->pDB);
  catops::ReadView view(p->pDB);
  const int32_t nRows = view.Read(std::wstring(L"SELECT ImageID, Path FROM EditedCache WHERE id_local IN ") + kDropped, key);
  if (nRows > 0) {
    fillEditedCacheImagePathRetValue(&view, nRows, p->ulResult);
    p->pDB->WriteSQLCommand((std::wstring(L"DELETE FROM EditedCache WHERE id_local IN ") + kDropped).c_str(), key);
  }
  p->pDB->WriteSQLCommand(L"DELETE FROM ImageDevelopHistoryStep WHERE ImageID = ? AND id_local > ?", key);
  return ApplyAnsweringPaths(operation, p->ulResult, 0);
}
