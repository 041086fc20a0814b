/*
 * Writes an image's EXIF, IPTC and XMP values to one table per group, and file values to the Image
 * table. A group task unpacks its input and calls Upsert, which opens a write operation, has the
 * group's converter swap texts for value-table ids, and then updates the image's row or inserts
 * one. The converters work in place, so the caller's map is changed after a call. The tasks return
 * 0 when there was nothing left to do or the write succeeded, and 1 on failure.
 */
#include "catalogue/MetadataTasks.h"

#include "catalogue/DBTaskCore.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSupport.h"
#include "catalogue/SqlBuilders.h"
#include "tinydb/VxTinyDB.h"
#include "catalogue/xqs.h"

namespace {

// Each name serves twice: as the key in the map and as the name of the value table that holds the
// column's texts.
const wchar_t* const kExifValueColumns[] = {L"ExifCameraModel", L"ExifLens", L"ExifCameraSN", L"ExifCameraProfile",
                                            L"ExifCameraMaker"};
const wchar_t* const kIptcValueColumns[] = {
    L"IptcCity",        L"IptcCountry",     L"IptcCreator",          L"IptcJobIdentifier", L"IptcLocation",
    L"IptcState",       L"IptcCategory",    L"IptcOtherCategories",  L"IptcSource",        L"IptcStatusTitle",
    L"IptcDescriptionWriter", L"IptcCredit", L"IptcISOCountryCode",  L"IptcCaption",       L"IptcInstruction",
    L"IptcHeadLine",    L"IptcJobTitle",    L"IptcDateCreated"};

std::string Narrow(const wchar_t* wz) {
  std::string out;
  for (; *wz; ++wz) out += static_cast<char>(*wz);  // the column names are ASCII
  return out;
}

void SetReference(IVxTinyDB* pDB, mapObj& map, const std::string& key, const std::wstring& table,
                  const std::wstring& text) {
  const int32_t id = CDBTaskCore::updateRefTable(pDB, table, text);
  // Without a row the text has no id to stand for it: the column is left
  // out rather than pointed at another row.
  if (id > 0)
    map.mapInt[key] = id;
  else
    map.mapInt.erase(key);
}

// A value-table column: the byte-string text first, then the text, each
// replaced by the id of its value-table row.
void ValueColumn(IVxTinyDB* pDB, mapObj& map, const wchar_t* wzColumn, const std::wstring& table) {
  const std::string key = Narrow(wzColumn);
  auto narrow = map.mapString.find(key);
  if (narrow != map.mapString.end()) {
    // The text is converted into its own string first, since erasing the entry ends the life of
    // the one it came from.
    const std::wstring text = xqs::StrToWcs(narrow->second);
    map.mapString.erase(narrow);
    SetReference(pDB, map, key, table, text);
  }
  // When both maps hold the column, this pass runs last and its id wins. If the wide text gets no
  // id, SetReference also erases the one the narrow text had just set.
  auto wide = map.mapWString.find(key);
  if (wide != map.mapWString.end()) {
    const std::wstring text = wide->second;
    map.mapWString.erase(wide);
    SetReference(pDB, map, key, table, text);
  }
}

// Pairs a table with the converter for its columns, so that Upsert can serve every group with the
// same code.
struct Group {
  const wchar_t* wzTable;
  void (*pfnConvert)(IVxTinyDB*, mapObj*);
};

// Inserts or updates the image's row of the group, as one operation: two
// workers writing the same image's group must not both insert. False when
// the row could not be written (nothing of it is kept).
bool Upsert(IVxTinyDB* pDB, const Group& group, int32_t nImageID, mapObj* pMap) {
  // A group without a map has nothing to write and counts as success, so UpdateMetadataEx can
  // carry on with the other groups.
  if (!pMap) return true;
  if (!pDB) return false;
  // Opened before the conversion because the converter may itself add value-table rows. Each early
  // return below leaves without Apply.
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return false;
  group.pfnConvert(pDB, pMap);
  const std::wstring table = group.wzTable;
  catops::ReadView view(pDB);
  if (view.Read(L"SELECT id_local FROM " + table + L" WHERE ImageID = ?", {VxSqlValue(nImageID)}) > 0) {
    const int32_t nRowID = view.Int(0, L"id_local");
    std::wstring sql = L"UPDATE " + table + L" SET ImageID = ?, ";
    VxSqlArgs args{VxSqlValue(nImageID)};
    // Arguments must follow the order of the question marks: ImageID first, then those
    // makeUpCommand adds, then the row id for the WHERE clause. When it returns false no UPDATE is
    // sent, but the operation is still applied.
    if (CSqlBuilders::makeUpCommand(pMap, group.wzTable, sql, args)) {
      sql += L" WHERE id_local = ?";
      args.push_back(VxSqlValue(nRowID));
      if (pDB->WriteSQLCommand(sql.c_str(), args) != S_OK) return false;
    }
  } else {
    const int32_t nNewID = CDBTaskCore::getLocalID(pDB);
    if (nNewID < 0) return false;
    // Both ids go in through the map so that makeInsCommand treats them like the other columns.
    // They stay in the caller's map afterwards.
    pMap->mapInt["id_local"] = nNewID;
    pMap->mapInt["ImageID"] = nImageID;
    std::wstring sql = L"INSERT INTO " + table + L" ";
    VxSqlArgs args;
    if (CSqlBuilders::makeInsCommand(pMap, group.wzTable, sql, args)) {
      if (pDB->WriteSQLCommand(sql.c_str(), args) != S_OK) return false;
      // The new id is recorded as the last one used only after the insert has succeeded.
      CDBTaskCore::updateLastLocalID(pDB, nNewID);
    }
  }
  return operation.Apply() == S_OK;
}

const Group kExif{L"ExifMetadata", &CMetadataTasks::replaceExifmap};
const Group kIptc{L"IptcMetadata", &CMetadataTasks::replaceIptcmap};
const Group kXmp{L"XMPMetadata", &CMetadataTasks::replaceXMPmap};

// Turns Upsert's true or false into a task result of 0 or 1. In the input, v1 is the image id and
// v2 the map of values.
int UpdateOneGroup(unsigned long ulParam, const Group& group, const char* szLog) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<MetadataUpdateInput>(p);
  if (!pIn) return 0;
  dprintf(szLog, pIn->v1);
  return Upsert(p->pDB, group, pIn->v1, pIn->v2) ? 0 : 1;
}

}  // namespace

void CMetadataTasks::replaceExifmap(IVxTinyDB* pDB, mapObj* pMap) {
  if (!pMap) return;
  mapObj& map = *pMap;
  for (const wchar_t* wzColumn : kExifValueColumns) ValueColumn(pDB, map, wzColumn, wzColumn);
  // These arrive as text but are stored as integers, so "400" becomes 400. The text is dropped
  // even when the number is zero or negative, and then no integer is set from it.
  for (const char* szKey : {"FocalLength", "IsoSpeedRating"}) {
    auto it = map.mapString.find(szKey);
    if (it == map.mapString.end()) continue;
    const int32_t value = xqs::WStrToInt(xqs::StrToWcs(it->second));
    if (value > 0) map.mapInt[szKey] = value;
    map.mapString.erase(it);
  }
  auto bias = map.mapString.find("ExposureBias");
  // Removes one leading plus sign, so "+0.7" is stored as "0.7"; a minus sign stays.
  if (bias != map.mapString.end() && !bias->second.empty() && bias->second[0] == '+') bias->second.erase(0, 1);
  auto time = map.mapString.find("ExposureTime");
  if (time != map.mapString.end()) {
    const std::string& text = time->second;
    // ExposureTime keeps its text, and ExposureTimeF gets the value as a number: "1/250" gives 1 /
    // 250 = 0.004. Text without a slash is copied over unchanged, as a string.
    const size_t slash = text.find('/');
    if (slash == std::string::npos) {
      map.mapString["ExposureTimeF"] = text;
    } else {
      const double num = xqs::WStrToDouble(xqs::StrToWcs(text.substr(0, slash)));
      const double den = xqs::WStrToDouble(xqs::StrToWcs(text.substr(slash + 1)));
      map.mapFloat["ExposureTimeF"] = static_cast<float>(num / den);
    }
  }
}

void CMetadataTasks::replaceIptcmap(IVxTinyDB* pDB, mapObj* pMap) {
  if (!pMap) return;
  for (const wchar_t* wzColumn : kIptcValueColumns) ValueColumn(pDB, *pMap, wzColumn, wzColumn);
}

void CMetadataTasks::replaceXMPmap(IVxTinyDB* pDB, mapObj* pMap) {
  if (!pMap) return;
  // Unlike the other two groups, the XMP columns all share a single value table.
  for (const std::wstring& column : XMPField) ValueColumn(pDB, *pMap, column.c_str(), L"XMPRefData");
}

int CMetadataTasks::UpdateExifMetadata(unsigned long ulParam) {
  return UpdateOneGroup(ulParam, kExif, "[CDBTaskImp] [UpdateExifMetadata] (ImageID = %d)");
}

int CMetadataTasks::UpdateIptcMetadata(unsigned long ulParam) {
  return UpdateOneGroup(ulParam, kIptc, "[CDBTaskImp] [UpdateIptcMetadata] (ImageID = %d)");
}

int CMetadataTasks::UpdateXMPMetadata(unsigned long ulParam) {
  return UpdateOneGroup(ulParam, kXmp, "[CDBTaskImp] [UpdateXMPMetadata] (ImageID = %d)");
}

int CMetadataTasks::UpdateMetadataEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<MetadataExUpdateInput>(p);
  if (!pIn || !p->pDB) return 0;
  // The three groups are kept together or not at all.
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  // The first group to fail stops the chain: later groups are not tried, and the return skips the
  // outer Apply.
  if (!Upsert(p->pDB, kExif, pIn->v1, pIn->v2) || !Upsert(p->pDB, kIptc, pIn->v1, pIn->v3) ||
      !Upsert(p->pDB, kXmp, pIn->v1, pIn->v4))
    return 1;
  return operation.Apply() == S_OK ? 0 : 1;
}

int CMetadataTasks::UpdateFileInfo(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<MetadataUpdateInput>(p);
  // Here a missing input or map is a failure, unlike in the group tasks, where it counts as done.
  if (!pIn || !pIn->v2) return 1;
  if (!p->pDB) return 0;
  std::wstring sql = L"UPDATE Image SET ";
  VxSqlArgs args;
  // With no column to set, no statement is sent and the task succeeds. Nothing is inserted either:
  // an id that matches no Image row changes nothing.
  if (!CSqlBuilders::makeUpCommand(pIn->v2, L"Image", sql, args)) return 0;
  sql += L" WHERE id_local = ?";
  args.push_back(VxSqlValue(pIn->v1));
  return p->pDB->WriteSQLCommand(sql.c_str(), args) == S_OK ? 0 : 1;
}
