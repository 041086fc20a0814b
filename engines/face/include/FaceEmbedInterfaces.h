// The tag writer's boundary: the face region records, the two interface
// identifiers, the two interfaces of the tag writer object with their
// operations in table order, and the plug-in's two exports. The face engine
// and the tag writer plug-in are built apart and reach each operation by
// its position in the table (Itanium layout: the two destructor entries,
// QueryInterface, then the operations as declared below), so an operation
// is only ever added at the end of its interface, and the records keep the
// sizes asserted here.
//
// Every operation answers S_OK (Initialize also 1) or E_FAIL (0x80000008).
// Rectangles are in pixels of the width and height given with the call;
// alternate rectangles in pixels of the alternate size.
#pragma once

#include <cstdint>

#include "platform/VxInterfaceId.h"
#include "platform/VxResult.h"

// The tag writer's reading view (the factory makes it) and editing view
// (reached through QueryInterface). All 24 bytes are compared.
inline constexpr VxInterfaceId IID_FACEEMBED = {
    0xEE65DC6Bu, 0x898E, 0x4C67, {0x83, 0x0B, 0x50, 0x24, 0xBE, 0x44, 0x6F, 0xBD}, 0};
inline constexpr VxInterfaceId IID_FACEEMBED_EX = {
    0x565E0094u, 0x1522, 0x44C7, {0x80, 0x41, 0x5D, 0x64, 0xF8, 0xB9, 0xC5, 0xED}, 0};

// The tag types of a region: none, a person's name, Others, not a face.
enum : int32_t {
  FE_TAG_NONE = 0,
  FE_TAG_PERSON = 1,
  FE_TAG_OTHERS = 2,
  FE_TAG_NOT_A_FACE = 3,
};

struct FE_Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// One face region: its rectangle, tag type and person name (NUL-terminated;
// at most 254 bytes are taken) and its place in the file's region list.
class FE_Face {
 public:
  virtual ~FE_Face() = default;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t tagType = FE_TAG_NONE;
  char name[256] = {};
  int32_t faceIndex = 0;
};
static_assert(sizeof(FE_Face) == 8 + 5 * 4 + 256 + 4, "table pointer, five ints, the name, the index");

// The region with its four property values (written to the file together)
// and its rectangle on the alternate grid.
class FE_FaceEx : public FE_Face {
 public:
  int32_t pose = 1;
  int32_t neighbor = 10;
  int32_t importance = 1;
  int32_t representative = 0;  // 0 or 1
  int32_t altLeft = 0;
  int32_t altTop = 0;
  int32_t altRight = 0;
  int32_t altBottom = 0;
};
static_assert(sizeof(FE_FaceEx) == sizeof(FE_Face) + 8 * 4, "four property values, the alternate rectangle");

// Each interface derives from its own copy of the root, so each table begins
// with the two destructor entries and QueryInterface.
class IFaceEmbedBase {
 public:
  virtual ~IFaceEmbedBase() = default;
  // The editing view for IID_FACEEMBED_EX with S_OK; otherwise null and
  // E_FAIL (a null `ppInterface`: E_FAIL). No reference is counted.
  virtual HRESULT QueryInterface(const VxInterfaceId& iid, void** ppInterface) = 0;
};

class IFaceEmbed : public IFaceEmbedBase {
 public:
  virtual HRESULT Initialize() = 0;                                                                 // 3
  virtual HRESULT QueryEmbedFaceCount(const char* path, int& count, int width, int height) = 0;    // 4
  virtual HRESULT QueryEmbedFaces(const char* path, FE_Face* faces, int capacity, int width,
                                  int height) = 0;                                                  // 5
  virtual HRESULT UnInitialize() = 0;                                                               // 6
};

class IFaceEmbedEx : public IFaceEmbedBase {
 public:
  virtual HRESULT QueryEmbedFacesEx(const char* path, FE_FaceEx* faces, int capacity, int width, int height,
                                    int altWidth, int altHeight) = 0;                               // 3
  virtual HRESULT QueryEmbedFaceExInfo(const char* path, FE_FaceEx& face, const FE_Rect& rect, int width,
                                       int height) = 0;                                             // 4
  virtual HRESULT NewFaceInfo(const char* path, const FE_Face* faces, int count, int width,
                              int height) = 0;                                                      // 5
  virtual HRESULT NewFaceInfoEx(const char* path, const FE_FaceEx* faces, int count, int width, int height,
                                int altWidth, int altHeight) = 0;                                   // 6
  virtual HRESULT AddFace(const char* path, const FE_Face& face, int width, int height) = 0;       // 7
  virtual HRESULT RemoveFace(const char* path, const FE_Rect& rect, int width, int height) = 0;    // 8
  virtual HRESULT SetFaceName(const char* path, const FE_Rect& rect, const char* name, int width,
                              int height) = 0;                                                      // 9
  virtual HRESULT SetFaceAsOthers(const char* path, const FE_Rect& rect, int width, int height) = 0;   // 10
  virtual HRESULT SetFaceAsNotFace(const char* path, const FE_Rect& rect, int width, int height) = 0;  // 11
  virtual HRESULT SetFaceRect(const char* path, const FE_Rect& oldRect, const FE_Rect& newRect, int width,
                              int height) = 0;                                                      // 12
  virtual HRESULT SetFaceRepresentative(const char* path, const FE_Rect& rect, bool representative, int width,
                                        int height) = 0;                                            // 13
  virtual HRESULT RemoveFaceName(const char* path, const FE_Rect& rect, int width, int height) = 0;    // 14
};

// The plug-in's exports (C linkage), found by name:
//   CreateFaceEmbedObject   a new object for IID_FACEEMBED, stored through
//                           ppObject as its IFaceEmbed view: S_OK; any
//                           other identifier: null and E_FAIL; a null
//                           ppObject: E_FAIL.
//   ReleaseFaceEmbedObject  destroys *ppObject and stores null; nothing when
//                           ppObject or *ppObject is null; always S_OK.
// The identifier crosses as an address.
extern "C" {
typedef HRESULT (*FE_CreateFaceEmbedObjectFn)(const VxInterfaceId* iid, void** ppObject);
typedef HRESULT (*FE_ReleaseFaceEmbedObjectFn)(IFaceEmbed** ppObject);
}
