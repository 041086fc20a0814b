// One image file's list of face regions as the tag writer sees it: read from
// the file's XMP packet (the Microsoft Photo 1.2 region schema, with three
// fields of our own in its region namespace), found and edited by rectangle,
// and written back one region at a time or all together. Every Load and
// Commit opens the file and parses its packet again; nothing is cached.
//
// Layout: MP:RegionInfo (struct) / MPRI:Regions (bag of structs); region i
// of the list is item i + 1, with the simple fields MPREG:Rectangle,
// AlternateRectangle, AlternateProperty, PersonTagType and
// PersonDisplayName. Rectangles are stored as fractions of the pixel space
// ("%.6f, %.6f, %.6f, %.6f": left, top, width, height).
#pragma once

#include <exempi/xmp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "face/include/FaceEmbedInterfaces.h"

namespace face {
inline namespace VX_FACE_NS {

// The field groups of Commit.
enum : int {
  kFieldRectangle = 1,
  kFieldAlternateRectangle = 2,
  kFieldAlternateProperty = 4,
  kFieldTag = 8,  // PersonTagType and PersonDisplayName
  kFieldAll = 15,
};

// The namespaces of the region layout, as registered by Initialize.
extern const char kPhotoNamespace[];       // "MP"
extern const char kRegionInfoNamespace[];  // "MPRI"
extern const char kRegionNamespace[];      // "MPREG"

// The stored Rectangle text of (left, top)-(right, bottom) in a W x H pixel
// space; empty when the space has no positive size.
std::string RectangleText(int32_t left, int32_t top, int32_t right, int32_t bottom, int width, int height);
// The pixel rectangle of a stored Rectangle text in a W x H pixel space.
FE_Rect RectangleFromText(const char* text, int width, int height);
// Whether two rectangles overlap by at least 90 % of each.
bool RectanglesMatch(const FE_Rect& face, const FE_Rect& rect);
// The face's name by the naming rule: a name of 1 to 254 bytes is copied and
// makes the tag type a person's; any other leaves the face as it was.
void SetName(FE_Face& face, const char* name);

class FaceEmbedImage {
 public:
  FaceEmbedImage() = default;

  // The toolkit and the three namespaces, for the whole process: the first
  // Initialize starts them, each further one counts one more user, and the
  // UnInitialize of the last user shuts the toolkit down.
  static bool Initialize();
  static bool UnInitialize();

  bool Setup(const char* path, int width, int height, int altWidth, int altHeight);
  static bool IsSupportFormat(const char* path);
  bool Load();

  int GetFaceCount() const { return int(faces_.size()); }
  void GetFaces(FE_Face* faces, int capacity) const;
  void GetFacesEx(FE_FaceEx* faces, int capacity) const;
  bool GetSingleFaceEx(FE_FaceEx& face, const FE_Rect& rect) const;
  bool FaceRectToFaceIndex(const FE_Rect& rect, int& index) const;
  bool FaceIDToFaceIndex(int faceId, int& index) const;
  int GetAvailableFaceID() const;

  int AddFace(const FE_Face& face);
  int AddFaceEx(const FE_FaceEx& face);
  int RemoveFace(const FE_Rect& rect);
  bool SetFaceName(const FE_Rect& rect, const char* name, int& faceId);
  bool RemoveFaceName(const FE_Rect& rect, int& faceId);
  bool SetFaceAsOthers(const FE_Rect& rect, int& faceId);
  bool SetFaceAsNotFace(const FE_Rect& rect, int& faceId);
  bool SetFaceRect(const FE_Rect& rect, const FE_Rect& newRect, int& faceId);
  bool SetFaceRepresentative(const FE_Rect& rect, bool representative, int& faceId);
  void DispatchFaceIDs();

  // The file rewritten with the fields `groups` of face `faceId`, or, when
  // no face has that id, without region faceId + 1.
  bool Commit(int faceId, int groups);
  // The file rewritten with every face of the list as regions 1 to n.
  bool Commit();
  bool ForceCommit() { return Commit(); }
  bool ReEncodeToCommit() { return Commit(); }

  // The fields `groups` of `face` written into region face.faceIndex + 1 of
  // `meta` (appended when it does not exist): S_OK, E_FAIL on a toolkit
  // error, E_POINTER without an object.
  HRESULT WriteFace(XmpPtr meta, const FE_FaceEx& face, int groups) const;
  // Region `faceId` + 1 deleted from `meta`: S_OK, E_FAIL on a toolkit
  // error, E_POINTER without an object.
  static HRESULT DeleteRegion(XmpPtr meta, int faceId);

  const std::vector<FE_FaceEx>& Faces() const { return faces_; }

 private:
  bool ReadRegions(XmpPtr meta);
  // The first face matching `rect` changed by `change`; its id in faceId.
  template <class Change>
  bool EditMatching(const FE_Rect& rect, int& faceId, Change change);
  bool Tag(const FE_Rect& rect, int32_t tagType, int& faceId);

  std::string path_;
  int width_ = -1;
  int height_ = -1;
  int altWidth_ = -1;
  int altHeight_ = -1;
  std::vector<FE_FaceEx> faces_;
};

}  // namespace VX_FACE_NS
}  // namespace face
