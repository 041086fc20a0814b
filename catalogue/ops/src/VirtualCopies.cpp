// Virtual copies: a second image of the same photo file, with the source's
// attributes and metadata rows, named and placed after its source; the copy
// of an image's rating and labels; the look-ups of a master's copies.
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "support/CocoaHelper.h"
#include "catalogue/DBTask.h"
#include "catalogue/DBTaskImp.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSql.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"
#include "catalogue/xqs.h"

namespace {

// The columns a copy takes from its source, per table.
const wchar_t kCopiedImageColumns[] =
    L"id_global,CaptureTime,Orientation,ThumbOrientation,PresetCommand,ThumbnailID,FileID,Rating,Pick,Colorlabel,"
    L"Reject,CaptureYear,CaptureMonth,CaptureDay,TouchTime,FileType,FileHeight,FileWidth,Angle,Verbose,Colors,"
    L"RawSDKMode,Temperature,OriginalColorSpace,SourceOrientation";
const wchar_t kExifColumns[] =
    L"Aperture,ExifCameraModel,ExifCameraSN,DateDay,DateMonth,DateYear,FlashFired,FocalLength,HasGPS,"
    L"IsoSpeedRating,ExifLens,ShutterSpeed,ExposureBias,ExposureTime,ExposureTimeF,Fnumber,MeteringMode,"
    L"ExposureProg,SoftwareUsed,WhiteBalance";
const wchar_t kIptcColumns[] =
    L"Copyright,IptcCity,CopyrightState,IptcCountry,IptcCreator,IptcJobIdentifier,IptcLocation,IptcState,"
    L"IptcCategory,IptcOtherCategories,IptcSource,IptcStatusTitle,IptcDescriptionWriter,IptcCredit,"
    L"IptcISOCountryCode,IptcCaption,IptcInstruction,IptcHeadLine,IptcJobTitle,IptcDateCreated";
const wchar_t kXmpColumns[] =
    L"Address,City,Country,State,PostalCode,Phone,EMail,Website,SubjectCode,IntellectualGenre,SceneCode,"
    L"CopyrightState,RightUsageTerms,CopyrightInfoURL,ProjectionType,UsePanoramaViewer,CaptureSoftware,"
    L"StitchingSoftware,CroppedAreaImageWidthPixels,CroppedAreaImageHeightPixels,FullPanoWidthPixels,"
    L"FullPanoHeightPixels,CroppedAreaLeftPixels,CroppedAreaTopPixels,PoseHeadingDegrees,PosePitchDegrees,"
    L"PoseRollDegrees,InitialViewHeadingDegrees,InitialViewPitchDegrees,InitialViewRollDegrees,"
    L"InitialHorizontalFOVDegrees,FirstPhotoDate,LastPhotoDate,SourcePhotosCount,ExposureLockUsed,"
    L"InitialCameraDolly";

const wchar_t kCopyPrefix[] = L"Virtual Copy ";

// "INSERT INTO table (id_local,ImageID,columns) SELECT ?,?,columns FROM
// table WHERE ImageID = ?": the source's row under a new id for the copy.
std::wstring CopyRowStatement(const wchar_t* table, const wchar_t* columns) {
  return std::wstring(L"INSERT INTO ") + table + L" (id_local,ImageID," + columns + L") SELECT ?,?," + columns +
         L" FROM " + table + L" WHERE ImageID = ?";
}

// Copies the source's row of the table under a new id; with `bAlways` the id
// is taken even when the source has no row.
bool CopyMetadataRow(IVxTinyDB* pDB, const wchar_t* table, const wchar_t* columns, int32_t nSource, int32_t nCopy,
                     bool bAlways) {
  if (!bAlways) {
    int32_t nAny = 0;
    const std::wstring exists = std::wstring(L"SELECT id_local FROM ") + table + L" WHERE ImageID = ?";
    if (!vxops::ReadFirstInt(pDB, exists.c_str(), {VxSqlValue(nSource)}, nAny)) return true;
  }
  const int32_t nID = CDBTaskImp::getLocalID(pDB);
  if (nID < 0) return false;
  if (vxops::Write(pDB, CopyRowStatement(table, columns).c_str(),
                   {VxSqlValue(nID), VxSqlValue(nCopy), VxSqlValue(nSource)}) != S_OK)
    return false;
  CDBTaskImp::updateLastLocalID(pDB, nID);
  return true;
}

// The next copy number of the master: one more than the largest number its
// copies' names carry after the prefix. A largest number at the top of the
// range (a name another writer left, or one read as that limit) cannot
// grow: the smallest positive number no copy carries is taken instead.
int32_t NextCopyNumber(IVxTinyDB* pDB, int32_t nMaster) {
  int32_t nLargest = 0;
  std::vector<int32_t> taken;
  for (const vxops::Row& row :
       vxops::Read(pDB, L"SELECT CopyName FROM Image WHERE MasterID = ?", {VxSqlValue(nMaster)})) {
    const std::wstring rest = xqs::replaceString(row.Text(0), kCopyPrefix, L"", 1);
    taken.push_back(CocoaHelper::_wtoi(rest.c_str()));
    nLargest = std::max(nLargest, taken.back());
  }
  if (nLargest < INT32_MAX) return nLargest + 1;
  std::sort(taken.begin(), taken.end());
  // Fewer copies than numbers: the count stops below the top.
  int32_t nFree = 1;
  for (int32_t n : taken) {
    if (n > nFree) break;
    if (n == nFree) ++nFree;
  }
  return nFree;
}

// The copy's place in the folder's manual order: behind the source and the
// master's copies that follow it, before the next other image of the folder.
// False for no manual position ("N").
bool CopyPosition(IVxTinyDB* pDB, int32_t nSource, int32_t nMaster, int32_t nFolder, float& fPosition) {
  const vxops::Rows own = vxops::Read(pDB, L"SELECT Position FROM FileOrder WHERE id_local = ?", {VxSqlValue(nSource)});
  if (own.empty() || own[0].Text(0) == L"N") return false;
  fPosition = 0;
  // Both neighbours are looked for in the copy's own folder only.
  const vxops::Rows next = vxops::Read(
      pDB,
      L"SELECT T2.Position FROM FileOrder T1 JOIN FileOrder T2 ON T1.Position < T2.Position "
      L"WHERE T1.FolderID = ? AND T1.id_local = ? AND T2.FolderID = ? AND T2.Position <> 'N' "
      L"AND T2.id_local NOT IN (SELECT id_local FROM Image WHERE id_local = ? OR MasterID = ?) "
      L"ORDER BY T2.Position",
      {VxSqlValue(nFolder), VxSqlValue(nSource), VxSqlValue(nFolder), VxSqlValue(nSource), VxSqlValue(nMaster)});
  if (!next.empty()) {
    const std::wstring end = next[0].Text(0);
    const vxops::Rows start =
        vxops::Read(pDB, L"SELECT MAX(Position) FROM FileOrder WHERE FolderID = ? AND Position < ?",
                    {VxSqlValue(nFolder), VxSqlValue(xqs::WStrToDouble(end))});
    if (start.empty() || start[0].IsNull(0)) {
      dprintf(L"[CDBTaskImp][AddImageVirtualCopy][Err] can't find the start position, End Position = %ls", end.c_str());
      return true;
    }
    fPosition = (xqs::WStrToFloat(start[0].Text(0)) + xqs::WStrToFloat(end)) * 0.5f;
    return true;
  }
  // Nothing follows: behind the last of the source and the master's copies.
  // A copy without a manual position ("N") has no place to go behind.
  const vxops::Rows last = vxops::Read(
      pDB,
      L"SELECT T2.Position FROM FileOrder T1 JOIN FileOrder T2 ON T1.Position <= T2.Position "
      L"WHERE T1.FolderID = ? AND T1.id_local = ? AND T2.FolderID = ? AND T2.Position <> 'N' "
      L"AND T2.id_local IN (SELECT id_local FROM Image WHERE id_local = ? OR MasterID = ?) "
      L"ORDER BY T2.Position DESC",
      {VxSqlValue(nFolder), VxSqlValue(nSource), VxSqlValue(nFolder), VxSqlValue(nSource), VxSqlValue(nMaster)});
  if (last.empty()) {
    dprintf("[CDBTaskImp][AddImageVirtualCopy][Err] can't find the max position");
    return true;
  }
  fPosition = xqs::WStrToFloat(last[0].Text(0)) + 1.0f;
  return true;
}

}  // namespace

int CDBTaskImp::AddImageVirtualCopy(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t, bool>*>(p->pInput);
  if (!p->pDB || !pIn) return 0;
  IVxTinyDB* pDB = p->pDB;
  const int32_t nSource = pIn->v1;
  dprintf("[CDBTaskImp] [AddImageVirtualCopy] (ImageID = %d)", nSource);
  // The copy is made whole or not at all; its ids are taken under the lock.
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return 1;

  int32_t nMaster = 0;
  if (!vxops::ReadFirstInt(pDB, L"SELECT MasterID FROM Image WHERE id_local = ?", {VxSqlValue(nSource)}, nMaster) ||
      nMaster == 0)
    nMaster = nSource;
  const std::wstring copyName = kCopyPrefix + format(NextCopyNumber(pDB, nMaster));

  const int32_t nCopy = getLocalID(pDB);
  if (nCopy < 0) return 1;
  int64_t nInserted = 0;
  const std::wstring insertImage = std::wstring(L"INSERT INTO Image (id_local,MasterID,CopyName,") +
                                   kCopiedImageColumns + L") SELECT ?,?,?," + kCopiedImageColumns +
                                   L" FROM Image WHERE id_local = ?";
  // A source that names no image has nothing to copy: no rows, no answer.
  if (pDB->WriteSQLCommand(insertImage.c_str(),
                           {VxSqlValue(nCopy), VxSqlValue(nMaster), VxSqlValue(copyName), VxSqlValue(nSource)},
                           &nInserted) != S_OK ||
      nInserted != 1)
    return 1;
  updateLastLocalID(pDB, nCopy);
  if (pIn->v2 && vxops::Write(pDB, L"UPDATE Image SET Orientation = 1, SourceOrientation = 1 WHERE id_local = ?",
                              {VxSqlValue(nCopy)}) != S_OK)
    return 1;

  if (!CopyMetadataRow(pDB, L"ExifMetadata", kExifColumns, nSource, nCopy, true) ||
      !CopyMetadataRow(pDB, L"IptcMetadata", kIptcColumns, nSource, nCopy, false) ||
      !CopyMetadataRow(pDB, L"XMPMetadata", kXmpColumns, nSource, nCopy, false))
    return 1;
  int32_t nVersion = 0;
  if (vxops::ReadFirstInt(pDB, L"SELECT Version FROM RawVersion WHERE ImageID = ?", {VxSqlValue(nSource)}, nVersion)) {
    const int32_t nID = getLocalID(pDB);
    if (nID < 0) return 1;
    if (vxops::Write(pDB, L"INSERT INTO RawVersion (id_local,ImageID,Version) VALUES (?,?,?)",
                     {VxSqlValue(nID), VxSqlValue(nCopy), VxSqlValue(nVersion)}) != S_OK)
      return 1;
    updateLastLocalID(pDB, nID);
  }

  int32_t nFolder = 0;
  if (!vxops::ReadFirstInt(pDB,
                           L"SELECT FolderID FROM File WHERE id_local = (SELECT FileID FROM Image WHERE id_local = ?)",
                           {VxSqlValue(nCopy)}, nFolder))
    nFolder = 0;
  float fPosition = 0;
  const bool bPlaced = CopyPosition(pDB, nSource, nMaster, nFolder, fPosition);
  if (vxops::Write(pDB, L"INSERT INTO FileOrder (id_local, FolderID, Position) VALUES (?,?,?)",
                   {VxSqlValue(nCopy), VxSqlValue(nFolder),
                    bPlaced ? VxSqlValue::Float(fPosition) : VxSqlValue(L"N")}) != S_OK ||
      operation.Apply() != S_OK)
    return 1;
  return catops::Answer(p, new (std::nothrow) vx_tuple<int32_t, int32_t>(nCopy, nFolder));
}

int CDBTaskImp::CopyImageInfo(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t, int32_t>*>(p->pInput);
  if (!p->pDB || !pIn) return 0;
  // The read and the write go under one write operation, as every write of
  // the catalogue does (the writer side is the store's, not a statement's),
  // and a write that failed answers 1: answering 0 would report a copy that
  // was never stored as done.
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  const vxops::Rows source =
      vxops::Read(p->pDB, L"SELECT Rating,Pick,Colorlabel,Reject FROM Image WHERE id_local = ?", {VxSqlValue(pIn->v2)});
  // Nothing to copy from a source that is not there: the target keeps its own.
  if (source.empty()) return 0;
  if (vxops::Write(p->pDB, L"UPDATE Image SET Rating = ?, Pick = ?, Colorlabel = ?, Reject = ? WHERE id_local = ?",
                   {VxSqlValue(source[0].Int(0)), VxSqlValue(source[0].Int(1)), VxSqlValue(source[0].Text(2)),
                    VxSqlValue(source[0].Int(3)), VxSqlValue(pIn->v1)}) != S_OK)
    return 1;
  return operation.Apply() == S_OK ? 0 : 1;
}

int CDBTaskImp::GetImageIDsByMasterID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!p->pDB || !pIn) return 0;
  dprintf("[CDBTaskImp] [GetImageIDsByMasterID] (nMasterID = %d)", pIn->v1);
  std::vector<int32_t> ids =
      vxops::ReadIds(p->pDB, L"SELECT id_local FROM Image WHERE MasterID = ?", {VxSqlValue(pIn->v1)});
  if (ids.empty()) return 0;
  return catops::Answer(p, new (std::nothrow) std::vector<int32_t>(std::move(ids)));
}

int CDBTaskImp::GetImageIDsByMasterIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::wstring>*>(p->pInput);
  if (!p->pDB || !pIn) return 0;
  dprintf(L"[CDBTaskImp] [GetImageIDsByMasterIDs] (nMasterIDs = %ls)", pIn->v1.c_str());
  const vxops::Rows rows = vxops::Read(
      p->pDB, (std::wstring(L"SELECT id_local, MasterID FROM Image WHERE MasterID IN ") + catops::kBoundIds).c_str(),
      {catops::BoundIds(pIn->v1)});
  if (rows.empty()) return 0;
  IDMapList* pMap = newMap2Vector();
  if (!pMap) return 2;
  for (const vxops::Row& row : rows) {
    if (!addIDtoMapList(pMap, row.Int(1), row.Int(0))) {
      deleteIDtoMapList(pMap);
      return 2;
    }
  }
  p->ulResult = reinterpret_cast<uintptr_t>(pMap);
  return 0;
}
