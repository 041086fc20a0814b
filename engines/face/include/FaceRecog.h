// The face engine's interface towards the host: its identifiers, the types of the image
// callbacks through which the host hands over the pixels of photos the
// engine does not read itself, and of the face-information callbacks
// through which it hands over the faces it already knows, with their
// records.
//
// The host writes 3 bytes a pixel (blue, green, red), rows top to bottom,
// `stride` bytes a row, stride = (3 x width + 3) rounded down to a multiple
// of 4. The callbacks are called on the analysis threads, several at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "face/include/FaceEmbedInterfaces.h"
#include "platform/VxInterfaceId.h"
#include "platform/VxResult.h"

// The engine's class and its two views (all 24 bytes are compared); the
// tag writer's two identifiers come with its interfaces.
inline constexpr VxInterfaceId CLSID_FaceRecog = {
    0x7CDBADBBu, 0xA1E6, 0x4740, {0xAC, 0x90, 0x38, 0xCC, 0xCC, 0xD4, 0xBC, 0x23}, 0};
inline constexpr VxInterfaceId IID_IFaceRecog = {
    0xA96A210Cu, 0x59E3, 0x4E6B, {0xB6, 0xEA, 0x62, 0xC5, 0x72, 0x6F, 0xA5, 0x5A}, 0};
inline constexpr VxInterfaceId IID_IFaceRecogEx = {
    0x09C8D2D6u, 0x998C, 0x47D9, {0xA2, 0x83, 0x47, 0x6D, 0x42, 0x45, 0x00, 0x22}, 0};

// A face rectangle exchanged with the host, pixels; right and bottom
// exclusive.
struct SV_Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(SV_Rect) == 16, "four ints");

// A byte of UTF-8 text, and a pointer to such zero-terminated text. (The
// script module names both types of its own for scripts.)
#ifndef SWIG
typedef char _TCHAR_SV;
typedef const _TCHAR_SV* LPCTSTR_SV;
#endif

// The engine's string: the byte length (without the terminator) and an owned
// NUL-terminated UTF-8 text allocated as an array (length + 1 bytes).
// Destroying it frees the text and leaves length 0. Moved, never copied.
struct SV_String {
  int32_t length = 0;
  char* text = nullptr;

  SV_String() = default;
  SV_String(const SV_String&) = delete;
  SV_String& operator=(const SV_String&) = delete;
  SV_String(SV_String&& other) noexcept : length(other.length), text(other.text) {
    other.length = 0;
    other.text = nullptr;
  }
  SV_String& operator=(SV_String&& other) noexcept {
    if (this != &other) {
      delete[] text;
      length = other.length;
      text = other.text;
      other.length = 0;
      other.text = nullptr;
    }
    return *this;
  }
  ~SV_String() {
    delete[] text;
    text = nullptr;
    length = 0;
  }
};
static_assert(sizeof(SV_String) == 16 && offsetof(SV_String, text) == 8, "the length, the text's address");

// The tag of a face: 0 untagged, 1 a person, 2 Others, 3 not a face.
typedef int32_t FR_TagType;
enum : int32_t {
  FR_UnTag = 0,
  FR_TagAsPerson = 1,
  FR_TagAsOthers = 2,
  FR_TagAsNotAFace = 3,
};

// Whether the analysis reads the face tags a photo's metadata carries, and
// whether tagging writes the changed faces' tags into the image files.
struct FR_EmbedDataAccessMode {
  bool is_read = true;
  bool is_write = true;
};
static_assert(sizeof(FR_EmbedDataAccessMode) == 2, "two bools");

// A calendar date; month and day counted from 1.
struct FR_Date {
  int32_t nYear = 0;
  int32_t nMonth = 0;
  int32_t nDay = 0;
};
static_assert(sizeof(FR_Date) == 12, "three ints");

// The run status.
typedef int32_t FR_AnalyzeStatus;
enum : int32_t {
  FR_AnalyzeNone = 0,
  FR_AnalyzeAbort = 1,
  FR_AnalyzeDiskFull = 2,
  FR_AnalyzeNoEnoughMemory = 3,
  FR_AnalyzeDatabaseError = 4,
};

// Which group list the group queries and the group tagging address.
enum FR_RecvGroupType : int32_t {
  FR_GroupAll = 0,
  FR_Grouped = 1,
  FR_UnGrouped = 2,
  FR_OthersGroup = 3,
  FR_NotAFaceGroup = 4,
  FR_BatchGroup = 5,
  FR_FindPerson = 6,
  FR_FolderBase = 7,
  FR_CurrentAnalysis = 8,
};
static_assert(sizeof(FR_RecvGroupType) == 4, "32-bit kind");

struct FR_GroupRecvParam {
  FR_RecvGroupType type = FR_GroupAll;
  _TCHAR_SV szFolderName[512] = {};  // FR_FolderBase only
};
static_assert(sizeof(FR_GroupRecvParam) == 516, "the kind, the folder name");
static_assert(offsetof(FR_GroupRecvParam, szFolderName) == 4, "the folder name after the kind");

// The search options; the caller keeps the threshold within 1 to 100.
struct FR_SearchOption {
  bool bSortByDate = false;
  bool bSortByScore = false;
  bool bSortByPersonCnt = false;
  int32_t nThreshold = 1;
};
static_assert(sizeof(FR_SearchOption) == 8, "three bools, the threshold");
static_assert(offsetof(FR_SearchOption, nThreshold) == 4, "the threshold aligned after the flags");

// The person ids of the face database: a positive value is a person's row;
// these three are the rest.
enum : int32_t {
  FR_PersonNone = -1,      // untagged
  FR_PersonOthers = -2,    // one of the other, unnamed people
  FR_PersonNotAFace = -3,  // a detection the user rejected
};

// The face database's day code of a date (month 1 to 12, day 1 to 31): 1
// January of year Y is Y x 373. Codes order like dates; they are not day
// counts.
constexpr int32_t DateCode(int32_t year, int32_t month, int32_t day) {
  return year * 373 + month * 31 + day - 32;
}

// One photo queued for analysis; `is_callback` asks the host for its pixels
// instead of reading the file.
struct FR_AnalysisFile {
  _TCHAR_SV path[512] = {};
  bool is_callback = false;
};
static_assert(sizeof(FR_AnalysisFile) == 513 && offsetof(FR_AnalysisFile, is_callback) == 512,
              "the path, the flag");

// The counters of the current run: time sums in seconds and the photos
// counted so far.
struct FR_AnalyzeInfo {
  float fTotalTime = 0;
  float fLoadTime = 0;
  float fResizeTime = 0;
  float fDetectTime = 0;
  float fLastPhotoTime = 0;
  int32_t nPhotoCnt = 0;
};
static_assert(sizeof(FR_AnalyzeInfo) == 24 && offsetof(FR_AnalyzeInfo, nPhotoCnt) == 20, "five floats, a count");

// A notification: only the command code is filled.
struct FR_NotifyCommand {
  int32_t nCommand = 0;
};
static_assert(sizeof(FR_NotifyCommand) == 4, "the command code");

enum : int32_t {
  FR_CMD_ANALYZE_FINISH = 0x8072,
  FR_CMD_ANALYZE_ABORT = 0x8073,
  FR_CMD_ANALYZE_TERMINATE_DISK_FULL = 0x8074,
  FR_CMD_ANALYZE_TERMINATE_NO_ENOUGH_MEMORY = 0x8075,
  FR_CMD_ANALYZE_TERMINATE_DATABASE_ERROR = 0x8076,
  FR_CMD_FINDPERSON_FINISH = 0x8077,
};

// One image described for the host: 3 channels of 8 bits (blue, green, red),
// `nHeight` rows of `nStride` bytes (a multiple of 4) from `pData`.
struct SV_ImageData {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  int32_t nChannels = 0;
  uint8_t reserved[8] = {};
  uint8_t* pData = nullptr;
};
static_assert(sizeof(SV_ImageData) == 32 && offsetof(SV_ImageData, pData) == 24, "four ints, 8 bytes, the pixels");

// The progress of one stored photo, handed to the progress callback; the
// pointers are valid only during the call (null when there is nothing).
struct FR_AnalysisPack {
  LPCTSTR_SV szFilePath = nullptr;
  int32_t nCompletePhotoCnt = 0;
  float fAvgProcessTime = 0;
  float fNowProcessTime = 0;
  int32_t nOrientation = 0;
  int32_t nFaceCnt = 0;
  int32_t* pFaceIDs = nullptr;
  SV_Rect* pFaceRects = nullptr;
  SV_ImageData* imgSrc = nullptr;
  SV_ImageData* imgTN = nullptr;
};
static_assert(sizeof(FR_AnalysisPack) == 64 && offsetof(FR_AnalysisPack, nCompletePhotoCnt) == 8 &&
                  offsetof(FR_AnalysisPack, nFaceCnt) == 24 && offsetof(FR_AnalysisPack, pFaceIDs) == 32 &&
                  offsetof(FR_AnalysisPack, imgTN) == 56,
              "the path, five numbers, four pointers");

// One face as the host sees it: its row, its photo, its tag (person_id -1
// unless tagged with a person) and its rectangle.
struct FR_FaceInfo {
  int32_t id = 0;
  _TCHAR_SV szFilePath[512] = {};
  FR_TagType tag_type = FR_UnTag;
  int32_t person_id = -1;
  SV_Rect org_rect = {};
};
static_assert(sizeof(FR_FaceInfo) == 540 && offsetof(FR_FaceInfo, tag_type) == 516 &&
                  offsetof(FR_FaceInfo, org_rect) == 524,
              "the id, the path, the tag, the person, the rectangle");

// The same with the face's pose after the path.
struct FR_FaceInfoEx {
  int32_t id = 0;
  char szFilePath[512] = {};
  int32_t face_pose = 0;
  FR_TagType tag_type = FR_UnTag;
  int32_t person_id = -1;
  SV_Rect org_rect = {};
};
static_assert(sizeof(FR_FaceInfoEx) == 544 && offsetof(FR_FaceInfoEx, face_pose) == 516 &&
                  offsetof(FR_FaceInfoEx, org_rect) == 528,
              "the pose between the path and the tag");

struct FR_GuessItem {
  int32_t person_id = -1;
  int32_t score = 0;
  FR_TagType tag_type = FR_UnTag;
};
static_assert(sizeof(FR_GuessItem) == 12, "the person, the score, the tag");

enum FR_GroupConfidence : int32_t { FR_Conf_High = 0, FR_Conf_Medium = 1, FR_Conf_Low = 2 };
enum FR_GroupType : int32_t { FR_Group_Normal = 0, FR_UnGroup = 1, FR_UnImportant = 2 };

// One group with its best guesses, best first.
struct FR_GroupInfo {
  int32_t id = 0;
  FR_GroupConfidence conf = FR_Conf_High;
  FR_GroupType type = FR_Group_Normal;
  FR_GuessItem guess[5];
};
static_assert(sizeof(FR_GroupInfo) == 72 && offsetof(FR_GroupInfo, guess) == 12, "three ints, five guesses");

struct FR_GroupSize {
  int32_t id = 0;
  int32_t face_cnt = 0;
};
static_assert(sizeof(FR_GroupSize) == 8, "the group, its face count");

// The database's counts.
struct FR_Status {
  int32_t nNumFolder = 0;
  int32_t nNumPhoto = 0;
  int32_t nNumFace = 0;
  int32_t nNumPerson = 0;
  int32_t nNumGroup = 0;
};
static_assert(sizeof(FR_Status) == 20, "five counts");

// The kinds of recorded tagging actions, held in a record's nType.
enum AM_ActionType : int32_t {
  AM_AddGroupToPerson = 1,
  AM_AddFacesToPerson = 2,
  AM_AddFacesToNotPerson = 3,
  AM_AddGroupToOthers = 4,
  AM_AddFacesToOthers = 5,
  AM_AddGroupToNotAFace = 6,
  AM_AddFacesToNotAFace = 7,
  AM_AddNewFaceToPerson = 8,
  AM_AddPerson = 9,
  AM_AddGroupToNewPerson = 10,
  AM_AddFacesToNewPerson = 11,
  AM_DeletePerson = 12,
  AM_RenamePerson = 13,
  AM_RemoveOnePersonFacesTaggedInfo = 14,
  AM_RemoveFaces = 15,
  AM_BatchApply = 16,
};

// What UndoEx and RedoEx report of the record they reverted or applied.
struct AM_UserActionElement {
  int32_t nType;
  int32_t nPersonID;
  int32_t nSrcPersonID;
};
static_assert(sizeof(AM_UserActionElement) == 12 && offsetof(AM_UserActionElement, nType) == 0 &&
                  offsetof(AM_UserActionElement, nPersonID) == 4 && offsetof(AM_UserActionElement, nSrcPersonID) == 8,
              "the type, the person, the source person");

// A person's birthday and description, each zero-terminated UTF-8 text.
struct FR_PersonData {
  _TCHAR_SV birthday[256] = {};
  _TCHAR_SV description[1024] = {};
};
static_assert(sizeof(FR_PersonData) == 1280, "the birthday, the description");

// One photo found by the person search: 0 when every searched person is
// tagged in it, 1 when one was found by likeness; its path, date and size,
// the rectangle around the faces that account for the persons, and their
// summed distance.
typedef int32_t FR_SearchType;
enum : int32_t {
  FR_Search_Label = 0,          // every searched person is tagged in the photo
  FR_Search_Similar = 1,        // found by likeness
  FR_Search_Cross_Similar = 2,  // found by likeness
};
struct FR_SearchItem {
  FR_SearchType type = FR_Search_Label;
  _TCHAR_SV szPhoto[512] = {};
  FR_Date photo_time = {};
  SV_Rect roi_rect = {};
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  float similarity_distance = 0.0f;
};
static_assert(sizeof(FR_SearchItem) == 556 && offsetof(FR_SearchItem, photo_time) == 516 &&
                  offsetof(FR_SearchItem, roi_rect) == 528 && offsetof(FR_SearchItem, nWidth) == 544 &&
                  offsetof(FR_SearchItem, similarity_distance) == 552,
              "the kind, the path, the date, the rectangle, the size, the distance");
struct FR_GuessItem;

extern "C" {

// Nonzero when the size of the photo at `path` was given.
typedef int (*SV_FuncRequestImageSizeType)(const char* path, uint32_t* width, uint32_t* height);
// Fills `buffer` with the photo's pixels.
typedef int (*SV_FuncRequestImageBufferType)(const char* path, unsigned char* buffer, uint32_t width,
                                             uint32_t height, uint32_t stride);
// The same, with the context the host registered handed back first.
typedef int (*SV_FuncRequestImageSizeExType)(void* context, const char* path, uint32_t* width,
                                             uint32_t* height);
typedef int (*SV_FuncRequestImageBufferExType)(void* context, const char* path, unsigned char* buffer,
                                               uint32_t width, uint32_t height, uint32_t stride);

// The faces the host knows for the photo at `path`: count entries in each of
// the three arrays it hands out; nonzero when it answered. Called on the
// analysis threads.
typedef int (*SV_FuncGetFaceInfoType)(void* userData, const char* path, SV_Rect** rects, SV_String** names,
                                      FR_TagType** types, int& count);
// Gives back what the get callback handed out (called once after every get
// call, also a failed one).
typedef void (*SV_FuncFreeFaceInfoType)(void* userData, SV_Rect** rects, SV_String** names, FR_TagType** types,
                                        int count);

// The analysis progress (called on the save thread), the notifications
// (called on the analysis and person-group search threads) and each search
// result.
typedef void (*FR_FuncUpdateAnalyzeProgressType)(void* context, const FR_AnalysisPack& pack);
typedef void (*FR_FuncNotifyType)(void* context, const FR_NotifyCommand& command);
typedef void (*FR_FuncFuzzySearchType)(FR_SearchItem item);

}  // extern "C"

// The engine object's two views, reached by position: IFaceRecog from 0 to
// 106, then the two destructor entries (Itanium layout); IFaceRecogEx from 0
// to 26, without a destructor (the object is destroyed through its
// IFaceRecog view only). An operation is only ever added at the end. Every
// operation answers a result code (S_OK, E_FAIL 0x80000008, ...); AddRef and
// Release change nothing and answer 0.
class IFaceRecog {
 public:
  virtual int32_t AddRef() = 0;  // 0
  virtual int32_t Release() = 0;  // 1
  virtual HRESULT InitDataBase(const char* folder) = 0;  // 2
  virtual HRESULT SetEmbedDataAccessMode(const FR_EmbedDataAccessMode& mode) = 0;  // 3
  virtual HRESULT GetEmbedDataAccessMode(FR_EmbedDataAccessMode& mode) = 0;  // 4
  virtual HRESULT SetReDetectFace(bool redetect) = 0;  // 5
  virtual HRESULT GetReDetectFace(bool& redetect) = 0;  // 6
  virtual HRESULT SetGroupMaxFaceCnt(int count) = 0;  // 7
  virtual HRESULT GetGroupMaxFaceCnt(int& count) = 0;  // 8
  virtual HRESULT SetNotifyWnd(void* window) = 0;  // 9
  virtual HRESULT SetCallbackContext(void* context) = 0;  // 10
  virtual HRESULT SetAnalyzeProgressContext(void* context) = 0;  // 11
  virtual HRESULT SetUpdateAnalyzeProgressCallback(FR_FuncUpdateAnalyzeProgressType callback) = 0;  // 12
  virtual HRESULT SetCallbackImageSize(int size) = 0;  // 13
  virtual HRESULT SetCallbackToGetFaceInfo(void* context, SV_FuncGetFaceInfoType getInfo, SV_FuncFreeFaceInfoType freeInfo) = 0;  // 14
  virtual HRESULT SetCallbackNotify(FR_FuncNotifyType callback) = 0;  // 15
  virtual HRESULT AddToAnalyze(const FR_AnalysisFile& file) = 0;  // 16
  virtual HRESULT StartAnalyze() = 0;  // 17
  virtual HRESULT GetAnalyzeProgress(int& progress) = 0;  // 18
  virtual HRESULT AbortAnalyze() = 0;  // 19
  virtual HRESULT GetAnalyzeCount(int& count) = 0;  // 20
  virtual HRESULT ClearAnalyzeList() = 0;  // 21
  virtual HRESULT SetAnalyzePriority(int level) = 0;  // 22
  virtual HRESULT GetAnalyzePriority(int& level) = 0;  // 23
  virtual HRESULT IsRunning(bool& running) = 0;  // 24
  virtual HRESULT CreateSVStrings(SV_String** strings, int count) = 0;  // 25
  virtual HRESULT ReleaseSVStrings(SV_String** strings) = 0;  // 26
  virtual HRESULT AddPerson(const char* name, int& personId) = 0;  // 27
  virtual HRESULT DeletePerson(int personId) = 0;  // 28
  virtual HRESULT RenamePerson(int personId, const char* name) = 0;  // 29
  virtual HRESULT IsFolderExist(const char* folder, bool& exists) = 0;  // 30
  virtual HRESULT IsPhotoExist(const char* path, bool& exists) = 0;  // 31
  virtual HRESULT RenamePhotoPath(const char* newPath, const char* oldPath) = 0;  // 32
  virtual HRESULT RemovePhotos(const SV_String* paths, int count) = 0;  // 33
  virtual HRESULT RemoveFolders(const SV_String* folders, int count) = 0;  // 34
  virtual HRESULT QueryPhotoID(const char* path, int& photoId) = 0;  // 35
  virtual HRESULT GetPhotoSize(const char* path, int& width, int& height) = 0;  // 36
  virtual HRESULT SetPhotoSize(const char* path, int width, int height) = 0;  // 37
  virtual HRESULT GetStatus(FR_Status& status) = 0;  // 38
  virtual HRESULT SetGroupDateRange(const FR_Date& start, const FR_Date& end) = 0;  // 39
  virtual HRESULT GetGroupDateRange(FR_Date& start, FR_Date& end) = 0;  // 40
  virtual HRESULT SetReceiveGroupParam(const FR_GroupRecvParam& param) = 0;  // 41
  virtual HRESULT GetReceiveGroupParam(FR_GroupRecvParam& param) = 0;  // 42
  virtual HRESULT QueryFaceCnt(const char* path, int& count) = 0;  // 43
  virtual HRESULT QueryFaces(const char* path, FR_FaceInfo* faces) = 0;  // 44
  virtual HRESULT QueryAllFaceCnt(int& count) = 0;  // 45
  virtual HRESULT QueryAllFaces(FR_FaceInfo* faces) = 0;  // 46
  virtual HRESULT QueryFaceInfo(int faceId, FR_FaceInfo& face) = 0;  // 47
  virtual HRESULT QueryPersonCnt(int& count) = 0;  // 48
  virtual HRESULT QueryPersonIDs(int* ids) = 0;  // 49
  virtual HRESULT QueryPersonID(const char* name, int& personId) = 0;  // 50
  virtual HRESULT QueryPersonName(int personId, SV_String* name) = 0;  // 51
  virtual HRESULT QueryFolderCnt(int& count) = 0;  // 52
  virtual HRESULT QueryFolders(SV_String* folders) = 0;  // 53
  virtual HRESULT QueryPhotoCnt(int& count) = 0;  // 54
  virtual HRESULT QueryPhotos(SV_String* photos) = 0;  // 55
  virtual HRESULT QueryPhotoDate(const char* path, FR_Date& date) = 0;  // 56
  virtual HRESULT QueryFolderPhotoCnt(const char* folder, int& count) = 0;  // 57
  virtual HRESULT QueryFolderPhotos(const char* folder, SV_String* photos) = 0;  // 58
  virtual HRESULT QueryGroupCnt(int& count) = 0;  // 59
  virtual HRESULT QueryGroups(FR_GroupInfo* groups) = 0;  // 60
  virtual HRESULT QueryGroupFaceCnt(int groupId, int& count) = 0;  // 61
  virtual HRESULT QueryGroupFaceIDs(int groupId, int* ids) = 0;  // 62
  virtual HRESULT QueryPersonFaceCnt(int personId, int& count) = 0;  // 63
  virtual HRESULT QueryPersonFaceIDs(int personId, int* ids) = 0;  // 64
  virtual HRESULT AddGroupToPerson(int groupId, int personId) = 0;  // 65
  virtual HRESULT AddFacesToPerson(const int* faceIds, int count, int personId) = 0;  // 66
  virtual HRESULT AddOneFaceToPerson(int faceId, int personId) = 0;  // 67
  virtual HRESULT AddGroupToNewPerson(int groupId, const char* name, int& personId) = 0;  // 68
  virtual HRESULT AddFacesToNewPerson(const int* faceIds, int count, const char* name, int& personId) = 0;  // 69
  virtual HRESULT AddOneFaceToNewPerson(int faceId, const char* name, int& personId) = 0;  // 70
  virtual HRESULT AddGroupToOthers(int groupId) = 0;  // 71
  virtual HRESULT AddFacesToOthers(const int* faceIds, int count) = 0;  // 72
  virtual HRESULT AddOneFaceToOthers(int faceId) = 0;  // 73
  virtual HRESULT AddGroupToNotAFace(int groupId) = 0;  // 74
  virtual HRESULT AddFacesToNotAFace(const int* faceIds, int count) = 0;  // 75
  virtual HRESULT AddOneFaceToNotAFace(int faceId) = 0;  // 76
  virtual HRESULT AddNewFaceToPerson(const char* path, const SV_Rect& rect, int personId, int& faceId) = 0;  // 77
  virtual HRESULT AddFacesToNotPerson(const int* faceIds, int count, int personId) = 0;  // 78
  virtual HRESULT RemoveOnePersonFacesTaggedInfo(const int* faceIds, int count) = 0;  // 79
  virtual HRESULT RemoveAllTaggedInfo() = 0;  // 80
  virtual HRESULT RemoveFaces(const int* faceIds, int count) = 0;  // 81
  virtual HRESULT SetFaceRect(int faceId, const SV_Rect& rect) = 0;  // 82
  virtual HRESULT GetPersonData(int personId, FR_PersonData& data) = 0;  // 83
  virtual HRESULT SetPersonData(int personId, const FR_PersonData& data) = 0;  // 84
  virtual HRESULT SetSearchOption(FR_SearchOption option) = 0;  // 85
  virtual HRESULT GetSearchOption(FR_SearchOption& option) = 0;  // 86
  virtual HRESULT AddSearchPerson(int personId) = 0;  // 87
  virtual HRESULT SearchPerson(int& count) = 0;  // 88
  virtual HRESULT RetrieveSearchResult(FR_SearchItem* items) = 0;  // 89
  virtual HRESULT GuessGroups(FR_GroupInfo* groups, int count) = 0;  // 90
  virtual HRESULT GuessFace(int faceId, FR_GuessItem& guess) = 0;  // 91
  virtual HRESULT SetBatchGroupCnt(int minimum, int maximum) = 0;  // 92
  virtual HRESULT GetBatchGroupCnt(int& minimum, int& maximum) = 0;  // 93
  virtual HRESULT BatchGuess(bool& found) = 0;  // 94
  virtual HRESULT BatchApply(const int* groupIds, const FR_GuessItem* guesses, int count) = 0;  // 95
  virtual HRESULT StartFindPersonGroups(int personId, int option) = 0;  // 96
  virtual HRESULT GetFindPersonGroupsProgress(int& progress) = 0;  // 97
  virtual HRESULT AbortFindPersonGroups() = 0;  // 98
  virtual HRESULT Undo() = 0;  // 99
  virtual HRESULT Redo() = 0;  // 100
  virtual HRESULT CanUndo(bool& can) = 0;  // 101
  virtual HRESULT CanRedo(bool& can) = 0;  // 102
  virtual HRESULT QuerySyncQueueSize(int& size) = 0;  // 103
  virtual HRESULT PopUpSyncQueue() = 0;  // 104
  virtual HRESULT PopUpSyncQueueEx(const char*& path) = 0;  // 105
  virtual HRESULT ExportDatabase(const char* path, const int* personIds, int count) = 0;  // 106
  virtual ~IFaceRecog() = default;  // 107, 108
};

class IFaceRecogEx {
 public:
  virtual int32_t AddRef() = 0;  // 0
  virtual int32_t Release() = 0;  // 1
  virtual HRESULT FaceClustering() = 0;  // 2
  virtual HRESULT ClearDB() = 0;  // 3
  virtual HRESULT SetClusterMergeStrength(int strength) = 0;  // 4
  virtual HRESULT GetClusterMergeStrength(int& strength) = 0;  // 5
  virtual HRESULT QueryFacesEx(const char* path, FR_FaceInfoEx* faces) = 0;  // 6
  virtual HRESULT QueryEmbeddedFaceCnt(const char* path, int& count) = 0;  // 7
  virtual HRESULT QueryEmbeddedFaces(const char* path, FR_FaceInfo* faces) = 0;  // 8
  virtual HRESULT QueryAllGroupFaceCnt(FR_GroupSize* sizes) = 0;  // 9
  virtual HRESULT ClearUndoRedoQueue() = 0;  // 10
  virtual HRESULT GetAnalyzeInfo(FR_AnalyzeInfo& info) = 0;  // 11
  virtual HRESULT QueryFaceGroupInfo(int faceId, int& groupId, FR_RecvGroupType& kind) = 0;  // 12
  virtual HRESULT SetFuzzySearchCallback(FR_FuncFuzzySearchType callback) = 0;  // 13
  virtual HRESULT DumpFaceImagesOfAllPoeple(const char* folder) = 0;  // 14
  virtual HRESULT ClearFaceCache() = 0;  // 15
  virtual HRESULT UndoEx(AM_UserActionElement& action) = 0;  // 16
  virtual HRESULT RedoEx(AM_UserActionElement& action) = 0;  // 17
  virtual HRESULT IsAnalyzeAbort(bool& aborted) = 0;  // 18
  virtual HRESULT SetThreadCount(int count) = 0;  // 19
  virtual HRESULT GetThreadCount(int& count) = 0;  // 20
  virtual HRESULT SetClusterType(int type) = 0;  // 21
  virtual HRESULT SetEnableCUDA(bool enable) = 0;  // 22
  virtual HRESULT GetEnableCUDA(bool& enable) = 0;  // 23
  virtual HRESULT SetEnableDC(bool enable) = 0;  // 24
  virtual HRESULT GetEnableDC(bool& enable) = 0;  // 25
  virtual HRESULT SyncDataBase(const char* path) = 0;  // 26

 protected:
  ~IFaceRecogEx() = default;
};
