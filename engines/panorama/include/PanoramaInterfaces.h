// The panorama engine's public interface: the plug-in's two exports, the
// five interface identifiers, the four interfaces with their slots in table
// order, the host callbacks and every record that crosses the plug-in
// boundary. A caller and a fake engine in a test include this one header.
//
// The engine object derives, in this order, from IPanorama (over
// PanoramaBase), IPanoramaEx, IBurstShot2 (over IBurstShot) and
// ICinemaGraph: only the IPanorama pointer is the object's own address.
// There is no reference counting; the object lives from
// CreatePanoramaObject to ReleasePanoramaObject.
//
// Out-arguments are pointers (the same calling form as references); a null
// one is refused with E_FAIL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "panorama/include/BurstShotRecords.h"
#include "panorama/include/CinemaGraphRecords.h"
#include "panorama/include/PanoramaImage.h"
#include "platform/VxInterfaceId.h"
#include "platform/VxResult.h"

inline constexpr VxInterfaceId IID_PANORAMA = {
    0x40AEA10Du, 0x3328, 0x46A8, {0xAB, 0x02, 0x27, 0xE3, 0xFD, 0xA9, 0x7D, 0x43}, 0};
inline constexpr VxInterfaceId IID_PANORAMA_EX = {
    0x591AE9A4u, 0xD261, 0x4E3A, {0xB8, 0xDA, 0x0B, 0x88, 0x8C, 0x59, 0x10, 0x4A}, 0};
inline constexpr VxInterfaceId IID_BURST_SHOT = {
    0x7314C883u, 0x5C87, 0x4154, {0xA1, 0xBE, 0x77, 0xCF, 0x2E, 0x32, 0xC4, 0xDD}, 0};
inline constexpr VxInterfaceId IID_BURST_SHOT2 = {
    0x0DC329FEu, 0xFD30, 0x446C, {0x96, 0x72, 0xE4, 0xBF, 0x57, 0xD3, 0xE3, 0x9B}, 0};
inline constexpr VxInterfaceId IID_CINEMA_GRAPH = {
    0xC9F75091u, 0x53A9, 0x43B2, {0xAC, 0x92, 0x27, 0x5E, 0x8D, 0x34, 0x4C, 0x66}, 0};

enum Panorama_State : int32_t {
  UNINITIALIZE = 0,
  INITIALIZE = 1,
  FEATURE_EXTRACTION = 2,
  IMAGE_MATCHING = 3,
  BUNDLE_ADJUSTMENT = 4,
  STRAIGHTENING = 5,
  POST_PROCESSING = 6,
  BLENDING = 7,
};

// The code the job thread hands the notification callback at a job's end.
enum PA_Notify : int32_t {
  PA_THREAD_END_STITCH = 0,
  PA_THREAD_END_STITCH_FAIL = 1,
  PA_THREAD_END_RENDER = 2,
  PA_THREAD_END_RENDER_FAIL = 3,
  PA_THREAD_END_CANCEL = 4,
};

// A panorama's output size: always 8-bit B, G, R rows of 3 x width bytes.
struct PA_ImageInfo {
  int32_t width;
  int32_t height;
  int32_t format;   // 0
  int32_t channel;  // 3
  int32_t stride;   // 3 x width
};

// In output pixels.
struct PA_Rect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// A pixel position (x to the right, y down).
struct PA_Point {
  int32_t x;
  int32_t y;
};

// Caller-owned 8-bit mask rows.
struct PA_MaskImage {
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t reserved;  // set to 0 by the caller, never read
  unsigned char* p_data;
};

static_assert(sizeof(PA_ImageInfo) == 20 && offsetof(PA_ImageInfo, stride) == 16, "PA_ImageInfo layout");
static_assert(sizeof(PA_Rect) == 16 && offsetof(PA_Rect, height) == 12, "PA_Rect layout");
static_assert(sizeof(PA_Point) == 8 && offsetof(PA_Point, y) == 4, "PA_Point layout");
static_assert(sizeof(PA_MaskImage) == 24 && offsetof(PA_MaskImage, reserved) == 12 &&
                  offsetof(PA_MaskImage, p_data) == 16,
              "PA_MaskImage layout");

// The tuning record, copied whole by SetPanoramaSetting and
// GetPanoramaSetting; the values are the defaults of a new object.
struct PanoramaSetting {
  bool bMatchRefinement = true;      // inliers get squared residuals and spatial thinning
  bool bNoStraightening = false;     // registration skips straightening
  bool bNoCutNoBlend = false;        // rendering pastes without seams or blending
  bool bNoToneMapping = false;       // no overlap measuring, HDR configuration or tone mapping
  bool bNoBlend = false;             // seams are cut but not blended across
  bool bKeepSequenceImages = false;  // registration copies kept for re-rendering; no output upscaling
  bool bSaveStepImages = false;      // step-by-step debug pictures of the render
  bool bSkipVerification = false;    // no candidate pair is verified or accepted
  bool bReserved = false;            // not read
  bool bNoOutputScale = false;       // the output keeps the working resolution
  bool bDumpMatching = false;        // debug picture of every accepted pair
  bool bDumpMatchingOption = true;   // that picture draws the inliers (else all candidates)
  int32_t nReserved1 = 600;          // not read
  int32_t nHypothesesPerBatch = 2500;  // homography hypotheses scored before the retry decision
  float fMaxInlierDistance = 2.0f;     // pixels; burst-shot and cinemagraph verification only
  float fMinLooseInlierRatio = 0.05f;  // minimum support per candidate match of an accepted pair
  int32_t nMinInliers = 9;             // minimum inliers of an accepted pair
  int32_t nReserved2 = 100;            // not read
  int32_t nReserved3 = 2048;           // not read
};

static_assert(sizeof(PanoramaSetting) == 40, "PanoramaSetting is 12 flags and seven 32-bit values");
static_assert(offsetof(PanoramaSetting, bDumpMatchingOption) == 11 && offsetof(PanoramaSetting, nReserved1) == 12 &&
                  offsetof(PanoramaSetting, nHypothesesPerBatch) == 16 &&
                  offsetof(PanoramaSetting, fMaxInlierDistance) == 20 &&
                  offsetof(PanoramaSetting, fMinLooseInlierRatio) == 24 &&
                  offsetof(PanoramaSetting, nMinInliers) == 28 && offsetof(PanoramaSetting, nReserved3) == 36,
              "PanoramaSetting field offsets");

// Host callbacks. Both image callbacks answer nonzero on success; the
// buffer callback fills a buffer the engine allocated with 8-bit B, G, R
// rows `stride` bytes apart. The notification's answer is not read.
using PA_RequestImageBufferFn = int (*)(void* context, const char* path, unsigned char* buffer, int width,
                                        int height, int stride);
using PA_RequestImageSizeFn = int (*)(void* context, const char* path, int& width, int& height);
using PA_NotifyFn = int (*)(void* context, PA_Notify code);

// The six extension callbacks of InitializeEx; only the first is ever called.
// Their image arguments are the engine's own image records, opaque here.
using PA_ShowImageFn = int (*)(void*, void* image);
using PA_ExtensionFn2 = int (*)(void*);
using PA_ExtensionFn3 = int (*)(void*, int, int, int*, int, int*);
using PA_ExtensionFn4 = int (*)(void*, int, int, int*, int, int*, bool, int, int*);
using PA_ExtensionFn5 = int (*)(void*, int, void* image, bool, bool);
using PA_ExtensionFn6 = int (*)(void*, int);

// A stage's end (a BS_Notify, or the cinemagraph's own code) and a progress
// report: the tool's 32-bit state and a value from 0 to 1. Neither answer is
// read.
using BS_NotifyFn = int (*)(void* context, int32_t code);
using BS_ProgressFn = int (*)(void* context, int32_t state, float progress);

class PanoramaBase {
 public:
  // Slots 0 and 1: the destructor and the deleting destructor.
  virtual ~PanoramaBase() = default;
  // Slot 2. A null identifier or out-pointer: E_FAIL. Otherwise the
  // out-pointer is cleared, then set to the subobject of a known identifier
  // (all 24 bytes compared); an unknown one: E_FAIL.
  virtual HRESULT QueryInterface(const VxInterfaceId* pIID, void** ppInterface) = 0;
};

class IPanorama : public PanoramaBase {
 public:
  virtual HRESULT Initialize(void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                             PA_RequestImageSizeFn pfnRequestImageSize, void* pHostData) = 0;  // 3
  virtual HRESULT UnInitialize() = 0;                                                          // 4
  virtual HRESULT SetCallbackNotify(void* pContext, PA_NotifyFn pfnNotify) = 0;                // 5
  virtual HRESULT SetMaxMemoryUsage(int32_t megabytes) = 0;                                    // 6
  virtual HRESULT GetCurrentProgress(int32_t* pPercent) = 0;                                   // 7
  virtual HRESULT GetCurrentStatus(Panorama_State* pState) = 0;                                // 8
  virtual HRESULT StartProductionStitch() = 0;                                                 // 9
  virtual HRESULT EndProductionStitch() = 0;                                                   // 10
  virtual HRESULT AddImage(const char* path) = 0;                                              // 11
  virtual HRESULT Stitch() = 0;                                                                // 12
  virtual HRESULT GetNumberOfPanorama(int32_t* pCount) = 0;                                    // 13
  virtual HRESULT GetPanoramaImageInfo(int32_t index, PA_ImageInfo* pInfo) = 0;                // 14
  virtual HRESULT Render(int32_t index, PA_Image& target) = 0;                                 // 15
  virtual HRESULT CancelProductionAnalysis() = 0;                                              // 16
  virtual HRESULT GetAutoCropRect(PA_Rect* pRect) = 0;                                         // 17
  virtual HRESULT GetSpecialCropMask(PA_MaskImage& mask) = 0;                                  // 18
  virtual HRESULT GetPanoramaImageMask(PA_MaskImage& mask) = 0;                                // 19
  virtual HRESULT GetOutputRenderRatio(int32_t* pPercent) = 0;                                 // 20
  virtual HRESULT StartIncrementalStitch() = 0;                                                // 21
  virtual HRESULT EndIncrementalStitch() = 0;                                                  // 22
  virtual HRESULT AddImageForIncremental(const PA_Image& image, PA_Image* pPreviousPanorama) = 0;  // 23
  virtual HRESULT GetIncrementalImageInfo(PA_ImageInfo* pInfo) = 0;                            // 24
  virtual HRESULT RenderIncrementalImage(PA_Image& target) = 0;                                // 25
  virtual HRESULT UndoIncrementalStitch() = 0;                                                 // 26
  virtual HRESULT GetIncrementalMaskInfo(int32_t* pWidth, int32_t* pHeight) = 0;               // 27
  virtual HRESULT GetIncrementalMask(PA_MaskImage& mask) = 0;                                  // 28
};

// No destructor and no QueryInterface of its own: slot 0 is InitializeEx.
class IPanoramaEx {
 public:
  virtual HRESULT InitializeEx(PA_ShowImageFn pfnShowImage, PA_ExtensionFn2 pfn2, PA_ExtensionFn3 pfn3,
                               PA_ExtensionFn4 pfn4, PA_ExtensionFn5 pfn5, PA_ExtensionFn6 pfn6) = 0;  // 0
  virtual HRESULT SetOutputImageSizeRatio(int32_t percent) = 0;                                    // 1
  virtual HRESULT DumpImageMatchingResult(const char* pathA, int32_t indexA, const char* pathB, int32_t indexB,
                                          bool inliersOnly) = 0;                                   // 2
  virtual HRESULT SetPanoramaSetting(const PanoramaSetting& setting) = 0;                          // 3
  virtual HRESULT GetPanoramaSetting(PanoramaSetting& setting) = 0;                                // 4
  virtual HRESULT Render(int32_t index, PA_Image& target, const char* debugTag) = 0;               // 5
  virtual HRESULT GetIsImagesPickedSequence(int32_t index, std::vector<bool>& picked) = 0;         // 6
  virtual HRESULT UnInitializeEx() = 0;                                                            // 7
  // One least-cost seam from `start` to `end` drawn into `pOutput` (8-bit
  // B, G, R): the cost in grey x `gain`, the first edge blue, the second
  // green, the path red. Pictures 8-bit B, G, R, masks and edges 0 / 255,
  // all of the new picture's size. E_FAIL, nothing drawn, for a missing
  // image, another size or layout, or an end point outside the pictures.
  virtual HRESULT ComputeDPPath(PA_Image* pOutput, PA_Point start, PA_Point end, const PA_Image* pNewPicture,
                                const PA_MaskImage* pNewMask, const PA_Image* pCanvasPicture,
                                const PA_MaskImage* pValidMap, const PA_MaskImage* pFirstEdge,
                                const PA_MaskImage* pSecondEdge, int32_t gain) = 0;          // 8
  virtual HRESULT GetIncrementalTimeCostInfo(float* pIncrementalSeconds, float* pImageFetchSeconds) = 0;  // 9

 protected:
  ~IPanoramaEx() = default;
};

class IBurstShot {
 public:
  virtual HRESULT BSInitialize(void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                               PA_RequestImageSizeFn pfnRequestImageSize, void* pNotifyUserData,
                               BS_NotifyFn pfnNotify, void* pProgressUserData, BS_ProgressFn pfnUpdateProgress) = 0;  // 0
  virtual HRESULT BSUnInitialize() = 0;                                 // 1
  virtual HRESULT BSStartProduction() = 0;                              // 2
  virtual HRESULT BSAnalyze(Burst_Shot_Process_Data& data) = 0;         // 3
  virtual HRESULT BSProcess(Burst_Shot_Process_Data& data) = 0;         // 4
  virtual HRESULT BSRender(Burst_Shot_Render_Data& data) = 0;           // 5
  virtual HRESULT BSEndProduction() = 0;                                // 6
  virtual HRESULT BSGetOutputData(Burst_Shot_Output_Data* pData) = 0;   // 7
  virtual HRESULT BSGetCurrentStatus(int32_t* pState) = 0;              // 8
  virtual HRESULT BSGetCurrentProgress(float* pProgress) = 0;           // 9
  virtual HRESULT BSCancel() = 0;                                       // 10

 protected:
  ~IBurstShot() = default;
};

class IBurstShot2 : public IBurstShot {
 public:
  virtual HRESULT BSGifRender(Burst_Shot_Gif_Render_Data& data) = 0;    // 11
  virtual HRESULT BSGifGetOutputData(Burst_Shot_Gif_Output_Data* pData) = 0;  // 12

 protected:
  ~IBurstShot2() = default;
};

class ICinemaGraph {
 public:
  virtual HRESULT CGInitialize(void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                               PA_RequestImageSizeFn pfnRequestImageSize, void* pNotifyUserData,
                               BS_NotifyFn pfnNotify, void* pProgressUserData, BS_ProgressFn pfnUpdateProgress) = 0;  // 0
  virtual HRESULT CGUnInitialize() = 0;                                     // 1
  virtual HRESULT CGStartProduction() = 0;                                  // 2
  virtual HRESULT CGAnalyze(Cinema_Graph_Process_Data& data) = 0;           // 3
  virtual HRESULT CGProcess(Cinema_Graph_Process_Data& data) = 0;           // 4
  virtual HRESULT CGRender(Cinema_Graph_Render_Data& data) = 0;             // 5
  virtual HRESULT CGEndProduction() = 0;                                    // 6
  virtual HRESULT CGGetOutputData(Cinema_Graph_Output_Data* pData) = 0;     // 7
  virtual HRESULT CGGetCurrentStatus(int32_t* pState) = 0;                  // 8
  virtual HRESULT CGGetCurrentProgress(float* pProgress) = 0;               // 9
  virtual HRESULT CGCancel() = 0;                                           // 10

 protected:
  ~ICinemaGraph() = default;
};

// Slot counts of each table, the destructors of PanoramaBase included.
inline constexpr int kPanoramaSlotCount = 29;
inline constexpr int kPanoramaExSlotCount = 10;
inline constexpr int kBurstShot2SlotCount = 13;
inline constexpr int kCinemaGraphSlotCount = 11;

// The exports (C linkage). Create: null argument E_FAIL; E_OUTOFMEMORY,
// the pointer left null, when the object cannot be made. Release: null
// argument E_FAIL; a set pointer's object is destroyed and the pointer
// cleared; 0.
extern "C" {
typedef HRESULT (*PA_CreatePanoramaObjectFn)(IPanorama** ppObject);
typedef HRESULT (*PA_ReleasePanoramaObjectFn)(IPanorama** ppObject);
}
