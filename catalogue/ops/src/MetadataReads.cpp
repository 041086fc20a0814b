/*
 * Reads image metadata from the Image, File, ExifMetadata, IptcMetadata and XMPMetadata tables, in
 * two forms. For many images, numeric field ids are turned into a column list through a
 * FieldGroup, and the values land in maps keyed by image id and then column name. For one image,
 * whole records are filled and returned as a MetadataSet or an ImageInfoResult. Columns that hold
 * a reference id become text through a lookup in a value table, which ValueTexts caches where ids
 * are likely to repeat. Each task allocates its result and passes it on through its DBTaskParam.
 */
#include "catalogue/MetadataTasks.h"

#include <memory>
#include <new>
#include <utility>

#include "CatalogConstants.h"
#include "catalogue/DBTaskCore.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

namespace {

// A field id carries its group in these bits and its column index in the low twelve; further bits,
// tested through KindBit, tell how the value is to be read. Low bits of 0x003 name the fourth
// entry of the group's name list.
constexpr int32_t kGroupMask = 0xF000000;
constexpr int32_t kIndexMask = 0xFFF;

// Texts of value-table rows, looked up once per read however many rows name
// the same id.
class ValueTexts {
 public:
  explicit ValueTexts(IVxTinyDB* pDB) : m_pDB(pDB) {}
  const std::wstring& Get(const std::wstring& table, int32_t id) {
    auto key = std::make_pair(table, id);
    auto it = m_cache.find(key);
    // The text is kept whatever the lookup returns, an empty one included, so an id is not looked
    // up twice. The returned reference stays valid while other entries are added, because std::map
    // does not move its elements, but it ends with this object.
    if (it == m_cache.end()) it = m_cache.emplace(key, CDBTaskCore::getValueFromRefTable(m_pDB, table, id)).first;
    return it->second;
  }

 private:
  IVxTinyDB* m_pDB;
  std::map<std::pair<std::wstring, int32_t>, std::wstring> m_cache;
};

// One field group as the field-list read sees it.
struct FieldGroup {
  int32_t nGroup;                          // the field id's group bits
  const std::vector<std::wstring>* pNames; // the group's column-name list
  // Bounds every index taken from a field id, so it must not exceed the size of the list that
  // pNames points to.
  size_t nNamed;                           // its named entries
  const wchar_t* wzTable;
  const wchar_t* wzKey;                    // the image id column
  const char* szLetters;                   // the value kinds read, in precedence order
  const wchar_t* wzValueTable;             // of every reference column; null: the column's own name
};

// The letters both limit the kinds a group answers and rank them: an Image id with the int and the
// text bit set reads as text, because 't' comes first. Only the address of each name list is kept,
// so these constants do not need the lists to be constructed before them.
const FieldGroup kImageGroup{PY_IMAGE_FIELD, &ImageField, 28, L"Image", L"id_local", "ti", nullptr};
const FieldGroup kExifGroup{PY_EXIF_FIELD, &ExifField, 28, L"ExifMetadata", L"ImageID", "rsnitf", nullptr};
const FieldGroup kIptcGroup{PY_IPTC_FIELD, &IptcField, 20, L"IptcMetadata", L"ImageID", "tir", nullptr};
// Here all reference columns share one value table. In the groups with a null table, each
// reference column has a table of its own name.
const FieldGroup kXmpGroup{PY_XMP_FIELD, &XMPField, 36, L"XMPMetadata", L"ImageID", "tir", L"XMPRefData"};

int32_t KindBit(char letter) {
  switch (letter) {
    case 'i': return PY_FIELD_TYPE_INT;
    case 't': return PY_FIELD_TYPE_WSTRING;
    case 'r': return PY_FIELD_TYPE_REFTABLE;
    case 'n': return PY_FIELD_TYPE_INT2WSTR;
    case 's': return PY_FIELD_TYPE_FLOATSIGN2WSTR;
    case 'f': return PY_FIELD_TYPE_FLOAT;
  }
  // An unknown letter yields 0, which matches no field id in the bit test.
  return 0;
}

// "id_local , Rating, Pick": the key column, then the column of every field
// id's index, whatever its group; an index past the named entries adds none.
std::wstring SelectList(const FieldGroup& g, const std::vector<int32_t>& fields) {
  std::wstring list = std::wstring(g.wzKey) + L" ";
  for (int32_t id : fields) {
    const size_t index = static_cast<size_t>(id & kIndexMask);
    // Column names cannot be bound as SQL parameters, so they are pasted in from the group's own
    // list; a field id contributes nothing but an index.
    if (index < g.nNamed) list += L", " + (*g.pNames)[index];
  }
  return list;
}

void ReadGroup(IVxTinyDB* pDB, const FieldGroup& g, const std::wstring& wsIDs, const std::vector<int32_t>* pFields,
               mapMetadata* pMap) {
  if (!pDB || !pFields || !pMap) return;
  catops::ReadView view(pDB);
  // The image ids travel as a bound value and not as part of the SQL text. The key column is
  // selected along with the fields because the results are filed under it.
  const int32_t rows = view.Read(L"SELECT " + SelectList(g, *pFields) + L" FROM " + g.wzTable + L" WHERE " +
                                     g.wzKey + L" IN " + catops::kBoundIds,
                                 {catops::BoundIds(wsIDs)});
  ValueTexts values(pDB);
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t image = view.Int(row, g.wzKey);
    std::map<std::wstring, int32_t> ints;
    std::map<std::wstring, std::wstring> texts;
    std::map<std::wstring, float> floats;
    for (int32_t id : *pFields) {
      const size_t index = static_cast<size_t>(id & kIndexMask);
      // SelectList ignores the group, so a column may have been selected for an id of another
      // group; its value is left out here.
      if ((id & kGroupMask) != g.nGroup || index >= g.nNamed) continue;
      const std::wstring& column = (*g.pNames)[index];
      const wchar_t* wzColumn = column.c_str();
      char kind = 0;
      // Stops at the first letter whose bit is set in the id. An Exif id with both the reference
      // and the int bit is read as a reference, since 'r' leads "rsnitf". If no letter fits, kind
      // stays 0 and the field gets no value.
      for (const char* c = g.szLetters; *c && !kind; ++c)
        if (id & KindBit(*c)) kind = *c;
      switch (kind) {
        case 'i':
          ints[column] = view.Int(row, wzColumn);
          break;
        case 't':
          texts[column] = view.Text(row, wzColumn);
          break;
        case 'r':
          texts[column] = values.Get(g.wzValueTable ? g.wzValueTable : column, view.Int(row, wzColumn));
          break;
        case 'n': {
          // Zero and negative numbers come out as empty text, so 0 gives "" and 50 gives "50". The
          // ISO speed is the exception and is written out even when it is 0.
          const bool always = g.nGroup == PY_EXIF_FIELD && index == (PY_EXIF_ISOSPEEDRATING & kIndexMask);
          if (g.nGroup == PY_EXIF_FIELD && index == (PY_EXIF_FNUMBER & kIndexMask)) {
            // A real column: its stored text (2.8), not the integer part.
            texts[column] = view.Text(row, wzColumn);
            break;
          }
          const int32_t value = view.Int(row, wzColumn);
          texts[column] = (always || value > 0) ? std::to_wstring(value) : std::wstring();
          break;
        }
        case 's': {
          const float value = view.Float(row, wzColumn);
          // Zero and positive values get a plus sign; negative ones already bring their minus from
          // the number's own text.
          texts[column] = (value >= 0 ? L"+" : L"") + CDBTaskCore::floatText(value);
          break;
        }
        case 'f':
          floats[column] = view.Float(row, wzColumn);
          break;
        default:
          break;
      }
    }
    // Every row found gets an entry in the int and text maps, even an empty one, while an image id
    // without a row gets none. Assignment replaces what the map already held for the image, so
    // results of two groups do not merge in one map.
    pMap->mapInt[image] = std::move(ints);
    pMap->mapWString[image] = std::move(texts);
    // Exif is the only group whose letters include 'f', so the others leave mapFloat alone.
    if (g.nGroup == PY_EXIF_FIELD) pMap->mapFloat[image] = std::move(floats);
  }
}

}  // namespace

void CMetadataTasks::getImageData(IVxTinyDB* pDB, const std::wstring& wsIDs, const std::vector<int32_t>* pFields,
                                  mapMetadata* pMap) {
  ReadGroup(pDB, kImageGroup, wsIDs, pFields, pMap);
}

void CMetadataTasks::getExifData(IVxTinyDB* pDB, const std::wstring& wsIDs, const std::vector<int32_t>* pFields,
                                 mapMetadata* pMap) {
  ReadGroup(pDB, kExifGroup, wsIDs, pFields, pMap);
}

void CMetadataTasks::getIptcData(IVxTinyDB* pDB, const std::wstring& wsIDs, const std::vector<int32_t>* pFields,
                                 mapMetadata* pMap) {
  ReadGroup(pDB, kIptcGroup, wsIDs, pFields, pMap);
}

void CMetadataTasks::getXMPData(IVxTinyDB* pDB, const std::wstring& wsIDs, const std::vector<int32_t>* pFields,
                                mapMetadata* pMap) {
  ReadGroup(pDB, kXmpGroup, wsIDs, pFields, pMap);
}

void CMetadataTasks::getFileData(IVxTinyDB* pDB, const std::wstring& wsIDs, const std::vector<int32_t>* pFields,
                                 mapMetadata* pMap) {
  if (!pDB || !pFields || !pMap) return;
  catops::ReadView view(pDB);
  const int32_t images = view.Read(std::wstring(L"SELECT id_local, FileID FROM Image WHERE id_local IN ") +
                                       catops::kBoundIds,
                                   {catops::BoundIds(wsIDs)});
  // File rows carry only their own id, while the answer is filed under image ids; this map leads
  // back from the file to the image.
  std::map<int32_t, int32_t> imageOfFile;
  std::vector<int32_t> files;
  for (int32_t row = 0; row < images; ++row) {
    const int32_t file = view.Int(row, L"FileID");
    imageOfFile[file] = view.Int(row, L"id_local");
    files.push_back(file);
  }
  const FieldGroup fileGroup{PY_FILE_FIELD, &FileField, 5, L"File", L"id_local", "t", nullptr};
  // The same view is read again, so the ids needed from the Image rows had to be copied out before
  // this call.
  const int32_t rows =
      view.Read(L"SELECT " + SelectList(fileGroup, *pFields) + L" FROM File WHERE id_local IN " + catops::kBoundIds,
                {catops::BoundIds(files)});
  for (int32_t row = 0; row < rows; ++row) {
    auto image = imageOfFile.find(view.Int(row, L"id_local"));
    if (image == imageOfFile.end()) continue;
    std::map<std::wstring, std::wstring> texts;
    for (int32_t id : *pFields) {
      const size_t index = static_cast<size_t>(id & kIndexMask);
      // Files answer only the text kind; an id without that bit gets no value. The 5 repeats the
      // named count in fileGroup, and the two must change together, or a value would be read from
      // a column that was not selected.
      if ((id & kGroupMask) != PY_FILE_FIELD || index >= 5 || !(id & PY_FIELD_TYPE_WSTRING)) continue;
      texts[FileField[index]] = view.Text(row, FileField[index].c_str());
    }
    pMap->mapWString[image->second] = std::move(texts);
  }
}

int CMetadataTasks::GetMetadataEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<MetadataExReadInput>(p);
  auto* pMap = new (std::nothrow) mapMetadata();
  if (!pMap) return 0;
  // Set before the input is checked, so a call without image ids still answers with an empty map.
  // When the map cannot be allocated, the code is 0 as well but no result is set.
  p->ulResult = reinterpret_cast<uintptr_t>(pMap);
  if (!pIn || !pIn->v1) return 0;
  const std::wstring ids = catops::IdList(*pIn->v1);
  const int32_t flags = p->nFlags;
  // One call reads one group: the first flag in this order wins, so METADATA_IMAGE together with
  // METADATA_EXIF reads the image fields only.
  if (flags & METADATA_IMAGE)
    getImageData(p->pDB, ids, pIn->v2, pMap);
  else if (flags & METADATA_FILE)
    getFileData(p->pDB, ids, pIn->v2, pMap);
  else if (flags & METADATA_EXIF)
    getExifData(p->pDB, ids, pIn->v2, pMap);
  else if (flags & METADATA_IPTC)
    getIptcData(p->pDB, ids, pIn->v2, pMap);
  else if (flags & METADATA_XMP)
    getXMPData(p->pDB, ids, pIn->v2, pMap);
  return 0;
}

// ---------------------------------------------------------------------------
// Records of one image

void FreeMetadataSet(MetadataSet* pSet) {
  if (!pSet) return;
  // Deleting a null pointer does nothing, so a set of which only some records were created can be
  // freed here too.
  delete pSet->v1;
  delete pSet->v2;
  delete pSet->v3;
  delete pSet->v4;
  delete pSet->v5;
  delete pSet;
}

namespace {

// Reads row 0 without a check, so the caller must have got at least one row from a query that
// selects all these columns. PresetCommand is not among them, because the query of GetImageInfo
// does not select it; GetMetadata sets it separately.
void FillImageRecord(const catops::ReadView& view, ImageMetadata& m) {
  m.CaptureTime = view.Text(0, L"CaptureTime");
  m.Orientation = view.Int(0, L"Orientation");
  m.MasterID = view.Int(0, L"MasterID");
  m.Rating = view.Int(0, L"Rating");
  m.Pick = view.Int(0, L"Pick");
  m.Colorlabel = view.Text(0, L"Colorlabel");
  m.FileType = view.Text(0, L"FileType");
  m.FileHeight = view.Int(0, L"FileHeight");
  m.FileWidth = view.Int(0, L"FileWidth");
  m.Angle = view.Int(0, L"Angle");
  m.Verbose = view.Text(0, L"Verbose");
  m.Colors = view.Int(0, L"Colors");
  m.RawSDKMode = view.Int(0, L"RawSDKMode");
  m.CopyName = view.Text(0, L"CopyName");
  m.Temperature = view.Text(0, L"Temperature");
  m.RefreshModifiedTime = view.Text(0, L"RefreshModifiedTime");
  m.ShareTo = view.Int(0, L"ShareTo");
  m.ThumbOrientation = view.Int(0, L"ThumbOrientation");
  m.OriginalColorSpace = view.Int(0, L"OriginalColorSpace");
  m.SourceOrientation = view.Int(0, L"SourceOrientation");
}

void FillExif(IVxTinyDB* pDB, const catops::ReadView& view, ExifMetadata& m) {
  m.FlashFired = view.Text(0, L"FlashFired");
  m.Aperture = view.Text(0, L"Aperture");
  m.ShutterSpeed = view.Text(0, L"ShutterSpeed");
  m.ExposureTime = view.Text(0, L"ExposureTime");
  m.MeteringMode = view.Text(0, L"MeteringMode");
  m.ExposureProg = view.Text(0, L"ExposureProg");
  m.SoftwareUsed = view.Text(0, L"SoftwareUsed");
  m.WhiteBalance = view.Text(0, L"WhiteBalance");
  m.HasGPS = view.Int(0, L"HasGPS");
  m.DateDay = view.Int(0, L"DateDay");
  m.DateMonth = view.Int(0, L"DateMonth");
  m.DateYear = view.Int(0, L"DateYear");
  m.IsoSpeedRating = view.Int(0, L"IsoSpeedRating");
  m.FocusDistance = view.Int(0, L"FocusDistance");
  m.LensID = view.Int(0, L"LensID");
  m.FocalLengthIn35mm = view.Int(0, L"FocalLengthIn35mm");
  m.Resolution = view.Int(0, L"Resolution");
  m.ResolutionUnit = view.Int(0, L"ResolutionUnit");
  m.SensorFormatFactor = view.Float(0, L"SensorFormatFactor");
  // The column's name is also the name of its value table, and the column holds the id of the text
  // in that table.
  auto ref = [&](const wchar_t* wzColumn) { return CDBTaskCore::getValueFromRefTable(pDB, wzColumn, view.Int(0, wzColumn)); };
  m.ExifCameraModel = ref(L"ExifCameraModel");
  m.ExifCameraSN = ref(L"ExifCameraSN");
  m.ExifLens = ref(L"ExifLens");
  m.ExifCameraProfile = ref(L"ExifCameraProfile");
  m.ExifCameraMaker = ref(L"ExifCameraMaker");
  const int32_t focal = view.Int(0, L"FocalLength");
  // A focal length of 0 or less is taken as unknown and leaves the member as constructed.
  if (focal > 0) m.FocalLength = std::to_wstring(focal);
  // Bias and aperture number are filled only beside an exposure time. An empty bias becomes "+0",
  // "0.7" becomes "+0.7", and "-0.3" stays as it is.
  if (!m.ExposureTime.empty()) {
    const std::wstring bias = view.Text(0, L"ExposureBias");
    if (bias.empty())
      m.ExposureBias = L"+0";
    else
      m.ExposureBias = bias[0] == L'-' ? bias : L"+" + bias;
    const std::wstring fnumber = view.Text(0, L"Fnumber");
    // A zero aperture number counts as missing, whether it is written with a point or a comma.
    if (fnumber != L"0.0" && fnumber != L"0,0") m.Fnumber = fnumber;
  }
}

void FillIptc(IVxTinyDB* pDB, const catops::ReadView& view, IptcMetadata& m) {
  m.Copyright = view.Text(0, L"Copyright");
  m.CopyrightState = view.Int(0, L"CopyrightState");
  // Pairs each member with its column, whose name also serves as the value table's name. As every
  // column has a table of its own here, no lookup could repeat within the record, and no cache is
  // used.
  std::pair<std::wstring*, const wchar_t*> refs[] = {
      {&m.IptcCity, L"IptcCity"}, {&m.IptcCountry, L"IptcCountry"}, {&m.IptcCreator, L"IptcCreator"},
      {&m.IptcJobIdentifier, L"IptcJobIdentifier"}, {&m.IptcLocation, L"IptcLocation"},
      {&m.IptcState, L"IptcState"}, {&m.IptcCategory, L"IptcCategory"},
      {&m.IptcOtherCategories, L"IptcOtherCategories"}, {&m.IptcSource, L"IptcSource"},
      {&m.IptcStatusTitle, L"IptcStatusTitle"}, {&m.IptcCredit, L"IptcCredit"},
      {&m.IptcDescriptionWriter, L"IptcDescriptionWriter"}, {&m.IptcISOCountryCode, L"IptcISOCountryCode"},
      {&m.IptcCaption, L"IptcCaption"}, {&m.IptcJobTitle, L"IptcJobTitle"},
      {&m.IptcInstruction, L"IptcInstruction"}, {&m.IptcHeadLine, L"IptcHeadLine"},
      {&m.IptcDateCreated, L"IptcDateCreated"}};
  for (auto& r : refs) *r.first = CDBTaskCore::getValueFromRefTable(pDB, r.second, view.Int(0, r.second));
}

std::wstring* XmpField(XMPMetadata& m, size_t i) {
  // The order must match XMPField, because callers use one index for both; swapping two entries
  // would put one column's text into another's member. The array has 36 entries, the count given
  // in kXmpGroup, and the index is not checked.
  std::wstring* fields[] = {
      &m.Address, &m.City, &m.Country, &m.State, &m.PostalCode, &m.Phone, &m.EMail, &m.Website, &m.SubjectCode,
      &m.IntellectualGenre, &m.SceneCode, &m.CopyrightState, &m.RightUsageTerms, &m.CopyrightInfoURL,
      &m.ProjectionType, &m.UsePanoramaViewer, &m.CaptureSoftware, &m.StitchingSoftware,
      &m.CroppedAreaImageWidthPixels, &m.CroppedAreaImageHeightPixels, &m.FullPanoWidthPixels,
      &m.FullPanoHeightPixels, &m.CroppedAreaLeftPixels, &m.CroppedAreaTopPixels, &m.PoseHeadingDegrees,
      &m.PosePitchDegrees, &m.PoseRollDegrees, &m.InitialViewHeadingDegrees, &m.InitialViewPitchDegrees,
      &m.InitialViewRollDegrees, &m.InitialHorizontalFOVDegrees, &m.FirstPhotoDate, &m.LastPhotoDate,
      &m.SourcePhotosCount, &m.ExposureLockUsed, &m.InitialCameraDolly};
  return fields[i];
}

}  // namespace

// The cast only lets the array of XmpField serve const records too; the result is const again and
// nothing is written through it.
const std::wstring& XMPFieldText(const XMPMetadata& m, size_t i) { return *XmpField(const_cast<XMPMetadata&>(m), i); }

int CMetadataTasks::GetMetadata(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<MetadataReadInput>(p);
  if (!pIn) return 0;
  const int32_t image = pIn->v1;
  const int32_t groups = pIn->v2;
  dprintf("[CDBTaskImp] [GetMetadata] (ImageID = %d)", image);
  // The records below are created with a plain new, which throws. The deleter then frees the set
  // with the records already made, and the handler answers 2.
  std::unique_ptr<MetadataSet, void (*)(MetadataSet*)> set(new (std::nothrow) MetadataSet(), &FreeMetadataSet);
  if (!set) return 2;
  set->nCount = 5;
  catops::ReadView view(p->pDB);
  try {
    bool bCache = false;
    std::wstring cachePath, cacheFormat;
    int32_t cacheWidth = 0, cacheHeight = 0;
    // Looked up whatever groups are asked for, because an edited cache changes both the image and
    // the file record. Its values are copied out since the view is read again below.
    if (view.Read(L"SELECT Path, Format, Width, Height FROM EditedCache WHERE id_local = (SELECT EditedCacheID FROM "
                  L"ImageDevelopSetting WHERE ImageID = ?)",
                  {VxSqlValue(image)}) > 0) {
      bCache = true;
      cachePath = view.Text(0, L"Path");
      cacheFormat = view.Text(0, L"Format");
      cacheWidth = view.Int(0, L"Width");
      cacheHeight = view.Int(0, L"Height");
    }
    // The file group needs the Image row as well, for its FileID. If the image has no row, neither
    // the image nor the file record is created, unlike the three groups further down, which always
    // get a record when asked for.
    if ((groups & (METADATA_IMAGE | METADATA_FILE)) &&
        view.Read(L"SELECT FileID, MasterID, PresetCommand, CaptureTime, FileType, Angle, Rating, Pick, Orientation, "
                  L"FileHeight, FileWidth, Colors, Colorlabel, Verbose, RawSDKMode, CopyName, Temperature, "
                  L"RefreshModifiedTime, ShareTo, ThumbOrientation, OriginalColorSpace, SourceOrientation FROM Image "
                  L"WHERE id_local = ?",
                  {VxSqlValue(image)}) > 0) {
      // Taken now, because the File query below replaces the row the view holds.
      const int32_t file = view.Int(0, L"FileID");
      if (groups & METADATA_IMAGE) {
        set->v2 = new ImageMetadata();
        FillImageRecord(view, *set->v2);
        set->v2->PresetCommand = view.Text(0, L"PresetCommand");
        // With an edited cache the record describes the cache's format and size in place of the
        // original's, while the other members keep the values of the Image row.
        if (bCache) {
          set->v2->IsEditedCache = 1;
          set->v2->FileType = cacheFormat;
          set->v2->FileWidth = cacheWidth;
          set->v2->FileHeight = cacheHeight;
        }
      }
      if (groups & METADATA_FILE) {
        set->v1 = new FileMetadata();
        if (view.Read(L"SELECT FileName,RobustRepresentation,LastModifiedTime FROM File WHERE id_local = ?",
                      {VxSqlValue(file)}) > 0) {
          set->v1->FileName = view.Text(0, L"FileName");
          set->v1->RobustRepresentation = view.Text(0, L"RobustRepresentation");
          set->v1->LastModifiedTime = view.Text(0, L"LastModifiedTime");
        }
        // Must come after the File row is read, or the original's path would overwrite the
        // cache's. File name and modification time remain those of the original.
        if (bCache) set->v1->RobustRepresentation = cachePath;
      }
    }
    if (groups & METADATA_EXIF) {
      // Created before the query, so a requested group without a row still answers with a record,
      // just an unfilled one. The next two groups work the same way.
      set->v3 = new ExifMetadata();
      if (view.Read(L"SELECT * FROM ExifMetadata WHERE ImageID = ?", {VxSqlValue(image)}) > 0)
        FillExif(p->pDB, view, *set->v3);
    }
    if (groups & METADATA_IPTC) {
      set->v4 = new IptcMetadata();
      if (view.Read(L"SELECT * FROM IptcMetadata WHERE ImageID = ?", {VxSqlValue(image)}) > 0)
        FillIptc(p->pDB, view, *set->v4);
    }
    if (groups & METADATA_XMP) {
      set->v5 = new XMPMetadata();
      if (view.Read(L"SELECT * FROM XMPMetadata WHERE ImageID = ?", {VxSqlValue(image)}) > 0) {
        ValueTexts values(p->pDB);
        // Runs over XMPField, so that list must not be longer than the array in XmpField. All
        // columns look in the same value table, so an id shared by several of them is fetched
        // once.
        for (size_t i = 0; i < XMPField.size(); ++i)
          *XmpField(*set->v5, i) = values.Get(L"XMPRefData", view.Int(0, XMPField[i].c_str()));
      }
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return catops::Answer(p, set.release());
}

int CMetadataTasks::GetImageInfo(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!pIn) return 0;
  std::unique_ptr<ImageMetadata> record(new (std::nothrow) ImageMetadata());
  if (!record) return 2;
  catops::ReadView view(p->pDB);
  std::wstring path;
  if (view.Read(L"SELECT RobustRepresentation FROM File WHERE id_local = (SELECT FileID FROM Image WHERE id_local = ?)",
                {VxSqlValue(pIn->v1)}) > 0)
    path = view.Text(0, L"RobustRepresentation");
  // The Image row is read only if the file's path was found. Otherwise the task still answers,
  // with an empty path and an unfilled record.
  if (!path.empty() &&
      view.Read(L"SELECT Orientation, MasterID, FileType, FileHeight, FileWidth, Angle, Rating, Pick, Colorlabel, "
                L"CaptureTime, Verbose,Colors,RawSDKMode,CopyName,Temperature,RefreshModifiedTime, ShareTo, "
                L"ThumbOrientation, OriginalColorSpace, SourceOrientation FROM Image WHERE id_local = ?",
                {VxSqlValue(pIn->v1)}) > 0)
    FillImageRecord(view, *record);
  auto* pResult = new (std::nothrow) ImageInfoResult(path, record.get());
  if (!pResult) return 2;
  // The result now holds the same pointer. Releasing earlier would leak the record if the result
  // could not be allocated, and not releasing would free it while the result still points to it.
  record.release();
  return catops::Answer(p, pResult);
}

namespace {

bool ReadReferenceByImage(IVxTinyDB* pDB, const std::wstring& wsIDs, IDTextMap* pMap, const wchar_t* wzColumn) {
  // Without a catalogue the read has failed; without a map there is merely nothing to fill, which
  // counts as success.
  if (!pDB) return false;
  if (!pMap) return true;
  catops::ReadView view(pDB);
  const int32_t rows = view.Read(
      L"SELECT ImageID, " + std::wstring(wzColumn) + L" FROM ExifMetadata WHERE ImageID IN " + catops::kBoundIds,
      {catops::BoundIds(wsIDs)});
  ValueTexts values(pDB);
  for (int32_t row = 0; row < rows; ++row) {
    // wzColumn names the Exif column and the value table alike. Many images tend to share a camera
    // or lens, so the cache keeps the lookups down to one for each distinct id.
    const std::wstring& text = values.Get(wzColumn, view.Int(row, wzColumn));
    // An image whose reference has no text is left out of the map, so a caller finds no entry
    // rather than an empty one.
    if (!text.empty()) (*pMap)[view.Int(row, L"ImageID")] = text;
  }
  return true;
}

int ReadReferenceTask(unsigned long ulParam, bool (*pfnRead)(IVxTinyDB*, const std::wstring&, IDTextMap*)) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<IDListInput>(p);
  auto* pMap = new (std::nothrow) IDTextMap();
  if (!pMap) return 2;
  // Text that does not pass as an id list is never handed to the read. The task then answers with
  // an empty map, as it does when no image matches.
  if (pIn && catops::IsIdList(pIn->v1)) pfnRead(p->pDB, pIn->v1, pMap);
  return catops::Answer(p, pMap);
}

}  // namespace

bool CMetadataTasks::getCameraModelByImageIDs(IVxTinyDB* pDB, const std::wstring& wsIDs, IDTextMap* pMap) {
  return ReadReferenceByImage(pDB, wsIDs, pMap, L"ExifCameraModel");
}

bool CMetadataTasks::getCameraLensByImageIDs(IVxTinyDB* pDB, const std::wstring& wsIDs, IDTextMap* pMap) {
  return ReadReferenceByImage(pDB, wsIDs, pMap, L"ExifLens");
}

int CMetadataTasks::GetCameraModelByImageIDs(unsigned long ulParam) {
  // The reader is a static member, so its address fits the plain function pointer that
  // ReadReferenceTask takes.
  return ReadReferenceTask(ulParam, &CMetadataTasks::getCameraModelByImageIDs);
}

int CMetadataTasks::GetCameraLensByImageIDs(unsigned long ulParam) {
  return ReadReferenceTask(ulParam, &CMetadataTasks::getCameraLensByImageIDs);
}
