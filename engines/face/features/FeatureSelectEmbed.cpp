// The feature extractor's faces from the host and from the photo file's
// metadata, and the faces written back into it through the tag writer.
#include <cstring>
#include <memory>
#include <new>

#include "face/base/EngineServices.h"
#include "face/base/FaceEmbedEntries.h"
#include "face/features/AbnormalExit.h"
#include "face/features/FeatureSelect.h"

namespace face {
inline namespace VX_FACE_NS {

namespace {

// The two codes let the fault report tell a missing base object from a missing extended view.
constexpr int kNoFaceEmbedLine = 2402;
constexpr int kNoFaceEmbedExLine = 2403;

// The most faces a host answer may carry.
constexpr int kMaxHostFaces = 10000;
// The longest name a region takes, in bytes (with its terminator 255).
constexpr size_t kMaxRegionName = 254;

// The tag writer's poses and the engine's are the same numbers.
constexpr int32_t FrPoseToFePoseTable[8] = {0, 1, 2, 3, 4, 5, 6, 7};
// Both tables are identities, so a pose of 0 to 7 passes unchanged either way; what MapPose adds
// is the bound, where -1 and 9 both give 0.
constexpr int32_t FePoseToFrPoseTable[8] = {0, 1, 2, 3, 4, 5, 6, 7};

// The difference and the sum of two coordinates, wrapped to 32 bits rather
// than overflowing on values from outside.
int32_t Span(int32_t from, int32_t to) { return int32_t(int64_t(to) - from); }
// Undoes Span: left 40 and right 100 give span 60, and 40 + 60 gives 100 again. This holds for
// wrapped values too: from INT32_MIN to INT32_MAX the span wraps to -1, and INT32_MIN plus -1
// wraps back to INT32_MAX.
int32_t End(int32_t from, int32_t span) { return int32_t(int64_t(from) + span); }

// A pose outside the tables counts as no pose.
int32_t MapPose(const int32_t (&table)[8], int32_t pose) { return pose >= 0 && pose < 8 ? table[pose] : 0; }

// n default regions, or null when memory is short or n is negative.
std::unique_ptr<FE_FaceEx[]> MakeRegions(int n) {
  if (n < 0) return nullptr;
  // Zero faces still get an array of one, so a null result means failure and never an empty list.
  return std::unique_ptr<FE_FaceEx[]>(new (std::nothrow) FE_FaceEx[size_t(n) > 0 ? size_t(n) : 1]);
}

}  // namespace

// One non-empty name is enough. The Retrieve methods also store the "others" and "not a face"
// marks as names, so this does not tell a person's name from a mark.
bool IsNameTagged(const std::vector<AuxTagInfo>& tags) {
  for (const AuxTagInfo& tag : tags) {
    if (!tag.name.empty()) return true;
  }
  return false;
}

// Gets the base object first, then asks it for the extended view, and initialises the object only
// when both are there. A missing create entry and a failed create both end as a null m_pFaceEmbed.
void CFeatureSelect::InitFaceEmbedInterfaces() {
  m_pFaceEmbed = nullptr;
  m_pFaceEmbedEx = nullptr;
  if (const FE_CreateFaceEmbedObjectFn create = FaceEmbedCreateEntry()) {
    void* object = nullptr;
    if (create(&IID_FACEEMBED, &object) == S_OK) m_pFaceEmbed = static_cast<IFaceEmbed*>(object);
  }
  // Without either view the extractor is unusable: AllocateResource answers
  // 0. The fault gets the fatal check's report, but the process goes on: a
  // plug-in that ended its host here would take the editor down, with the
  // user's unsaved work, over a tag writer the engine can do without.
  if (m_pFaceEmbed == nullptr) {
    ReportFeatureSelectFault(kNoFaceEmbedLine);
    return;
  }
  void* view = nullptr;
  if (m_pFaceEmbed->QueryInterface(IID_FACEEMBED_EX, &view) == S_OK) m_pFaceEmbedEx = static_cast<IFaceEmbedEx*>(view);
  if (m_pFaceEmbedEx == nullptr) {
    ReportFeatureSelectFault(kNoFaceEmbedExLine);
    // m_pFaceEmbed stays set here while m_pFaceEmbedEx is null, so one pointer being set says
    // nothing about the other.
    return;
  }
  m_pFaceEmbed->Initialize();
}

void CFeatureSelect::UnInitFaceEmbedInterfaces() {
  if (m_pFaceEmbed != nullptr) {
    m_pFaceEmbed->UnInitialize();
    if (const FE_ReleaseFaceEmbedObjectFn release = FaceEmbedReleaseEntry()) release(&m_pFaceEmbed);
  }
  // Both pointers are cleared together, since the extended view came from the object just given
  // up. A second call then finds null and does nothing.
  m_pFaceEmbed = nullptr;
  m_pFaceEmbedEx = nullptr;
}

void CFeatureSelect::SetCallbackToGetFaceInfo(void* userData, SV_FuncGetFaceInfoType get,
                                              SV_FuncFreeFaceInfoType free) {
  m_pFaceInfoUserData = userData;
  m_pfnGetFaceInfo = get;
  m_pfnFreeFaceInfo = free;
}

int CFeatureSelect::CallbackToGetFaceInfo(const char* path, SV_Rect** rects, SV_String** names,
                                          FR_TagType** types, int& count) {
  // The getter's arrays go back through the free callback, so without that callback the getter is
  // not called at all.
  if (m_pfnGetFaceInfo == nullptr || m_pfnFreeFaceInfo == nullptr) return 0;
  return m_pfnGetFaceInfo(m_pFaceInfoUserData, path, rects, names, types, count);
}

void CFeatureSelect::CallbackToFreeFaceInfo(SV_Rect** rects, SV_String** names, FR_TagType** types, int count) {
  if (m_pfnFreeFaceInfo != nullptr) m_pfnFreeFaceInfo(m_pFaceInfoUserData, rects, names, types, count);
}

bool CFeatureSelect::RetrieveFaceFromAP(const char* path, std::vector<FR_Face>& faces,
                                        std::vector<AuxTagInfo>& tags) {
  // Null pointers and a count of 0 give the free call below defined values even when the getter is
  // not called or writes nothing.
  SV_Rect* rects = nullptr;
  SV_String* names = nullptr;
  FR_TagType* types = nullptr;
  int count = 0;
  bool result = false;
  if (CallbackToGetFaceInfo(path, &rects, &names, &types, count) != 0) {
    // Only an answer that covers its count is read.
    const bool sane =
        count >= 0 && count <= kMaxHostFaces && (count == 0 || (rects && names && types));
    if (sane) {
      // Cleared only once the answer has passed the checks; a refused or failed one leaves the
      // caller's lists as they were.
      faces.clear();
      tags.clear();
      for (int i = 0; i < count; ++i) {
        FR_Face face;
        face.x = rects[i].left;
        face.y = rects[i].top;
        face.width = Span(rects[i].left, rects[i].right);
        face.height = Span(rects[i].top, rects[i].bottom);
        // The host gives only rectangle, name and type, so pose, neighbor and importance get fixed
        // values.
        face.pose = 1;
        face.neighbor = 10;
        face.importance = 1;
        AuxTagInfo tag;
        if (types[i] == FE_TAG_OTHERS) tag.name = kOthersTagName;
        if (types[i] == FE_TAG_NOT_A_FACE) tag.name = kNotAFaceTagName;
        // Comes after the type checks so that a non-empty host name wins: type FE_TAG_OTHERS with
        // the name "Ann" is stored as "Ann".
        if (names[i].text != nullptr && names[i].text[0] != '\0') tag.name = names[i].text;
        faces.push_back(face);
        tags.push_back(std::move(tag));
      }
      // An empty answer clears both lists yet returns false, unlike RetrievesFaceFromXmpTag, which
      // returns true for zero faces.
      result = count != 0;
    }
  }
  // Runs on every path, also after a refused count, and must come after the loop, which still
  // reads the arrays.
  CallbackToFreeFaceInfo(&rects, &names, &types, count);
  return result;
}

bool CFeatureSelect::RetrievesFaceFromXmpTag(const char* path, std::vector<FR_Face>& faces,
                                             std::vector<AuxTagInfo>& tags, int width, int height, int altWidth,
                                             int altHeight) {
  if (m_pFaceEmbed == nullptr || m_pFaceEmbedEx == nullptr) return false;
  int n = 0;
  if (m_pFaceEmbed->QueryEmbedFaceCount(path, n, width, height) < 0 || n < 0) return false;
  std::unique_ptr<FE_FaceEx[]> regions = MakeRegions(n);
  if (!regions) return false;
  if (m_pFaceEmbedEx->QueryEmbedFacesEx(path, regions.get(), n, width, height, altWidth, altHeight) < 0)
    return false;
  // Both queries have succeeded by now, so an earlier failure keeps the caller's old lists. From
  // here faces and tags grow in step, with one index serving both.
  faces.clear();
  tags.clear();
  for (int i = 0; i < n; ++i) {
    const FE_FaceEx& region = regions[i];
    FR_Face face;
    face.x = region.left;
    face.y = region.top;
    face.width = Span(region.left, region.right);
    face.height = Span(region.top, region.bottom);
    face.pose = MapPose(FePoseToFrPoseTable, region.pose);
    face.neighbor = region.neighbor;
    face.importance = region.importance;
    face.rx = region.altLeft;
    face.ry = region.altTop;
    face.rwidth = Span(region.altLeft, region.altRight);
    face.rheight = Span(region.altTop, region.altBottom);
    AuxTagInfo tag;
    tag.representative = region.representative != 0;
    switch (region.tagType) {
      case FE_TAG_PERSON:
        // strnlen stops at the end of the array, so a name stored without a terminator is not read
        // past its field.
        tag.name.assign(region.name, strnlen(region.name, sizeof(region.name)));
        break;
      case FE_TAG_OTHERS:
        tag.name = kOthersTagName;
        break;
      case FE_TAG_NOT_A_FACE:
        tag.name = kNotAFaceTagName;
        break;
      // Any other type leaves the name empty, which IsNameTagged counts as untagged.
      default:
        break;
    }
    faces.push_back(face);
    tags.push_back(std::move(tag));
  }
  return true;
}

// The reverse of RetrievesFaceFromXmpTag: widths and heights become right and bottom edges again,
// and the special names become tag types.
bool CFeatureSelect::EmbedFaceIntoXmpTag(const char* path, const std::vector<FR_Face>& faces,
                                         const std::vector<AuxTagInfo>& tags, int width, int height,
                                         int altWidth, int altHeight) {
  if (m_pFaceEmbedEx == nullptr || faces.size() > size_t(INT32_MAX)) return false;
  const int n = int(faces.size());
  std::unique_ptr<FE_FaceEx[]> regions = MakeRegions(n);
  if (!regions) return false;
  // Tags are matched to faces by index, so lists of different length are not paired at all: 3
  // faces with 2 tags are written with no tags.
  const bool withTags = tags.size() == faces.size();
  for (int i = 0; i < n; ++i) {
    const FR_Face& face = faces[size_t(i)];
    FE_FaceEx& region = regions[i];
    region.left = face.x;
    region.top = face.y;
    region.right = End(face.x, face.width);
    region.bottom = End(face.y, face.height);
    region.pose = MapPose(FrPoseToFePoseTable, face.pose);
    region.neighbor = face.neighbor;
    region.importance = face.importance;
    region.altLeft = face.rx;
    region.altTop = face.ry;
    region.altRight = End(face.rx, face.rwidth);
    region.altBottom = End(face.ry, face.rheight);
    if (!withTags) continue;
    const AuxTagInfo& tag = tags[size_t(i)];
    region.representative = tag.representative ? 1 : 0;
    if (tag.name.empty()) continue;
    // The special names must be tested before the person case, or they would be written as
    // people's names.
    if (tag.name == kOthersTagName) {
      region.tagType = FE_TAG_OTHERS;
    } else if (tag.name == kNotAFaceTagName) {
      region.tagType = FE_TAG_NOT_A_FACE;
    } else if (tag.name.size() <= kMaxRegionName) {
      region.tagType = FE_TAG_PERSON;
      std::memcpy(region.name, tag.name.c_str(), tag.name.size() + 1);
    }
  }
  return m_pFaceEmbedEx->NewFaceInfoEx(path, regions.get(), n, width, height, altWidth, altHeight) >= 0;
}

// Leaves both lists untouched; the result is 0 for any input.
int32_t CFeatureSelect::RetrieveFacesFromEXIF(const char*, int32_t, std::vector<FR_Face>&,
                                              std::vector<AuxTagInfo>&) {
  return 0;
}

// The four output values are not written, so they keep whatever the caller put in them.
int32_t CFeatureSelect::GetImageInfoToQueryEmbedData(const char*, int&, int&, int&, int&) { return 0; }

}  // namespace VX_FACE_NS
}  // namespace face
