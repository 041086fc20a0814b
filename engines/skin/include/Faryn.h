// The skin-retouch engine's boundary: the records the edit tool module
// passes, the two interfaces of the engine object with their operations in
// table order, and the identifiers that name them. Callers in other
// deliverables reach each operation by its position in the table (Itanium
// layout: the two destructor entries, QueryInterface, then the operations as
// declared below), so an operation is only ever added at the end of its
// interface, and every record keeps the sizes and offsets asserted here.
//
// Results: 0 (S_OK), 1 (S_FALSE: nothing found or nothing to do) or
// 0x80000008 (E_FAIL: refused, models not loaded, engine not prepared, bad
// argument).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/VxInterfaceId.h"
#include "platform/VxResult.h"

// The engine's own image header, which two conversion slots take as it is;
// the caller only passes its address along.
namespace engutil {
inline namespace faryn {
struct QvImage;
}  // namespace faryn
}  // namespace engutil

// ---------------------------------------------------------------------------
// Identifiers. The factory accepts only IID_SKIN_BEAUTIFY; the extension
// interface is reached through QueryInterface. All 24 bytes are compared.

inline constexpr VxInterfaceId IID_SKIN_BEAUTIFY = {
    0x9D4C3686u, 0x842A, 0x41C5, {0xB1, 0x6A, 0x39, 0x4C, 0xAE, 0x69, 0x6C, 0x50}, 0};
inline constexpr VxInterfaceId IID_SKIN_BEAUTIFY_EX = {
    0x470D40DBu, 0x8360, 0x458B, {0xB1, 0xF4, 0x18, 0x6F, 0x90, 0x0F, 0xE9, 0xE9}, 0};

// ---------------------------------------------------------------------------
// Records (all integers signed 32-bit)

// A 16-bit image: four unsigned 16-bit channels a pixel in the order B, G,
// R, A, linear-light ProPhoto (ROMM) RGB, 0 ... 65535. stride is in bytes;
// format is 0 (the intake accepts no other value). The engine never takes
// ownership of the pixels.
struct FY_Image {
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t format;
  unsigned char* p_data;
};

// The same five fields over 8-bit one-channel pixels (255 = selected).
struct FY_MaskImage {
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t format;
  unsigned char* p_data;
};

// A 16-bit BGRA image whose rows are not one block: p_rows holds `height`
// pointers, each at the first pixel of its row. The two middle words are
// ignored (the module passes 0 in the first).
struct FY_ImageChunk {
  int32_t width;
  int32_t height;
  int32_t reserved1;
  int32_t reserved2;
  unsigned char** p_rows;
};

// Right and bottom exclusive: width = right - left.
struct FY_Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Image pixel coordinates.
struct FY_Point32f {
  float x;
  float y;
};

// A plain landmark index into SB_FaceAlignData.
typedef int32_t SB_Face_LandmarkType;
inline constexpr int32_t kFaceLandmarkCount = 43;

// The landmarks of one face in the pixel coordinates of the analysed image:
// 0 to 36 from the face-shape regressor (eyes refined), 37 to 42 from the
// lip refinement.
struct SB_FaceAlignData {
  FY_Point32f points[kFaceLandmarkCount];
};

// 0 models not loaded (also: loading in progress), 1 loaded, 2 loading failed.
typedef int32_t SB_InternalModelState;
// 0 idle, 1 detecting, 2 done, 3 failed, 4 cancelled.
typedef int32_t SB_CollageDetectState;

static_assert(sizeof(FY_Image) == 24 && offsetof(FY_Image, stride) == 8 &&
                  offsetof(FY_Image, format) == 12 && offsetof(FY_Image, p_data) == 16,
              "FY_Image layout");
static_assert(sizeof(FY_MaskImage) == 24 && offsetof(FY_MaskImage, p_data) == 16, "FY_MaskImage layout");
static_assert(sizeof(FY_ImageChunk) == 24 && offsetof(FY_ImageChunk, reserved1) == 8 &&
                  offsetof(FY_ImageChunk, p_rows) == 16,
              "FY_ImageChunk layout");
static_assert(sizeof(FY_Rect) == 16 && offsetof(FY_Rect, right) == 8 && offsetof(FY_Rect, bottom) == 12,
              "FY_Rect layout");
static_assert(sizeof(FY_Point32f) == 8 && offsetof(FY_Point32f, y) == 4, "FY_Point32f layout");
static_assert(sizeof(SB_FaceAlignData) == 344, "SB_FaceAlignData layout");
static_assert(sizeof(SB_InternalModelState) == 4 && sizeof(SB_CollageDetectState) == 4, "state words");

// ---------------------------------------------------------------------------
// Interfaces. Each derives from its own copy of the root, so each table
// begins with the two destructor entries and QueryInterface.

class IFarynBase {
 public:
  virtual ~IFarynBase() = default;
  // A null `out` answers E_FAIL; otherwise *out is the interface `iid`
  // names, or null with E_FAIL. No reference is counted.
  virtual HRESULT QueryInterface(const VxInterfaceId& iid, void** out) = 0;
};

class ISkinBeautify : public IFarynBase {
 public:
  virtual HRESULT SetInternalModelPaths(const char* cascadePath, const char* regressorPath) = 0;  // 3
  virtual HRESULT GetInternalModelState(SB_InternalModelState& state) = 0;                          // 4
  virtual HRESULT AnalyzeImage(FY_Image image, int& faceCount, bool smallWorkSize, bool unused) = 0;  // 5
  virtual HRESULT GetFaceInfos(FY_Rect* rects, int count) = 0;                                      // 6
  virtual HRESULT GetFaceAlignmentData(const FY_Rect& face, SB_FaceAlignData& data) = 0;            // 7
  virtual HRESULT SetFaceAlignmentData(const FY_Rect& face, const SB_FaceAlignData& data) = 0;      // 8
  virtual HRESULT InitBeautify(FY_Image image, const FY_Rect& face, const SB_FaceAlignData& data) = 0;  // 9
  virtual HRESULT UnInitBeautify() = 0;                                                              // 10
  virtual HRESULT AntiShine(FY_Image source, FY_Image destination, FY_Rect& modified, int strength) = 0;  // 11
  virtual HRESULT AntiShineImageChunk(FY_ImageChunk source, FY_ImageChunk destination, FY_Rect& modified,
                                      int strength) = 0;  // 12
  // The object's table of this view goes on with the extension's operations
  // in this order (the class declares them so): 13 SkinSmooth,
  // 14 SpotRemovalAuto, 15 SpotRemovalManual, 16 SkinWhitening,
  // 17 OneKeyBeautify, 18 AdjustContrast, 19 NoseEnhancement,
  // 20 GetFaceMaskSize, 21 GetFaceMask, 22 CollageDetectFace,
  // 23 CollageGetDetectState, 24 CollageGetDetectResult,
  // 25 CollageCancelDetectFace, 26 SetEnableNewAlgorithm,
  // 27 SetSmoothUseProbMapOnly, 28 SetDebugDumpFolder, 29 SetEnableDumpSkinMap,
  // 30 SetDumpAutoSpotRemovalInfo, 31 SetDumpFacialMask,
  // 32 ... 34 SetTestAlgorithmRatio1 ... 3, 35 ConvertProPhotoRGBtoSRGB,
  // 36 ConvertSRGBtoProPhotoRGB. Both entries of an operation run the same
  // member on the same object.
};

class ISkinBeautifyEx : public IFarynBase {
 public:
  virtual HRESULT SetEnableNewAlgorithm(bool enable) = 0;       // 3
  virtual HRESULT SetSmoothUseProbMapOnly(bool enable) = 0;     // 4
  virtual HRESULT SetDebugDumpFolder(const char* folder) = 0;   // 5
  virtual HRESULT SetEnableDumpSkinMap(bool enable) = 0;        // 6
  virtual HRESULT SetDumpAutoSpotRemovalInfo(bool enable) = 0;  // 7
  virtual HRESULT SetDumpFacialMask(bool enable) = 0;           // 8
  virtual HRESULT SetTestAlgorithmRatio1(float ratio) = 0;      // 9
  virtual HRESULT SetTestAlgorithmRatio2(float ratio) = 0;      // 10
  virtual HRESULT SetTestAlgorithmRatio3(float ratio) = 0;      // 11
  virtual HRESULT OneKeyBeautify(FY_Image source, FY_Image destination, FY_Rect& modified, int level) = 0;  // 12
  virtual HRESULT SkinSmooth(FY_Image source, FY_Image destination, FY_Rect& modified, int level,
                             bool flag) = 0;                                                  // 13
  virtual HRESULT SpotRemovalAuto(FY_Image source, FY_Image destination, FY_Rect& modified) = 0;  // 14
  virtual HRESULT SpotRemovalManual(FY_Image source, FY_MaskImage spotMask, FY_Image destination,
                                    FY_Rect& modified) = 0;                                   // 15
  virtual HRESULT SkinWhitening(FY_Image source, FY_Image destination, FY_Rect& modified, int level) = 0;  // 16
  virtual HRESULT AdjustContrast(FY_Image source, FY_Image destination, FY_Rect& modified, int level,
                                 bool flag) = 0;                                                  // 17
  virtual HRESULT NoseEnhancement(FY_Image source, FY_Image destination, FY_Rect& modified, int level) = 0;  // 18
  virtual HRESULT GetFaceMaskSize(int& width, int& height, int& stride) = 0;                      // 19
  virtual HRESULT GetFaceMask(FY_MaskImage& mask, FY_Rect& rect) = 0;                             // 20
  virtual HRESULT CollageDetectFace(FY_Image& image) = 0;                                         // 21
  virtual HRESULT CollageGetDetectState(SB_CollageDetectState& state) = 0;                        // 22
  virtual HRESULT CollageGetDetectResult(FY_Rect& rect) = 0;                                      // 23
  virtual HRESULT CollageCancelDetectFace() = 0;                                                  // 24
  // 16-bit source into 8-bit destination, and back: the engine's own image
  // headers.
  virtual HRESULT ConvertProPhotoRGBtoSRGB(engutil::faryn::QvImage* source,
                                           engutil::faryn::QvImage* destination) = 0;  // 25
  virtual HRESULT ConvertSRGBtoProPhotoRGB(engutil::faryn::QvImage* source,
                                           engutil::faryn::QvImage* destination) = 0;  // 26
};

// The slots of each table, as callers count them.
inline constexpr int kSkinBeautifySlotCount = 37;
inline constexpr int kSkinBeautifyExSlotCount = 27;

// ---------------------------------------------------------------------------
// The two exports of the engine file (C linkage), as the edit tool module
// finds them by name:
//   CreateFarynObject   a new engine for IID_SKIN_BEAUTIFY, stored through
//                       out as its ISkinBeautify view: S_OK; otherwise
//                       E_FAIL with *out null (null out or identifier, any
//                       other identifier, no memory).
//   ReleaseFarynObject  destroys *pp through its deleting destructor when pp
//                       and *pp are set and stores null; always S_OK.
// The identifier crosses as an address (a reference at the caller's side).
extern "C" {
typedef HRESULT (*FarynCreateObjectFn)(const VxInterfaceId* iid, void** out);
typedef HRESULT (*FarynReleaseObjectFn)(IFarynBase** pp);
}

static_assert(sizeof(IID_SKIN_BEAUTIFY) == 24 && offsetof(VxInterfaceId, Data2) == 8 &&
                  offsetof(VxInterfaceId, Data3) == 10 && offsetof(VxInterfaceId, Data4) == 12 &&
                  offsetof(VxInterfaceId, Reserved) == 20,
              "identifiers are compared as 24 raw bytes");
