#include "catalogue/DBTaskCore.h"

#include <charconv>
#include <climits>
#include <string>

#include "catalogue/CatalogueSchema.h"
#include "support/DebugLog.h"
#include "tinydb/VxTinyDB.h"
#include "tinydb/VxTinyView.h"
#include "catalogue/xqs.h"

namespace {

// Ends a view however the function returns.
struct ViewHolder {
  explicit ViewHolder(IVxTinyDB* pDB) : pView(pDB->QueryIVxTinyView()) {}
  ~ViewHolder() {
    if (pView) pView->Release();
  }
  IVxTinyView* pView;
};

// Value tables are the schema's tables of an id and a `Value`.
bool IsValueTable(const std::wstring& table) {
  return vxIsSchemaColumn(table.c_str(), L"Value") && vxIsSchemaColumn(table.c_str(), L"id_local");
}

const char kCounterQuery[] = "SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'";
const char kCounterUpdate[] =
    "UPDATE VariableTable SET Value = ? WHERE id_local = "
    "(SELECT id_local FROM VariableTable WHERE Name = 'LocalID_Counter')";

}  // namespace

std::wstring CDBTaskCore::format(const int& value) { return std::to_wstring(value); }

std::wstring CDBTaskCore::format(const long long& value) { return std::to_wstring(value); }

std::wstring CDBTaskCore::floatText(float value) { return VxFixedSixText(static_cast<double>(value)); }

double CDBTaskCore::floatValue(float value) { return VxFixedSixValue(static_cast<double>(value)); }

std::wstring CDBTaskCore::format(const float& value) { return L"'" + floatText(value) + L"'"; }

std::wstring CDBTaskCore::format(const std::wstring& value) {
  std::wstring out = L"'";
  out.reserve(value.size() + 2);
  for (wchar_t c : value) {
    out += c;
    if (c == L'\'') out += c;
  }
  out += L'\'';
  return out;
}

std::wstring CDBTaskCore::vector2wstring(const std::vector<int>* pValues) {
  std::wstring out = L"(";
  if (pValues) {
    const int32_t n = static_cast<int32_t>(pValues->size());
    for (int32_t i = 0; i < n; ++i) {
      if (i) out += L',';
      out += format((*pValues)[i]);
    }
  }
  out += L')';
  return out;
}

int32_t CDBTaskCore::getLocalID(IVxTinyDB* pDB) {
  if (!pDB) return -1;
  // Read as a view reads it: the first row whose value is not NULL, its
  // leading number. Taken for every new row, so without a view's copies.
  struct First {
    bool found = false;
    int32_t value = 0;
  } first;
  auto reader = [](void* pContext, int nColumns, const VxSqlCell* pCells) {
    auto* pFirst = static_cast<First*>(pContext);
    if (pFirst->found || nColumns <= 0 || !pCells[0].text) return;
    std::wstring text;
    VxUtf8ToWide(pCells[0].text, static_cast<size_t>(pCells[0].bytes), text);
    pFirst->value = xqs::WStrToInt(text);
    pFirst->found = true;
  };
  pDB->ReadSQLCommand(kCounterQuery, VxSqlArgs(), reader, &first);
  if (!first.found) return -1;
  const int32_t value = first.value;
  // The counter at its end hands out nothing rather than a repeated id.
  if (value == INT32_MAX) return -1;
  return value + 1;
}

void CDBTaskCore::updateLastLocalID(IVxTinyDB* pDB, const int32_t& nLastID) {
  if (!pDB) return;
  // The first counter row, found and written by one statement.
  pDB->WriteSQLCommand(kCounterUpdate, {VxSqlValue(nLastID)});
}

bool CDBTaskCore::isAlreadyExist(IVxTinyDB* pDB, const std::wstring& table, const std::wstring& condition,
                                 const VxSqlArgs& args) {
  if (!pDB) return false;
  if (!vxIsSchemaTable(table.c_str())) {
    dprintf(L"[CDBTaskImp] isAlreadyExist: no table %ls\n", table.c_str());
    return false;
  }
  ViewHolder view(pDB);
  if (!view.pView) return false;
  // Text is compared without case, as names are. The collation names the
  // last comparison of the condition, whose value is the last one bound: an
  // identifier compares as the integer it is, on the column's index (a
  // collation on it would change no answer and leave the index unused).
  const bool bNumber = !args.empty() && args.back().kind() == VxSqlValue::kInteger;
  const std::wstring query =
      L"SELECT id_local FROM " + table + L" WHERE " + condition + (bNumber ? L"" : L" COLLATE NOCASE");
  view.pView->ApplyReadSQLCommand(query.c_str(), args);
  int32_t rows = 0;
  return view.pView->GetResultCount(rows) == S_OK && rows > 0;
}

int32_t CDBTaskCore::updateRefTable(IVxTinyDB* pDB, const std::wstring& table, const std::wstring& value) {
  if (!pDB) return 0;
  if (!IsValueTable(table)) {
    dprintf(L"[CDBTaskImp] updateRefTable: no value table %ls\n", table.c_str());
    return -1;
  }
  // The look-up, the insert and the counter move as one: two workers storing
  // the same new value must not both insert it, nor take the same id.
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return -1;
  ViewHolder view(pDB);
  if (!view.pView) return -1;
  const std::wstring select = L"SELECT id_local FROM " + table + L" WHERE Value = ?";
  view.pView->ApplyReadSQLCommand(select.c_str(), {VxSqlValue(value)});
  int32_t rows = 0;
  if (view.pView->GetResultCount(rows) == S_OK && rows > 0) {
    int32_t id = 0;
    view.pView->GetResultData(0, L"id_local", id);
    return id;
  }
  const int32_t id = getLocalID(pDB);
  if (id < 0) return -1;
  const std::wstring insert = L"INSERT INTO " + table + L"(id_local, Value) VALUES (?, ?)";
  // An id answered for a row that was never stored would point the caller's
  // metadata row at no value: the failure is the answer, and the counter
  // stays where it was.
  if (pDB->WriteSQLCommand(insert.c_str(), {VxSqlValue(id), VxSqlValue(value)}) != S_OK) return -1;
  updateLastLocalID(pDB, id);
  if (operation.Apply() != S_OK) return -1;
  return id;
}

std::wstring CDBTaskCore::getValueFromRefTable(IVxTinyDB* pDB, const std::wstring& table, const int32_t& id) {
  if (!pDB || !IsValueTable(table)) return std::wstring();
  ViewHolder view(pDB);
  if (!view.pView) return std::wstring();
  const std::wstring select = L"SELECT Value FROM " + table + L" WHERE id_local = ?";
  view.pView->ApplyReadSQLCommand(select.c_str(), {VxSqlValue(id)});
  int32_t rows = 0;
  if (view.pView->GetResultCount(rows) != S_OK || rows <= 0) return std::wstring();
  const wchar_t* text = nullptr;
  view.pView->GetResultData(0, L"Value", text);
  return text ? std::wstring(text) : std::wstring();
}

HRESULT CDBTaskCore::writeCommandHandler(IVxTinyDB* pDB, std::wstring& batch, const std::wstring& statement,
                                         int32_t& nCount, bool bFlush) {
  if (!pDB) return S_OK;
  if (!statement.empty()) {
    batch += statement;
    batch += L';';
    ++nCount;
  }
  HRESULT hr = S_OK;
  if ((nCount == 1000 || bFlush) && !batch.empty()) {
    hr = pDB->WriteSQLCommand(batch.c_str());
    nCount = 0;
    batch.clear();
  }
  return hr;
}

void CDBTaskCore::freeRowData(rowData* pRows, int32_t nRows) {
  if (!pRows) return;
  for (int32_t r = 0; r < nRows; ++r) {
    columnData* pColumns = pRows[r].pColumns;
    if (!pColumns) continue;
    for (int32_t c = 0; c < pRows[r].nColumnCount; ++c) {
      if (pColumns[c].vt == 3) delete[] pColumns[c].pszText;
      if (pColumns[c].vt == 4) delete[] pColumns[c].pBlobData;
    }
    delete[] pColumns;
  }
  delete[] pRows;
}

// ---------------------------------------------------------------------------
// Column names of the field groups

const std::vector<std::wstring> ImageField = {
    L"CaptureTime", L"Orientation", L"MasterID",    L"PresetCommand",   L"ThumbnailID",
    L"FileID",      L"Rating",      L"Pick",        L"Colorlabel",      L"Reject",
    L"CaptureYear", L"CaptureMonth", L"CaptureDay", L"TouchTime",       L"FileType",
    L"FileHeight",  L"FileWidth",   L"Angle",       L"Verbose",         L"Colors",
    L"RawSDKMode",  L"CopyName",    L"Temperature", L"RefreshModifiedTime", L"ShareTo",
    L"ThumbOrientation", L"OriginalColorSpace", L"SourceOrientation"};

const std::vector<std::wstring> FileField = {L"FileName", L"FileExtension", L"RobustRepresentation",
                                             L"FolderID", L"LastModifiedTime"};

// Resolution and ResolutionUnit stand at 26 and 27: the field ids of those
// two columns (PY_EXIF_RESOLUTION, PY_EXIF_RESOLUTION_UNIT) are read through
// this list, which a list ending at SensorFormatFactor would leave unread.
const std::vector<std::wstring> ExifField = {
    L"Aperture", L"ExifCameraModel", L"ExifCameraSN", L"DateDay", L"DateMonth", L"DateYear",
    L"FlashFired", L"FocalLength", L"HasGPS", L"IsoSpeedRating", L"ExifLens", L"ShutterSpeed",
    L"ExposureBias", L"ExposureTime", L"ExposureTimeF", L"Fnumber", L"MeteringMode", L"ExposureProg",
    L"SoftwareUsed", L"WhiteBalance", L"FocusDistance", L"LensID", L"FocalLengthIn35mm",
    L"ExifCameraProfile", L"ExifCameraMaker", L"SensorFormatFactor", L"Resolution", L"ResolutionUnit",
    L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L""};

const std::vector<std::wstring> IptcField = {
    L"Copyright", L"IptcCity", L"CopyrightState", L"IptcCountry", L"IptcCreator", L"IptcJobIdentifier",
    L"IptcLocation", L"IptcState", L"IptcCategory", L"IptcOtherCategories", L"IptcSource",
    L"IptcStatusTitle", L"IptcDescriptionWriter", L"IptcCredit", L"IptcISOCountryCode", L"IptcCaption",
    L"IptcInstruction", L"IptcHeadLine", L"IptcJobTitle", L"IptcDateCreated"};

const std::vector<std::wstring> DevSettingField = {
    L"BeforeSettingsIDCache", L"CroppedHeight", L"CroppedWidth", L"FileHeight", L"FileWidth",
    L"GrayScale", L"HasDevelopAdjustments", L"HistorySettingsID", L"Text", L"IsBlackWhite",
    L"WhiteBalance", L"LevelPreset", L"LastEditDate"};

const std::vector<std::wstring> HistoryField = {L"id_local", L"DateCreated", L"HasDevelopAdjustments",
                                                L"IsBlackWhite", L"Formating", L"Name",
                                                L"RelValueString", L"Text", L"ValueString"};

const std::vector<std::wstring> XMPField = {
    L"Address", L"City", L"Country", L"State", L"PostalCode", L"Phone", L"EMail", L"Website",
    L"SubjectCode", L"IntellectualGenre", L"SceneCode", L"CopyrightState", L"RightUsageTerms",
    L"CopyrightInfoURL", L"ProjectionType", L"UsePanoramaViewer", L"CaptureSoftware",
    L"StitchingSoftware", L"CroppedAreaImageWidthPixels", L"CroppedAreaImageHeightPixels",
    L"FullPanoWidthPixels", L"FullPanoHeightPixels", L"CroppedAreaLeftPixels", L"CroppedAreaTopPixels",
    L"PoseHeadingDegrees", L"PosePitchDegrees", L"PoseRollDegrees", L"InitialViewHeadingDegrees",
    L"InitialViewPitchDegrees", L"InitialViewRollDegrees", L"InitialHorizontalFOVDegrees",
    L"FirstPhotoDate", L"LastPhotoDate", L"SourcePhotosCount", L"ExposureLockUsed",
    L"InitialCameraDolly"};
