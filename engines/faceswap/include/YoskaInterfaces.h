// The face-swap engine's boundary: the records and enums the host passes,
// the host callbacks, and the two interfaces of the engine object with their
// operations in table order. Callers in other deliverables reach each
// operation by its position in the table (Itanium layout: the two destructor
// entries, QueryInterface, then the operations as declared below), so an
// operation is only ever added at the end of its interface, and every record
// keeps the sizes and offsets asserted here.
//
// Every operation answers S_OK or E_FAIL (0x80000008) and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "faceswap/include/YoskaIdentifiers.h"
#include "platform/VxResult.h"

// ---------------------------------------------------------------------------
// Records (all integers signed 32-bit). The host owns every buffer a pointer
// field points to; the engine reads or writes it in place.

// 8-bit pixels, 3 bytes a pixel in the order B, G, R, rows top to bottom;
// stride in bytes; `zero` must be 0.
struct YK_Image {
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t zero;
  unsigned char* pixels;
};

// The same five fields over 1 byte a pixel.
struct YK_MaskImage {
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t zero;
  unsigned char* pixels;
};

// Right and bottom exclusive: width = right - left.
struct YK_Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct FS_FaceInfo {
  int32_t nFaceId;       // unique within the session
  int32_t nGroupFaceId;  // the face that stands for the same person in every image
  YK_Rect rect;
};

struct FS_CandidateInfo {
  int32_t nImageId;
  YK_Rect rect;
};

struct FS_EyeInfo {
  int32_t nConfidence;  // the eye detector's vote count
  YK_Rect rect;
};

struct FS_SwapedFaceInfo {
  int32_t nImageId;
  YK_Rect rect;  // original image coordinates
};

// The final state of a background run, sent once to the state callback.
enum FS_State : int32_t {
  FS_STATE_ANALYZE_DONE = 0,
  FS_STATE_ANALYZE_CANCELED = 1,
  FS_STATE_AUTOSWAP_DONE = 2,
  FS_STATE_AUTOSWAP_FAILED = 3,
  FS_STATE_AUTOSWAP_CANCELED = 4,
  FS_STATE_PRODUCTION_DONE = 5,
  FS_STATE_PRODUCTION_FAILED = 6,
  FS_STATE_PRODUCTION_CANCELED = 7,
};

// Any value but 0 counts as the webcam (burst frames) mode.
enum FS_SwapMode : int32_t {
  FS_SWAP_MODE_PHOTO = 0,
  FS_SWAP_MODE_WEBCAM = 1,
};

// Any other value pastes no face for the swap-list entry that carries it.
enum FS_CompositeFaceMode : int32_t {
  FS_COMPOSITE_BY_IMAGE = 0,
  FS_COMPOSITE_BY_FACE = 1,
};

enum AlignmentResizeMethod : int32_t {
  ALIGNMENT_RESIZE_BILINEAR = 0,
  ALIGNMENT_RESIZE_SUPER = 1,
};

static_assert(sizeof(YK_Image) == 24 && offsetof(YK_Image, stride) == 8 && offsetof(YK_Image, zero) == 12 &&
                  offsetof(YK_Image, pixels) == 16,
              "YK_Image layout");
static_assert(sizeof(YK_MaskImage) == 24 && offsetof(YK_MaskImage, zero) == 12 &&
                  offsetof(YK_MaskImage, pixels) == 16,
              "YK_MaskImage layout");
static_assert(sizeof(YK_Rect) == 16 && offsetof(YK_Rect, right) == 8 && offsetof(YK_Rect, bottom) == 12,
              "YK_Rect layout");
static_assert(sizeof(FS_FaceInfo) == 24 && offsetof(FS_FaceInfo, nGroupFaceId) == 4 &&
                  offsetof(FS_FaceInfo, rect) == 8,
              "FS_FaceInfo layout");
static_assert(sizeof(FS_CandidateInfo) == 20 && offsetof(FS_CandidateInfo, rect) == 4, "FS_CandidateInfo layout");
static_assert(sizeof(FS_EyeInfo) == 20 && offsetof(FS_EyeInfo, rect) == 4, "FS_EyeInfo layout");
static_assert(sizeof(FS_SwapedFaceInfo) == 20 && offsetof(FS_SwapedFaceInfo, rect) == 4, "FS_SwapedFaceInfo layout");
static_assert(sizeof(FS_State) == 4 && sizeof(FS_SwapMode) == 4 && sizeof(FS_CompositeFaceMode) == 4 &&
                  sizeof(AlignmentResizeMethod) == 4,
              "32-bit enums");

// ---------------------------------------------------------------------------
// Host callbacks, given to IFaceSwap::Initialize with their context pointers.
// Called on the engine's background thread during a run, and on the calling
// thread by operations that need pixels at once.

// Nonzero when the image's width and height (original pixels) were written.
typedef int (*FS_RequestImageSizeCallback)(void* pImageData, const char* path, int& width, int& height);
// Fills `height` rows of `width` B, G, R pixels at `stride` bytes a row into
// `pixels` (the engine's zero-filled buffer); nonzero on success.
typedef int (*FS_RequestImageBufferCallback)(void* pImageData, const char* path, unsigned char* pixels, int width,
                                             int height, int stride);
// The run's final state, once at its end.
typedef void (*FS_StateCallback)(void* pStateData, FS_State state);

// ---------------------------------------------------------------------------
// Interfaces. Each derives from its own copy of the root, so each table
// begins with the two destructor entries and QueryInterface.

class IYoskaBase {
 public:
  virtual ~IYoskaBase() = default;
  // A null `ppInterface` answers E_FAIL; otherwise *ppInterface is the view
  // `iid` names, or null with E_FAIL. No reference is counted.
  virtual HRESULT QueryInterface(const VxInterfaceId& iid, void** ppInterface) = 0;
};

class IFaceSwap : public IYoskaBase {
 public:
  virtual HRESULT Initialize(void* pImageData, FS_RequestImageSizeCallback pfnRequestImageSize,
                             FS_RequestImageBufferCallback pfnRequestImageBuffer, void* pStateData,
                             FS_StateCallback pfnState) = 0;                                        // 3
  virtual HRESULT NewSwapSession(FS_SwapMode mode, int previewMaxSize) = 0;                         // 4
  virtual HRESULT AddImage(const char* path, int& imageId) = 0;                                     // 5
  virtual HRESULT Analyze() = 0;                                                                    // 6
  virtual HRESULT GetAnalysisProgress(int& percent) = 0;                                            // 7
  virtual HRESULT CancelAnalyze() = 0;                                                              // 8
  virtual HRESULT GetImageIdFromFaceId(int faceId, int& imageId) = 0;                               // 9
  virtual HRESULT GetImagePath(int imageId, char* buffer, int bufferSize) = 0;                      // 10
  virtual HRESULT GetFaceInfoCount(int imageId, int& count) = 0;                                    // 11
  virtual HRESULT GetFaceInfos(int imageId, FS_FaceInfo* infos, int count) = 0;                     // 12
  virtual HRESULT GetCandidateInfoCount(int faceId, int& count) = 0;                                // 13
  virtual HRESULT GetCandidateInfos(int faceId, FS_CandidateInfo* infos, int count) = 0;            // 14
  virtual HRESULT GetPreviewImageSize(int imageId, int& width, int& height) = 0;                    // 15
  virtual HRESULT CompositeByFace(YK_Image result, int baseImageId, int replacedFaceId, int targetImageId,
                                  const FS_FaceInfo* faces, int faceCount) = 0;                     // 16
  virtual HRESULT QueryCompositeFaceInfoCount(int& count) = 0;                                      // 17
  virtual HRESULT QueryCompositeFaceInfos(FS_FaceInfo* infos, int count) = 0;                       // 18
  virtual HRESULT Undo() = 0;                                                                       // 19
  virtual HRESULT Redo() = 0;                                                                       // 20
  virtual HRESULT CanUndo(bool& can) = 0;                                                           // 21
  virtual HRESULT CanRedo(bool& can) = 0;                                                           // 22
  virtual HRESULT SetProductionBaseImage(int imageId) = 0;                                          // 23
  virtual HRESULT GetProductionImageSize(int& width, int& height) = 0;                              // 24
  virtual HRESULT GetProductionCompositeImage(YK_Image result) = 0;                                 // 25
  virtual HRESULT CancelProduction() = 0;                                                           // 26
  virtual HRESULT GetFaceAutoSwapBaseImageID(int& imageId) = 0;                                     // 27
  virtual HRESULT GetFaceAutoSwapImage(YK_Image result, int baseImageId) = 0;                       // 28
  virtual HRESULT GetFaceAutoSwapProgress(int& percent) = 0;                                        // 29
};

class IFaceSwapEx : public IYoskaBase {
 public:
  virtual HRESULT SetDebugDumpFolder(const char* folder) = 0;                                       // 3
  virtual HRESULT EnableDumpAlignInfo(bool enable) = 0;                                             // 4
  virtual HRESULT EnableDumpGraphcutInfo(bool enable) = 0;                                          // 5
  virtual HRESULT EnableDumpFaceFeatures(bool enable) = 0;                                          // 6
  virtual HRESULT EnableDumpRefineAlignmentInfo(bool enable) = 0;                                   // 7
  virtual HRESULT EnableNewAlgorithm(bool enable) = 0;                                              // 8
  virtual HRESULT EnableAlignFaceThroughRotation(bool enable) = 0;                                  // 9
  virtual HRESULT CompositeByFaceEx(YK_Image result, int baseImageId, int replacedFaceId, int targetImageId,
                                    const FS_FaceInfo* faces, int faceCount, float* homography,
                                    YK_MaskImage mask) = 0;                                         // 10
  virtual HRESULT ConfirmManualEditEx(YK_Image result, float* homography, YK_MaskImage mask) = 0;   // 11
  virtual HRESULT GetProductionCompositeImageEx(YK_Image result, YK_MaskImage mask) = 0;            // 12
  virtual HRESULT SetAlignmentResizeMethod(AlignmentResizeMethod method) = 0;                       // 13
  virtual HRESULT SetEnableGuessStaticCamera(bool enable) = 0;                                      // 14
  virtual HRESULT SetRefineGraphcutBoundary(bool enable) = 0;                                       // 15
  virtual HRESULT ClearSwapFaceList(int baseImageId) = 0;                                           // 16
  virtual HRESULT SetRefineImageAlignment(bool enable) = 0;                                         // 17
  virtual HRESULT SetEnableCompositeModeAutoDecision(bool enable) = 0;                              // 18
  virtual HRESULT DetectEyeInfoCount(YK_Image image, int& first, int& second, int& third) = 0;      // 19
  virtual HRESULT GetEyeInfos(FS_EyeInfo* infos, int count, YK_Image image) = 0;                    // 20
  virtual HRESULT SetAutoswapBaseMethod(int method) = 0;                                            // 21
  virtual HRESULT EnableDumpAutoswapInfo(bool enable) = 0;                                          // 22
  virtual HRESULT ComputeAutowapFaceInfo(int imageId) = 0;                                          // 23
  virtual HRESULT GetSwapedFaceInfoCount(int& count) = 0;                                           // 24
  virtual HRESULT GetSwapedFaceInfos(FS_SwapedFaceInfo* infos, int count) = 0;                      // 25
  virtual HRESULT SetGenerateRawImageFile(bool enable) = 0;                                         // 26
  virtual HRESULT CompositeByFace(YK_Image result, int baseImageId, int replacedFaceId, int targetImageId,
                                  const FS_FaceInfo* faces, int faceCount, float* homography) = 0;  // 27
  virtual HRESULT StartManualEdit(YK_Image result, YK_Image candidate, YK_Rect& baseRect, YK_Rect& candidateRect,
                                  int first, int second, int third, const float* homography) = 0;   // 28
  virtual HRESULT ManualEditCandidateImage(YK_Image candidate, YK_Rect& baseRect, YK_Rect& candidateRect,
                                           int first, int second, int third, float value) = 0;      // 29
  virtual HRESULT ConfirmManualEdit(YK_Image result, float* homography) = 0;                        // 30
  virtual HRESULT CancelManualEdit() = 0;                                                           // 31
  virtual HRESULT SetCompositeByFaceMode(FS_CompositeFaceMode mode) = 0;                            // 32
  virtual HRESULT GetCompositeByFaceMode(FS_CompositeFaceMode& mode) = 0;                           // 33
  virtual HRESULT GetCandidateInfoCount(YK_MaskImage mask, int baseImageId, int& count) = 0;        // 34
  virtual HRESULT GetCandidateInfos(YK_MaskImage mask, int baseImageId, FS_CandidateInfo* infos,
                                    int count) = 0;                                                 // 35
  virtual HRESULT CompositeByBrush(YK_Image result, int first, YK_MaskImage brush, int second) = 0;  // 36
};

// The slots of each table, as callers count them.
inline constexpr int kFaceSwapSlotCount = 30;
inline constexpr int kFaceSwapExSlotCount = 37;
