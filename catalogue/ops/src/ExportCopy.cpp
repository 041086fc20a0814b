// The export of a set of photos into a new catalogue: the batch driver, the
// per-photo copy steps and the smart-collection copy. Every copied row keeps
// its id, so references between copied rows hold without translation; the
// running local id keeps the target's id counter above every copied id.
//
// Values travel between the two catalogues as bound parameters, never as
// text pasted into SQL. Values pass through their read form: a NULL text
// arrives as an empty text, a NULL number as 0.
#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/CatalogueSchema.h"
#include "catalogue/DBTask.h"
#include "catalogue/DBTaskImp.h"
#include "catalogue/OpsSql.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"
#include "catalogue/xqs.h"

namespace {

typedef vx_tuple<std::wstring, std::wstring, bool, bool, std::vector<int32_t>*> ExportBatchInput;

enum Kind { kInt, kText, kReal, kInt64, kBlob };
struct Column {
  const wchar_t* name;
  Kind kind;
};

// The cell as the export writes it.
VxSqlValue ValueOf(const vxops::Row& row, size_t i, Kind kind) {
  switch (kind) {
    case kInt:
      return VxSqlValue(row.Int(i));
    case kText:
      return VxSqlValue(row.Text(i));
    case kReal:
      return VxSqlValue::Float(xqs::WStrToFloat(row.Text(i)));
    case kInt64:
      return VxSqlValue(static_cast<long long>(row.IsEmpty(i) ? 0 : std::strtoll(row.cells[i].c_str(), nullptr, 10)));
    case kBlob:
      if (row.IsNull(i)) return VxSqlValue();
      return VxSqlValue::Blob(row.cells[i].data(), static_cast<int64_t>(row.cells[i].size()));
  }
  return VxSqlValue();
}

std::wstring ColumnList(const std::vector<Column>& columns) {
  std::wstring text;
  for (size_t i = 0; i < columns.size(); ++i) text += (i ? L"," : L"") + std::wstring(columns[i].name);
  return text;
}

std::wstring Markers(size_t n) {
  std::wstring text;
  for (size_t i = 0; i < n; ++i) text += i ? L",?" : L"?";
  return text;
}

// "SELECT columns FROM table WHERE where" on the source.
vxops::Rows SelectRows(IVxTinyDB* pSrc, const wchar_t* table, const std::vector<Column>& columns, const wchar_t* where,
                       int32_t nKey) {
  const std::wstring sql = L"SELECT " + ColumnList(columns) + L" FROM " + table + L" WHERE " + where;
  return vxops::Read(pSrc, sql.c_str(), {VxSqlValue(nKey)});
}

// Inserts the row into the target under the columns; `overrides` replaces
// the value of a column by index (the photo's id for ImageID, for instance).
HRESULT InsertRow(IVxTinyDB* pDst, const wchar_t* table, const std::vector<Column>& columns, const vxops::Row& row,
                  const std::vector<std::pair<size_t, VxSqlValue>>& overrides = {}) {
  VxSqlArgs args;
  for (size_t i = 0; i < columns.size(); ++i) args.push_back(ValueOf(row, i, columns[i].kind));
  for (const auto& o : overrides) args[o.first] = o.second;
  const std::wstring sql = std::wstring(L"INSERT INTO ") + table + L" (" + ColumnList(columns) + L") VALUES (" +
                           Markers(columns.size()) + L")";
  return vxops::Write(pDst, sql.c_str(), args);
}

bool Exists(IVxTinyDB* pDB, const wchar_t* table, int32_t nID) {
  int32_t nAny = 0;
  const std::wstring sql = std::wstring(L"SELECT id_local FROM ") + table + L" WHERE id_local = ?";
  return vxops::ReadFirstInt(pDB, sql.c_str(), {VxSqlValue(nID)}, nAny);
}

void Raise(int& nLocalID, int32_t nID) { nLocalID = std::max(nLocalID, nID); }

int Status(HRESULT hr) { return static_cast<int>(hr); }

// The catalogue file name without its extension: both cache folders are
// named after it.
std::wstring BaseName(const std::wstring& dbName) {
  const size_t dot = dbName.rfind(L'.');
  return dot == std::wstring::npos ? dbName : dbName.substr(0, dot);
}

// A folder path that another desktop system wrote with its long-path prefix
// names the same folder without it here; for the same reason a target path
// of more than 1024 characters takes no such prefix (on this system it would
// name another file).
std::wstring PlainPath(const std::wstring& path) {
  static const std::wstring kLongPrefix = L"\\\\?\\";
  return path.size() > kLongPrefix.size() && vxops::StartsWith(path, kLongPrefix) ? path.substr(kLongPrefix.size())
                                                                                  : path;
}

const std::vector<Column> kImageColumns = {
    {L"CaptureTime", kText}, {L"Orientation", kInt}, {L"MasterID", kInt}, {L"PresetCommand", kText},
    {L"ThumbnailID", kInt}, {L"FileID", kInt}, {L"Rating", kInt}, {L"Pick", kInt}, {L"Colorlabel", kText},
    {L"Reject", kInt}, {L"CaptureYear", kInt}, {L"CaptureMonth", kInt}, {L"CaptureDay", kInt},
    {L"TouchTime", kText}, {L"FileType", kText}, {L"FileHeight", kInt}, {L"FileWidth", kInt}, {L"Angle", kInt},
    {L"Verbose", kText}, {L"Colors", kInt}, {L"RawSDKMode", kInt}, {L"CopyName", kText},
    {L"Temperature", kText}, {L"RefreshModifiedTime", kText}, {L"ShareTo", kInt}, {L"ThumbOrientation", kInt},
    {L"OriginalColorSpace", kInt}, {L"SourceOrientation", kInt}};
// A master brought along by its virtual copy leaves these out.
const std::set<std::wstring> kNotInMaster = {L"Temperature", L"RefreshModifiedTime", L"ShareTo",
                                             L"ThumbOrientation", L"OriginalColorSpace"};

std::vector<Column> WithId(const std::vector<Column>& columns) {
  std::vector<Column> out = {{L"id_local", kInt}};
  out.insert(out.end(), columns.begin(), columns.end());
  return out;
}

// A metadata row and the value rows it names.
struct MetadataTable {
  const wchar_t* table;
  std::vector<Column> columns;                 // after id_local and ImageID
  std::vector<std::pair<const wchar_t*, const wchar_t*>> references;  // (column, value table)
  bool bRaiseOnFailure;
};

int CopyMetadataRowToExport(IVxTinyDB* pSrc, IVxTinyDB* pDst, int32_t nImageID, int& nLocalID,
                            const MetadataTable& spec) {
  if (!pSrc || !pDst) return Status(E_FAIL);
  std::vector<Column> columns = {{L"id_local", kInt}, {L"ImageID", kInt}};
  columns.insert(columns.end(), spec.columns.begin(), spec.columns.end());
  for (const auto& ref : spec.references) columns.push_back({ref.first, kInt});
  const vxops::Rows rows = SelectRows(pSrc, spec.table, columns, L"ImageID = ?", nImageID);
  if (rows.empty()) return S_OK;
  const vxops::Row& row = rows[0];
  std::vector<Column> written(columns.begin(), columns.begin() + 2 + spec.columns.size());
  const HRESULT hr = InsertRow(pDst, spec.table, written, row, {{1, VxSqlValue(nImageID)}});
  if (hr == S_OK || spec.bRaiseOnFailure) Raise(nLocalID, row.Int(0));
  if (hr != S_OK) return Status(hr);
  for (size_t i = 0; i < spec.references.size(); ++i) {
    const int status = CDBTaskImp::CopyValueIfNotExist(pSrc, pDst, spec.references[i].second,
                                                       row.Int(written.size() + i), nLocalID);
    if (status < 0) return status;
  }
  return S_OK;
}

}  // namespace

int CDBTaskImp::CopyValueIfNotExist(IVxTinyDB* pSrc, IVxTinyDB* pDst, const std::wstring& wstrTable, const int& nID,
                                    int& nLocalID) {
  if (!pSrc || !pDst) return Status(E_FAIL);
  if (!vxIsSchemaTable(wstrTable.c_str()) || Exists(pDst, wstrTable.c_str(), nID)) return S_OK;
  const vxops::Rows rows =
      vxops::Read(pSrc, (L"SELECT Value FROM " + wstrTable + L" WHERE id_local = ?").c_str(), {VxSqlValue(nID)});
  if (rows.empty()) return S_OK;
  const HRESULT hr = vxops::Write(pDst, (L"INSERT INTO " + wstrTable + L"(id_local, Value) VALUES (?, ?)").c_str(),
                                  {VxSqlValue(nID), VxSqlValue(rows[0].Text(0))});
  Raise(nLocalID, nID);
  return Status(hr);
}

bool CDBTaskImp::isFolderExistedInRootFolderTable(IVxTinyDB* pDB, const std::wstring& wstrName, const int& nRootID) {
  int32_t nFound = 0;
  if (!vxops::ReadFirstInt(pDB, L"SELECT id_local FROM RootFolder WHERE Name = ?", {VxSqlValue(wstrName)}, nFound))
    return false;
  return nFound != nRootID;
}

int CDBTaskImp::CopyExifMetadata(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID, int& nLocalID) {
  static const MetadataTable kSpec = {
      L"ExifMetadata",
      {{L"Aperture", kText}, {L"ExifCameraModel", kInt}, {L"ExifCameraSN", kInt}, {L"DateDay", kInt},
       {L"DateMonth", kInt}, {L"DateYear", kInt}, {L"FlashFired", kText}, {L"FocalLength", kInt}, {L"HasGPS", kInt},
       {L"IsoSpeedRating", kInt}, {L"ExifLens", kInt}, {L"ShutterSpeed", kText}, {L"ExposureBias", kReal},
       {L"ExposureTime", kText}, {L"ExposureTimeF", kText}, {L"Fnumber", kText}, {L"MeteringMode", kText},
       {L"ExposureProg", kText}, {L"SoftwareUsed", kText}, {L"WhiteBalance", kText}, {L"FocusDistance", kInt},
       {L"LensID", kInt}, {L"FocalLengthIn35mm", kInt}, {L"ExifCameraProfile", kInt}, {L"ExifCameraMaker", kInt},
       {L"SensorFormatFactor", kReal}},
      {{L"ExifCameraModel", L"ExifCameraModel"}, {L"ExifCameraSN", L"ExifCameraSN"}, {L"ExifLens", L"ExifLens"},
       {L"ExifCameraProfile", L"ExifCameraProfile"}, {L"ExifCameraMaker", L"ExifCameraMaker"}},
      false};
  return CopyMetadataRowToExport(pSrc, pDst, nImageID, nLocalID, kSpec);
}

int CDBTaskImp::CopyIptcMetadata(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID, int& nLocalID) {
  static const MetadataTable kSpec = [] {
    MetadataTable spec{L"IptcMetadata", {{L"Copyright", kText}}, {}, true};
    for (const wchar_t* name :
         {L"IptcCity", L"CopyrightState", L"IptcCountry", L"IptcCreator", L"IptcJobIdentifier", L"IptcLocation",
          L"IptcState", L"IptcCategory", L"IptcOtherCategories", L"IptcSource", L"IptcStatusTitle",
          L"IptcDescriptionWriter", L"IptcCredit", L"IptcISOCountryCode", L"IptcCaption", L"IptcInstruction",
          L"IptcHeadLine", L"IptcJobTitle", L"IptcDateCreated"})
      spec.columns.push_back({name, kInt});
    for (const wchar_t* name :
         {L"IptcCity", L"IptcCountry", L"IptcCreator", L"IptcJobIdentifier", L"IptcLocation", L"IptcState",
          L"IptcCategory", L"IptcOtherCategories", L"IptcSource", L"IptcStatusTitle", L"IptcDescriptionWriter",
          L"IptcISOCountryCode", L"IptcCaption", L"IptcInstruction", L"IptcHeadLine", L"IptcJobTitle",
          L"IptcCredit", L"IptcDateCreated"})
      spec.references.emplace_back(name, name);
    return spec;
  }();
  return CopyMetadataRowToExport(pSrc, pDst, nImageID, nLocalID, kSpec);
}

int CDBTaskImp::CopyXMPMetadata(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID, int& nLocalID) {
  static const MetadataTable kSpec = [] {
    MetadataTable spec{L"XMPMetadata", {}, {}, true};
    for (const std::wstring& name : XMPField) {
      spec.columns.push_back({name.c_str(), kInt});
      spec.references.emplace_back(name.c_str(), L"XMPRefData");
    }
    return spec;
  }();
  return CopyMetadataRowToExport(pSrc, pDst, nImageID, nLocalID, kSpec);
}

namespace {

// The folders of each root as the source holds them, read once for a batch,
// and the folders the target is known to hold (found or written), which
// stays true only while no photo's rows are rolled back (`bKnowTarget`).
struct ExportFolders {
  std::map<int32_t, std::vector<std::pair<std::wstring, int32_t>>> source;
  // For a folder path of a root: the root's folders whose paths occur
  // within it, in the order read.
  std::map<std::pair<int32_t, std::wstring>, std::vector<std::pair<std::wstring, int32_t>>> within;
  std::set<std::pair<int32_t, std::wstring>> inTarget;
  bool bKnowTarget = false;

  const std::vector<std::pair<std::wstring, int32_t>>& Within(IVxTinyDB* pSrc, int32_t nRootID,
                                                              const std::wstring& folderPath) {
    const std::pair<int32_t, std::wstring> key(nRootID, folderPath);
    auto found = within.find(key);
    if (found != within.end()) return found->second;
    std::vector<std::pair<std::wstring, int32_t>>& list = within[key];
    for (const auto& folder : Of(pSrc, nRootID))
      if (folderPath.find(folder.first) != std::wstring::npos) list.push_back(folder);
    return list;
  }

  const std::vector<std::pair<std::wstring, int32_t>>& Of(IVxTinyDB* pSrc, int32_t nRootID) {
    auto found = source.find(nRootID);
    if (found != source.end()) return found->second;
    std::vector<std::pair<std::wstring, int32_t>>& folders = source[nRootID];
    for (const vxops::Row& row : vxops::Read(pSrc, L"SELECT PathFromRoot, id_local FROM Folder WHERE RootFolderID = ?",
                                             {VxSqlValue(nRootID)}))
      folders.emplace_back(row.Text(0), row.Int(1));
    return folders;
  }
};

// The image's own row, its file, folders and root, and its master; with
// `pFolders` the folders come from it, else they are read for this image.
int CopyImageRows(IVxTinyDB* pSrc, IVxTinyDB* pDst, int32_t nImageID, int& nLocalID,
                  const std::wstring& wstrExportFolder, bool bCopySource, std::wstring& wstrSourcePath,
                  std::wstring& wstrTargetPath, ExportFolders* pFolders) {
  using DB = CDBTaskImp;
  if (!pSrc || !pDst) return Status(E_FAIL);
  const std::vector<Column> imageColumns = WithId(kImageColumns);
  const vxops::Rows image = SelectRows(pSrc, L"Image", imageColumns, L"id_local = ?", nImageID);
  if (image.empty()) return S_OK;
  HRESULT hr = InsertRow(pDst, L"Image", imageColumns, image[0], {{0, VxSqlValue(nImageID)}});
  if (hr != S_OK) return Status(hr);
  Raise(nLocalID, nImageID);
  const int32_t nMasterID = image[0].Int(3);
  const int32_t nFileID = image[0].Int(6);

  static const std::vector<Column> kFile = {{L"id_local", kInt}, {L"FileName", kText}, {L"FileExtension", kText},
                                            {L"RobustRepresentation", kText}, {L"FolderID", kInt},
                                            {L"LastModifiedTime", kText}};
  const vxops::Rows file = SelectRows(pSrc, L"File", kFile, L"id_local = ?", nFileID);
  if (!file.empty()) {
    const int32_t nFolderID = file[0].Int(4);
    wstrTargetPath = wstrSourcePath = file[0].Text(3);
    const vxops::Rows folder =
        vxops::Read(pSrc, L"SELECT PathFromRoot, RootFolderID FROM Folder WHERE id_local = ?", {VxSqlValue(nFolderID)});
    if (!folder.empty()) {
      const std::wstring folderPath = folder[0].Text(0);
      const int32_t nRootID = folder[0].Int(1);
      std::wstring rootName;
      const vxops::Rows root = vxops::Read(
          pSrc, L"SELECT AbsolutePath, Name, RelPathFromDB FROM RootFolder WHERE id_local = ?", {VxSqlValue(nRootID)});
      if (!root.empty()) {
        std::wstring rootPath = root[0].Text(0);
        rootName = root[0].Text(1);
        std::wstring relPath = root[0].Text(2);
        if (bCopySource) {
          // A name another root of the target holds gets suffixes, which
          // accumulate: Trip, Trip-1, Trip-1-2, ...
          for (int k = 0; !rootName.empty(); ++k) {
            if (k > 0) rootName += L"-" + std::to_wstring(k);
            if (!DB::isFolderExistedInRootFolderTable(pDst, rootName, nRootID)) break;
          }
          // One separator after the export folder, however it was given:
          // paths compare exactly, and a root stored as ".../Proj//Trip/"
          // would never hold a later ".../Proj/Trip/..." path.
          rootPath = xqs::appendSlash(wstrExportFolder) + rootName + L"/";
          relPath = xqs::appendSlash(rootName);
        }
        if (!DB::isAlreadyExist(pDst, L"RootFolder", L"AbsolutePath = ? and Name = ?",
                                {VxSqlValue(rootPath), VxSqlValue(rootName)})) {
          hr = vxops::Write(pDst,
                            L"INSERT INTO RootFolder (id_local, AbsolutePath, Name, RelPathFromDB) VALUES (?, ?, ?, ?)",
                            {VxSqlValue(nRootID), VxSqlValue(rootPath), VxSqlValue(rootName), VxSqlValue(relPath)});
          if (hr != S_OK) return Status(hr);
          Raise(nLocalID, nRootID);
        }
      }
      if (bCopySource)
        wstrTargetPath = xqs::appendSlash(wstrExportFolder) + rootName + L"/" + PlainPath(folderPath) + file[0].Text(1);
      ExportFolders once;
      ExportFolders& folders = pFolders ? *pFolders : once;
      // The folder and the folders whose paths occur within its own.
      for (const auto& row : folders.Within(pSrc, nRootID, folderPath)) {
        const std::wstring& path = row.first;
        const std::pair<int32_t, std::wstring> key(nRootID, path);
        if (folders.bKnowTarget && folders.inTarget.count(key)) continue;
        int32_t nAny = 0;
        if (vxops::ReadFirstInt(pDst, L"SELECT id_local FROM Folder WHERE PathFromRoot = ? and RootFolderID = ?",
                                {VxSqlValue(path), VxSqlValue(nRootID)}, nAny)) {
          if (folders.bKnowTarget) folders.inTarget.insert(key);
          continue;
        }
        hr = vxops::Write(
            pDst,
            L"INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) VALUES (?, ?, ?, ?, ?)",
            {VxSqlValue(row.second), VxSqlValue(path), VxSqlValue(DB::getDepth(path)),
             VxSqlValue(DB::getAbsFolderPath(pDst, path, nRootID)), VxSqlValue(nRootID)});
        if (hr != S_OK) return Status(hr);
        if (folders.bKnowTarget) folders.inTarget.insert(key);
        Raise(nLocalID, row.second);
      }
    }
    if (!Exists(pDst, L"File", nFileID)) {
      hr = InsertRow(pDst, L"File", kFile, file[0], {{3, VxSqlValue(wstrTargetPath)}});
      if (hr != S_OK) return Status(hr);
      Raise(nLocalID, nFileID);
    }
  }

  if (nMasterID == 0 || Exists(pDst, L"Image", nMasterID)) return S_OK;
  std::vector<Column> masterColumns = {{L"id_local", kInt}};
  for (const Column& c : kImageColumns)
    if (!kNotInMaster.count(c.name)) masterColumns.push_back(c);
  const vxops::Rows master = SelectRows(pSrc, L"Image", masterColumns, L"id_local = ?", nMasterID);
  if (master.empty()) return S_OK;
  hr = InsertRow(pDst, L"Image", masterColumns, master[0]);
  if (hr != S_OK) return Status(hr);
  Raise(nLocalID, nMasterID);
  return S_OK;
}

}  // namespace

int CDBTaskImp::CopyImageMetadata(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID, int& nLocalID,
                                  const std::wstring& wstrExportFolder, const std::wstring& /*wstrDBName*/,
                                  const bool& bCopySource, std::wstring& wstrSourcePath,
                                  std::wstring& wstrTargetPath) {
  return CopyImageRows(pSrc, pDst, nImageID, nLocalID, wstrExportFolder, bCopySource, wstrSourcePath, wstrTargetPath,
                       nullptr);
}

int CDBTaskImp::CopyDevelopSettingdata(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID, int& nLocalID) {
  if (!pSrc || !pDst) return Status(E_FAIL);
  static const std::vector<Column> kSetting = {
      {L"id_local", kInt}, {L"BeforeSettingsIDCache", kText}, {L"HasDevelopAdjustments", kInt},
      {L"HistorySettingsID", kInt}, {L"ImageID", kInt}, {L"EditedCacheID", kInt}, {L"Text", kText},
      {L"IsBlackWhite", kInt}};
  // Copied as they are stored: a number as the number, a text (a white
  // balance name, for instance) as the text. Read as a number, the name
  // would reach the new catalogue as 0 and be lost.
  static const wchar_t* const kFurther[] = {L"CroppedHeight", L"CroppedWidth", L"FileHeight", L"FileWidth",
                                            L"Grayscale", L"LevelPreset", L"WhiteBalance"};
  std::vector<Column> read = kSetting;
  for (const wchar_t* name : kFurther) read.push_back({name, kText});
  const vxops::Rows setting = SelectRows(pSrc, L"ImageDevelopSetting", read, L"ImageID = ?", nImageID);
  if (!setting.empty()) {
    const vxops::Row& row = setting[0];
    HRESULT hr = InsertRow(pDst, L"ImageDevelopSetting", kSetting, row, {{4, VxSqlValue(nImageID)}});
    if (hr != S_OK) return Status(hr);
    std::wstring assignments;
    VxSqlArgs args;
    for (size_t i = 0; i < sizeof(kFurther) / sizeof(kFurther[0]); ++i) {
      const size_t c = kSetting.size() + i;
      if (row.IsEmpty(c)) continue;
      assignments += (assignments.empty() ? L"" : L", ") + std::wstring(kFurther[i]) + L" = ?";
      char* end = nullptr;
      const long long value = std::strtoll(row.cells[c].c_str(), &end, 10);
      args.push_back(end && *end == '\0' ? VxSqlValue(value) : VxSqlValue(row.Text(c)));
    }
    if (!assignments.empty()) {
      args.push_back(VxSqlValue(row.Int(0)));
      hr =
          vxops::Write(pDst, (L"UPDATE ImageDevelopSetting SET " + assignments + L" WHERE id_local = ?").c_str(), args);
      if (hr != S_OK) return Status(hr);
    }
    Raise(nLocalID, row.Int(0));
  }

  static const std::vector<Column> kStep = {
      {L"id_local", kInt}, {L"DateCreated", kText}, {L"HasDevelopAdjustments", kInt}, {L"ImageID", kInt},
      {L"EditedCacheID", kInt}, {L"Formating", kText}, {L"Name", kText}, {L"RelValueString", kText},
      {L"Text", kText}, {L"ValueString", kText}};
  for (const vxops::Row& row : SelectRows(pSrc, L"ImageDevelopHistoryStep", kStep, L"ImageID = ?", nImageID)) {
    const HRESULT hr = InsertRow(pDst, L"ImageDevelopHistoryStep", kStep, row, {{3, VxSqlValue(nImageID)}});
    if (hr != S_OK) return Status(hr);
    Raise(nLocalID, row.Int(0));
  }

  // Strokes of the catalogue format before 3.0 only.
  const vxops::Rows version = vxops::Read(pSrc, L"SELECT Value FROM VariableTable WHERE Name = 'Version'");
  std::wstring versionText = version.empty() ? std::wstring(L"3.0") : version[0].Text(0);
  std::transform(versionText.begin(), versionText.end(), versionText.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  int status = S_OK;
  if (versionText != L"3.0") {
    static const std::vector<Column> kStroke = {{L"id_local", kInt}, {L"StrokeID", kInt}, {L"ImageID", kInt},
                                                {L"Type", kInt}, {L"Parameter", kText}, {L"StrokePoints", kBlob}};
    // Every stroke is tried; any that could not be written fails the step.
    // Taking the last stroke's status alone would answer a photo whose
    // earlier strokes were refused as copied whole.
    for (const vxops::Row& row : SelectRows(pSrc, L"Stroke", kStroke, L"ImageID = ?", nImageID)) {
      status |= Status(InsertRow(pDst, L"Stroke", kStroke, row, {{2, VxSqlValue(nImageID)}}));
      Raise(nLocalID, row.Int(0));
    }
    if (status < 0) return status;
  }
  static const std::vector<Column> kMask = {
      {L"id_local", kInt}, {L"ImageID", kInt}, {L"MaskID", kInt}, {L"IncrementalID", kInt},
      {L"StrokeStep", kInt}, {L"ReferenceID", kInt}, {L"RefOffset", kInt}, {L"SelectionStroke", kBlob},
      {L"SelectionMask", kBlob}};
  for (const vxops::Row& row : SelectRows(pSrc, L"SelectionMask", kMask, L"ImageID = ?", nImageID)) {
    status |= Status(InsertRow(pDst, L"SelectionMask", kMask, row, {{1, VxSqlValue(nImageID)}}));
    Raise(nLocalID, row.Int(0));
  }
  if (status < 0) return status;
  static const std::vector<Column> kContour = {
      {L"id_local", kInt}, {L"ImageID", kInt}, {L"MaskID", kInt}, {L"MaskContour", kBlob}};
  const vxops::Rows contour =
      SelectRows(pSrc, L"SelectionMaskFinalContour", kContour, L"ImageID = ? LIMIT 1", nImageID);
  if (!contour.empty()) {
    status |= Status(InsertRow(pDst, L"SelectionMaskFinalContour", kContour, contour[0], {{1, VxSqlValue(nImageID)}}));
    Raise(nLocalID, contour[0].Int(0));
  }
  return status < 0 ? status : S_OK;
}

int CDBTaskImp::CopyPreviewCache(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID, int& nLocalID,
                                 const std::wstring& wstrExportFolder, const std::wstring& wstrDBName,
                                 std::wstring& wstrSourcePath, std::wstring& wstrTargetPath) {
  if (!pSrc || !pDst) return Status(E_FAIL);
  static const std::vector<Column> kCache = {{L"id_local", kInt}, {L"ImageID", kInt}, {L"DataPath", kText},
                                             {L"Quality", kText}, {L"RootLevelID", kInt}, {L"LastAccessTime", kInt64}};
  const vxops::Rows cache = SelectRows(pSrc, L"PreviewCache", kCache, L"ImageID = ?", nImageID);
  if (cache.empty()) return S_OK;
  const std::wstring dataPath = cache[0].Text(2);
  const size_t slash = dataPath.rfind(L'/');
  const std::wstring fileName = slash == std::wstring::npos ? std::wstring() : dataPath.substr(slash + 1);
  wstrSourcePath = dataPath;
  // One separator after the export folder, however it was given, as for the
  // root folders: the stored path must begin with the catalogue's folder
  // exactly, which the core replaces when the catalogue is opened elsewhere.
  wstrTargetPath = xqs::appendSlash(wstrExportFolder) + BaseName(wstrDBName) + L"_cache/" + fileName;
  const int32_t nCacheID = cache[0].Int(0);
  HRESULT hr = InsertRow(pDst, L"PreviewCache", kCache, cache[0],
                         {{1, VxSqlValue(nImageID)}, {2, VxSqlValue(wstrTargetPath)}});
  if (hr != S_OK) return Status(hr);
  Raise(nLocalID, nCacheID);
  static const std::vector<Column> kLevel = {{L"id_local", kInt}, {L"PreviewCacheID", kInt}, {L"DataOffset", kInt},
                                             {L"DataLength", kInt}, {L"Width", kInt}, {L"Height", kInt},
                                             {L"Level", kInt}, {L"Pyramid", kInt}};
  for (const vxops::Row& row : SelectRows(pSrc, L"PreviewCacheLevel", kLevel, L"PreviewCacheID = ?", nCacheID)) {
    hr = InsertRow(pDst, L"PreviewCacheLevel", kLevel, row);
    if (hr != S_OK) return Status(hr);
    Raise(nLocalID, row.Int(0));
  }
  return S_OK;
}

int CDBTaskImp::CopyEditedCache(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID, int& nLocalID,
                                const std::wstring& wstrExportFolder, const std::wstring& wstrDBName,
                                std::wstring& wstrSourcePath, std::wstring& wstrTargetPath) {
  if (!pSrc || !pDst) return Status(E_FAIL);
  static const std::vector<Column> kEdited = {{L"id_local", kInt}, {L"ImageID", kInt}, {L"Path", kText},
                                              {L"Format", kText}, {L"Width", kInt}, {L"Height", kInt},
                                              {L"Setting", kText}};
  const vxops::Rows rows =
      SelectRows(pSrc, L"EditedCache", kEdited,
                 L"id_local = (SELECT EditedCacheID from ImageDevelopSetting WHERE ImageID = ?)", nImageID);
  for (const vxops::Row& row : rows) {
    const std::wstring path = row.Text(2);
    std::wstring relative = path;
    const size_t mark = path.find(L"_bcmgr");
    if (mark != std::wstring::npos) {
      const size_t sep = path.find_first_of(L"/\\", mark);
      if (sep != std::wstring::npos) relative = path.substr(sep + 1);
    }
    wstrSourcePath = path;
    // One separator after the export folder (see the preview cache).
    wstrTargetPath = xqs::appendSlash(wstrExportFolder) + BaseName(wstrDBName) + L"_bcmgr/" + relative;
    HRESULT hr = InsertRow(pDst, L"EditedCache", kEdited, row,
                           {{1, VxSqlValue(nImageID)}, {2, VxSqlValue(wstrTargetPath)}});
    if (hr != S_OK) return Status(hr);
    // The target's id counter must stay above this row too: an id handed
    // out later equal to it would make that insert fail on the key.
    Raise(nLocalID, row.Int(0));
    // Steps naming an edited cache that did not come along name nothing.
    hr = vxops::Write(
        pDst,
        L"DELETE from ImageDevelopHistoryStep WHERE ImageID = ? AND EditedCacheID <> 0 AND EditedCacheID <> "
        L"(SELECT EditedCacheID FROM ImageDevelopSetting WHERE ImageID = ?)",
        {VxSqlValue(nImageID), VxSqlValue(nImageID)});
    if (hr != S_OK) return Status(hr);
  }
  return S_OK;
}

int CDBTaskImp::CopyAlbum(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID, int& nLocalID) {
  if (!pSrc || !pDst) return Status(E_FAIL);
  std::vector<int32_t> albums;
  for (const vxops::Row& row :
       vxops::Read(pSrc, L"SELECT id_local,AlbumID FROM AlbumImage WHERE ImageID = ?", {VxSqlValue(nImageID)})) {
    albums.push_back(row.Int(1));
    const HRESULT hr = vxops::Write(pDst, L"INSERT INTO AlbumImage (id_local, ImageID, AlbumID) VALUES (?, ?, ?)",
                                    {VxSqlValue(row.Int(0)), VxSqlValue(nImageID), VxSqlValue(row.Int(1))});
    if (hr != S_OK) return Status(hr);
    Raise(nLocalID, row.Int(0));
  }
  static const std::vector<Column> kAlbum = {{L"id_local", kInt}, {L"AlbumName", kText}, {L"Parent", kInt},
                                             {L"DateCreated", kText}, {L"IsAlbumSet", kInt},
                                             {L"ImageCountCache", kInt}};
  for (const int32_t nAlbum : albums) {
    // The climb to the top stops at an album already met (a damaged tree).
    std::set<int32_t> seen;
    for (int32_t nID = nAlbum; seen.insert(nID).second;) {
      const vxops::Rows album = SelectRows(pSrc, L"Album", kAlbum, L"id_local = ?", nID);
      if (album.empty()) break;
      if (!Exists(pDst, L"Album", nID)) {
        const HRESULT hr = InsertRow(pDst, L"Album", kAlbum, album[0]);
        if (hr != S_OK) return Status(hr);
        Raise(nLocalID, nID);
      }
      nID = album[0].Int(2);
      if (nID == 0) break;
    }
  }
  return S_OK;
}

int CDBTaskImp::CopyTag(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID, int& nLocalID) {
  if (!pSrc || !pDst) return Status(E_FAIL);
  std::vector<int32_t> tags;
  for (const vxops::Row& row :
       vxops::Read(pSrc, L"SELECT id_local, TagID FROM TagImage WHERE ImageID = ?", {VxSqlValue(nImageID)})) {
    tags.push_back(row.Int(1));
    const HRESULT hr = vxops::Write(pDst, L"INSERT INTO TagImage (id_local, ImageID, TagID) VALUES (?, ?, ?)",
                                    {VxSqlValue(row.Int(0)), VxSqlValue(nImageID), VxSqlValue(row.Int(1))});
    if (hr != S_OK) return Status(hr);
    Raise(nLocalID, row.Int(0));
  }
  const size_t nLinked = tags.size();
  for (size_t i = 0; i < nLinked; ++i) {
    // The climb stops at a tag already met, so a damaged tree cannot hold it.
    std::set<int32_t> seen;
    for (int32_t t = tags[i]; t >= 2 && seen.insert(t).second;) {
      if (!vxops::ReadFirstInt(pSrc, L"SELECT Parent FROM Tag WHERE id_local = ?", {VxSqlValue(t)}, t) || t < 2 ||
          seen.count(t))
        break;
      tags.push_back(t);
    }
  }
  static const std::vector<Column> kTag = {{L"id_local", kInt}, {L"ImageCountCache", kInt}, {L"TagName", kText},
                                           {L"TagKind", kInt}, {L"Parent", kInt}};
  for (const int32_t nTag : tags) {
    const vxops::Rows tag = SelectRows(pSrc, L"Tag", kTag, L"id_local = ?", nTag);
    if (tag.empty() || Exists(pDst, L"Tag", nTag)) continue;
    const HRESULT hr = InsertRow(pDst, L"Tag", kTag, tag[0]);
    if (hr != S_OK) return Status(hr);
    Raise(nLocalID, nTag);
  }
  return S_OK;
}

int CDBTaskImp::CopyFaceTag(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID, int& nLocalID) {
  if (!pSrc || !pDst) return Status(E_FAIL);
  static const std::vector<Column> kFace = {{L"id_local", kInt}, {L"FaceID", kInt}, {L"ImageID", kInt},
                                            {L"Confirmed", kInt}};
  for (const vxops::Row& row : SelectRows(pSrc, L"Face", kFace, L"ImageID = ?", nImageID)) {
    const HRESULT hr = InsertRow(pDst, L"Face", kFace, row, {{2, VxSqlValue(nImageID)}});
    if (hr != S_OK) return Status(hr);
    Raise(nLocalID, row.Int(0));
  }
  static const std::vector<Column> kPhoto = {{L"id_local", kInt}, {L"SelvanPhotoID", kInt}, {L"ImageID", kInt}};
  for (const vxops::Row& row : SelectRows(pSrc, L"SelvanPhotoIDMapping", kPhoto, L"ImageID = ?", nImageID)) {
    const HRESULT hr = InsertRow(pDst, L"SelvanPhotoIDMapping", kPhoto, row, {{2, VxSqlValue(nImageID)}});
    if (hr != S_OK) return Status(hr);
    Raise(nLocalID, row.Int(0));
  }
  return S_OK;
}

int CDBTaskImp::CopyMissingPhoto(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID, int& nLocalID) {
  if (!pSrc || !pDst) return Status(E_FAIL);
  static const std::vector<Column> kMissing = {{L"id_local", kInt}, {L"ImageID", kInt}};
  const vxops::Rows rows = SelectRows(pSrc, L"MissingPhoto", kMissing, L"ImageID = ?", nImageID);
  if (rows.empty()) return S_OK;
  const HRESULT hr = InsertRow(pDst, L"MissingPhoto", kMissing, rows[0], {{1, VxSqlValue(nImageID)}});
  Raise(nLocalID, rows[0].Int(0));
  return Status(hr);
}

int CDBTaskImp::CopyRawVersion(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID, int& nLocalID) {
  if (!pSrc || !pDst) return Status(E_FAIL);
  static const std::vector<Column> kRaw = {{L"id_local", kInt}, {L"ImageID", kInt}, {L"Version", kInt}};
  const vxops::Rows rows = SelectRows(pSrc, L"RawVersion", kRaw, L"ImageID = ?", nImageID);
  if (rows.empty()) return S_OK;
  const HRESULT hr = InsertRow(pDst, L"RawVersion", kRaw, rows[0]);
  if (hr == S_OK) Raise(nLocalID, rows[0].Int(0));
  return Status(hr);
}

int CDBTaskImp::CopyPhotoStack(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID) {
  if (!pSrc || !pDst) return Status(E_FAIL);
  static const std::vector<Column> kStack = {{L"id_local", kInt}, {L"FolderID", kInt}, {L"StackID", kInt},
                                             {L"IndexInStack", kInt}, {L"Expand", kInt}, {L"StackParentID", kInt}};
  const vxops::Rows rows = SelectRows(pSrc, L"PhotoStack", kStack, L"id_local = ?", nImageID);
  return rows.empty() ? S_OK : Status(InsertRow(pDst, L"PhotoStack", kStack, rows[0]));
}

int CDBTaskImp::CopyFileOrder(IVxTinyDB* pSrc, IVxTinyDB* pDst, const int& nImageID) {
  if (!pSrc || !pDst) return Status(E_FAIL);
  static const std::vector<Column> kOrder = {{L"id_local", kInt}, {L"FolderID", kInt}, {L"Position", kText}};
  const vxops::Rows rows = SelectRows(pSrc, L"FileOrder", kOrder, L"id_local = ?", nImageID);
  if (rows.empty()) return S_OK;
  // A manual position goes through single precision; "N" stays "N": read as
  // a number, a cleared position would arrive as 0, a manual place at the
  // head of the folder for a photo that has none.
  const std::wstring position = rows[0].Text(2);
  const VxSqlValue value = position == L"N" ? VxSqlValue(L"N") : VxSqlValue::Float(xqs::WStrToFloat(position));
  return Status(InsertRow(pDst, L"FileOrder", kOrder, rows[0], {{2, value}}));
}

namespace {

typedef std::vector<PyImageCBInfo> ImageInfos;

// Every copy step of one image, in order, up to the first that fails; the
// image's status.
int CopyOneImage(IVxTinyDB* pSrc, IVxTinyDB* pDst, const ExportBatchInput& in, int32_t nImageID, int& nLocalID,
                 std::wstring* s, ExportFolders& folders) {
  using DB = CDBTaskImp;
  int status = DB::CopyAlbum(pSrc, pDst, nImageID, nLocalID);
  if (status >= 0) status = DB::CopyExifMetadata(pSrc, pDst, nImageID, nLocalID);
  if (status >= 0) status = CopyImageRows(pSrc, pDst, nImageID, nLocalID, in.v1, in.v3, s[0], s[1], &folders);
  if (status >= 0) status = DB::CopyDevelopSettingdata(pSrc, pDst, nImageID, nLocalID);
  if (status >= 0) status = DB::CopyIptcMetadata(pSrc, pDst, nImageID, nLocalID);
  if (status >= 0) status = DB::CopyXMPMetadata(pSrc, pDst, nImageID, nLocalID);
  if (status >= 0) status = DB::CopyMissingPhoto(pSrc, pDst, nImageID, nLocalID);
  if (status >= 0 && in.v4) status = DB::CopyPreviewCache(pSrc, pDst, nImageID, nLocalID, in.v1, in.v2, s[2], s[3]);
  if (status >= 0) status = DB::CopyTag(pSrc, pDst, nImageID, nLocalID);
  if (status >= 0) status = DB::CopyFaceTag(pSrc, pDst, nImageID, nLocalID);
  if (status >= 0) status = DB::CopyRawVersion(pSrc, pDst, nImageID, nLocalID);
  if (status >= 0) status = DB::CopyPhotoStack(pSrc, pDst, nImageID);
  if (status >= 0) status = DB::CopyFileOrder(pSrc, pDst, nImageID);
  if (status >= 0) status = DB::CopyEditedCache(pSrc, pDst, nImageID, nLocalID, in.v1, in.v2, s[4], s[5]);
  return status;
}

// The batch as one unit: every image copied, or nothing kept and false.
// Without a savepoint an image, a batch costs one savepoint's end.
bool CopyBatchWhole(IVxTinyDB* pSrc, IVxTinyDB* pDst, const ExportBatchInput& in, int& nLocalID, ImageInfos& infos) {
  CVxWriteOperation batch(pDst, true);
  if (batch.status() != S_OK) return false;
  ExportFolders folders;
  folders.bKnowTarget = true;
  for (const int32_t nImageID : *in.v5) {
    PyImageCBInfo info;
    info.nFirst = nImageID;
    info.nSecond = CopyOneImage(pSrc, pDst, in, nImageID, nLocalID, info.wstr, folders);
    if (info.nSecond < 0) return false;
    infos.push_back(std::move(info));
  }
  return batch.Apply() == S_OK;
}

// Image by image, each copied whole or not at all: one that fails is
// answered with its status, and the batch goes on with the others. The rows
// its earlier steps wrote are taken back with it: kept, they would leave the
// new catalogue album links and EXIF rows of an image it does not hold, or
// an image without the edits and tags the script copies its files for.
void CopyBatchByImage(IVxTinyDB* pSrc, IVxTinyDB* pDst, const ExportBatchInput& in, int& nLocalID,
                      ImageInfos& infos) {
  ExportFolders folders;
  for (const int32_t nImageID : *in.v5) {
    PyImageCBInfo info;
    info.nFirst = nImageID;
    CVxWriteOperation image(pDst, true);
    int status = image.status() == S_OK ? CopyOneImage(pSrc, pDst, in, nImageID, nLocalID, info.wstr, folders)
                                        : Status(image.status());
    if (status >= 0) {
      const HRESULT hrKept = image.Apply();
      if (hrKept != S_OK) status = Status(hrKept);
    }
    info.nSecond = status;
    infos.push_back(std::move(info));
  }
}

}  // namespace

int CDBTaskImp::CopyTableByImageIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<ExportBatchInput*>(p->pInput);
  IVxTinyDB* pSrc = p->pDB;
  IVxTinyDB* pDst = p->pExportDB;
  if (!pIn || !pIn->v5) return 0;
  std::unique_ptr<ImageInfos> pInfos(new (std::nothrow) ImageInfos());
  if (!pInfos) return 2;
  // The batch holds the target's writer side: nothing else lands in it.
  CVxWriteOperation operation(pDst);
  updateCheckSourceFlag(pDst, pIn->v3 ? 1 : 0);
  updateCheckCacheFlag(pDst, pIn->v4 ? 1 : 0);
  const int nFirstLocalID = getLocalID(pDst);
  int nLocalID = nFirstLocalID;
  try {
    // The batch is tried whole first; when one of its images fails, it is
    // copied again image by image, which keeps the others.
    if (!CopyBatchWhole(pSrc, pDst, *pIn, nLocalID, *pInfos)) {
      pInfos->clear();
      nLocalID = nFirstLocalID;
      CopyBatchByImage(pSrc, pDst, *pIn, nLocalID, *pInfos);
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  if (nLocalID >= 0) updateLastLocalID(pDst, nLocalID);
  // A write of the batch that failed rolls all of it back: none of its
  // images is answered as copied.
  if (operation.Apply() != S_OK) return 1;
  p->ulResult = reinterpret_cast<uintptr_t>(pInfos.release());
  return 0;
}

int CDBTaskImp::UpdataStackParent(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::vector<int32_t>*>*>(p->pInput);
  if (!pIn || !pIn->v1 || !p->pExportDB) return 0;
  CVxWriteOperation operation(p->pExportDB);
  updatePhotoStackInfo(p->pExportDB, vector2wstring(pIn->v1));
  return operation.Apply() == S_OK ? 0 : 1;
}

int CDBTaskImp::CopySmartCollectionToNewDB(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::wstring>*>(p->pInput);
  if (!pIn || !p->pDB || !p->pExportDB) {
    p->ulResult = 1;
    return 1;
  }
  static const std::vector<Column> kCollection = {{L"id_local", kInt}, {L"Name", kText}, {L"Combine", kText},
                                                  {L"Condition", kText}, {L"ImageCountCache", kInt},
                                                  {L"Parent", kInt}, {L"ItemCreateType", kText}};
  const vxops::Rows rows = vxops::Read(
      p->pDB,
      (L"SELECT " + ColumnList(kCollection) + L" FROM SmartCollection WHERE id_local IN " + catops::kBoundIds).c_str(),
      {catops::BoundIds(pIn->v1)});
  CVxWriteOperation operation(p->pExportDB);
  int32_t nLargest = -1;
  for (const vxops::Row& row : rows) {
    if (InsertRow(p->pExportDB, L"SmartCollection", kCollection, row) != S_OK) {
      p->ulResult = 1;
      return 1;
    }
    nLargest = std::max(nLargest, row.Int(0));
  }
  // Ids the target hands out later must not meet a copied collection.
  const int32_t nNext = getLocalID(p->pExportDB);
  if (nNext >= 0 && nLargest >= nNext) updateLastLocalID(p->pExportDB, nLargest);
  if (operation.Apply() != S_OK) {
    p->ulResult = 1;
    return 1;
  }
  return 0;
}
