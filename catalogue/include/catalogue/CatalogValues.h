// The native records that carry script values to the catalogue operations
// and their answers back. None of them holds a script object, so workers use
// them without the interpreter lock.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The input record of every catalogue operation: a count of the elements in
// use, then eight elements; unused trailing ones are bool and false. List and
// map elements are pointers to heap objects owned by whoever owns the tuple.
template <class T1 = bool, class T2 = bool, class T3 = bool, class T4 = bool, class T5 = bool,
          class T6 = bool, class T7 = bool, class T8 = bool>
struct vx_tuple {
  int32_t nCount = 0;
  T1 v1{};
  T2 v2{};
  T3 v3{};
  T4 v4{};
  T5 v5{};
  T6 v6{};
  T7 v7{};
  T8 v8{};

  vx_tuple() = default;
  explicit vx_tuple(T1 a) : nCount(1), v1(std::move(a)) {}
  vx_tuple(T1 a, T2 b) : nCount(2), v1(std::move(a)), v2(std::move(b)) {}
  vx_tuple(T1 a, T2 b, T3 c) : nCount(3), v1(std::move(a)), v2(std::move(b)), v3(std::move(c)) {}
  vx_tuple(T1 a, T2 b, T3 c, T4 d)
      : nCount(4), v1(std::move(a)), v2(std::move(b)), v3(std::move(c)), v4(std::move(d)) {}
  vx_tuple(T1 a, T2 b, T3 c, T4 d, T5 e)
      : nCount(5), v1(std::move(a)), v2(std::move(b)), v3(std::move(c)), v4(std::move(d)), v5(std::move(e)) {}
  vx_tuple(T1 a, T2 b, T3 c, T4 d, T5 e, T6 f)
      : nCount(6), v1(std::move(a)), v2(std::move(b)), v3(std::move(c)), v4(std::move(d)), v5(std::move(e)),
        v6(std::move(f)) {}
  vx_tuple(T1 a, T2 b, T3 c, T4 d, T5 e, T6 f, T7 g)
      : nCount(7), v1(std::move(a)), v2(std::move(b)), v3(std::move(c)), v4(std::move(d)), v5(std::move(e)),
        v6(std::move(f)), v7(std::move(g)) {}
  vx_tuple(T1 a, T2 b, T3 c, T4 d, T5 e, T6 f, T7 g, T8 h)
      : nCount(8), v1(std::move(a)), v2(std::move(b)), v3(std::move(c)), v4(std::move(d)), v5(std::move(e)),
        v6(std::move(f)), v7(std::move(g)), v8(std::move(h)) {}
};

// A script dictionary in native form. Keys of the narrow-keyed maps compare
// by their bytes.
struct mapObj {
  std::map<std::string, std::string> mapString;    // byte-string values
  std::map<std::string, std::wstring> mapWString;  // text values
  std::map<std::string, float> mapFloat;
  std::map<std::string, int32_t> mapInt;           // ints and truth values
  std::map<int32_t, int32_t> mapIntKey;            // int keys with int values
};

namespace mapOp {
// The key's byte-string value widened, else its text value, else "".
std::wstring getStr(const mapObj& map, const char* szKey);
// The key's int value, else 0.
int32_t getInt(const mapObj& map, const char* szKey);
}  // namespace mapOp

// The answer of metadata, develop-setting and history reads: row id to
// field name to value, one map per value kind.
struct mapMetadata {
  std::map<int32_t, std::map<std::wstring, int32_t>> mapInt;
  std::map<int32_t, std::map<std::wstring, std::wstring>> mapWString;
  std::map<int32_t, std::map<std::wstring, float>> mapFloat;
};

// One edit-history row.
struct ImageDevelopHistoryStep {
  int32_t id = 0;
  int32_t DateCreated = 0;
  int32_t HasDevelopAdjustments = 0;
  int32_t IsBlackWhite = 0;
  int32_t ImageID = 0;
  int32_t EditedCacheID = 0;
  std::wstring Formating;
  std::wstring Name;
  std::wstring RelValueString;
  std::wstring Text;
  std::wstring ValueString;
};

// One value of a smart-collection condition.
struct SearchConditionElemValue {
  enum : int32_t { kInt = 22, kText = 31, kFloat = 4 };
  int32_t nType = 0;
  int32_t nValue = 0;
  std::wstring wstrValue;
  float fValue = 0.0f;
};

// One smart-collection condition.
struct SearchConditionElem {
  std::wstring criteria;
  std::wstring operation;
  std::list<SearchConditionElemValue> values;
};

// What a deletion changed. Action codes of vecFolderChange: 1 add, 2 update,
// 3 remove.
struct deleteFolderChangeList {
  std::vector<std::pair<int32_t, int32_t>> vecFolderChange;
  std::vector<int32_t> vecFileID;
  std::vector<int32_t> vecImageID;
  std::vector<int32_t> vecTagID;
  std::vector<int32_t> vecAlbumID;
  std::vector<int32_t> vecFaceID;
};

// One exported image as export progress reports it.
struct PyImageCBInfo {
  int32_t nFirst = 0;   // the dictionary key of the progress answer
  int32_t nSecond = 0;
  std::wstring wstr[6];
};

// Metadata records of one image, by the column each field carries.
struct ImageMetadata {
  std::wstring CaptureTime;
  int32_t Orientation = 0;
  int32_t MasterID = 0;
  std::wstring PresetCommand;
  int32_t Rating = 0;
  int32_t Pick = 0;
  std::wstring Colorlabel;
  std::wstring FileType;
  int32_t FileHeight = 0;
  int32_t FileWidth = 0;
  int32_t Angle = 0;
  std::wstring Verbose;
  int32_t Colors = 0;
  int32_t RawSDKMode = 0;
  std::wstring CopyName;
  std::wstring Temperature;
  std::wstring RefreshModifiedTime;
  int32_t ShareTo = 0;
  int32_t ThumbOrientation = 0;
  int32_t OriginalColorSpace = 0;
  int32_t SourceOrientation = 0;
  int32_t IsEditedCache = 0;
};

struct ExifMetadata {
  std::wstring FlashFired;
  std::wstring ExifCameraModel;
  int32_t HasGPS = 0;
  std::wstring ExifLens;
  std::wstring FocalLength;
  int32_t DateDay = 0;
  int32_t DateYear = 0;
  std::wstring ExifCameraSN;
  std::wstring ExposureTime;
  std::wstring Fnumber;
  int32_t DateMonth = 0;
  std::wstring Aperture;
  std::wstring ShutterSpeed;
  std::wstring ExposureBias;
  int32_t IsoSpeedRating = 0;
  std::wstring MeteringMode;
  std::wstring ExposureProg;
  std::wstring SoftwareUsed;
  std::wstring WhiteBalance;
  int32_t FocusDistance = 0;
  int32_t FocalLengthIn35mm = 0;
  int32_t LensID = 0;
  std::wstring ExifCameraProfile;
  std::wstring ExifCameraMaker;
  float SensorFormatFactor = 0.0f;
  int32_t Resolution = 0;
  int32_t ResolutionUnit = 0;
};

struct IptcMetadata {
  std::wstring Copyright;
  std::wstring IptcCity;
  int32_t CopyrightState = 0;
  std::wstring IptcCountry;
  std::wstring IptcCreator;
  std::wstring IptcJobIdentifier;
  std::wstring IptcLocation;
  std::wstring IptcState;
  std::wstring IptcCategory;
  std::wstring IptcOtherCategories;
  std::wstring IptcSource;
  std::wstring IptcStatusTitle;
  std::wstring IptcCredit;
  std::wstring IptcDescriptionWriter;
  std::wstring IptcISOCountryCode;
  std::wstring IptcCaption;
  std::wstring IptcJobTitle;
  std::wstring IptcInstruction;
  std::wstring IptcHeadLine;
  std::wstring IptcDateCreated;
};

struct XMPMetadata {
  std::wstring Address, City, Country, State, PostalCode, Phone, EMail, Website, SubjectCode,
      IntellectualGenre, SceneCode, CopyrightState, RightUsageTerms, CopyrightInfoURL, ProjectionType,
      UsePanoramaViewer, CaptureSoftware, StitchingSoftware, CroppedAreaImageWidthPixels,
      CroppedAreaImageHeightPixels, FullPanoWidthPixels, FullPanoHeightPixels, CroppedAreaLeftPixels,
      CroppedAreaTopPixels, PoseHeadingDegrees, PosePitchDegrees, PoseRollDegrees, InitialViewHeadingDegrees,
      InitialViewPitchDegrees, InitialViewRollDegrees, InitialHorizontalFOVDegrees, FirstPhotoDate,
      LastPhotoDate, SourcePhotosCount, ExposureLockUsed, InitialCameraDolly;
};
