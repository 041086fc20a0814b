// The object behind the engine's multi-frame HDR interface: it pulls every
// frame of a bracketed series through the caller's callbacks, measures and
// orders the frames, settles the alignment and the crop with the frame
// aligner, builds the preview-size frames and the camera curve, and then
// answers the setting, size and validity questions of the caller.
//
// Requests come one at a time on the caller's thread; only CancelProcess
// and QueryProgress may come from another one while a request runs (they
// touch only the atomic progress record). Pixel work runs on the pool given
// to SetThreadPool.
//
// Out of memory (std::bad_alloc) inside InitMultiFrameHDR or a result
// request ends the merge before the exception leaves: every engine gives
// back what it holds, so the facade's roll-back of the call's blocks frees
// nothing still in use, and later requests answer E_FAIL until the next
// initialisation.
//
// The result requests live in MultiFrameHDRResults.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/alignment/ImageAlignment.h"
#include "photo/colour/ColorConvert.h"
#include "photo/hdr/multiframe/CameraCurveSolver.h"
#include "photo/hdr/multiframe/ExposureEstimator.h"
#include "photo/hdr/multiframe/ExposureFusion.h"
#include "photo/hdr/multiframe/GhostDetector.h"
#include "photo/hdr/multiframe/MHDRProgress.h"
#include "photo/hdr/multiframe/RadianceRecover.h"
#include "photo/hdr/multiframe/SourceImageHandler.h"
#include "photo/include/IHdr.h"
#include "photo/include/StereoRecords.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"
#include "platform/VxRect.h"
#include "platform/VxResult.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// A frame of the merge cannot be used; QueryMultiFrameHDRValidImage says
// which.
constexpr HRESULT kMultiFrameHDRInvalidImage = HRESULT(0x8000000C);

// The pooled allocator's cap while a result request runs, and after it.
constexpr uint64_t kMultiFrameHDRRequestMemory = 629145600;  // 600 MiB
constexpr uint64_t kMultiFrameHDRIdleMemory = 209715200;     // 200 MiB

struct MHDRPlanarDeleter {
  void operator()(MHDRImagePlanar* image) const { ReleaseMHDRImagePlanar(&image); }
};
using MHDRPlanarHolder = std::unique_ptr<MHDRImagePlanar, MHDRPlanarDeleter>;

// A fresh 8-bit three-plane copy of a 16-bit frame (the high bytes).
MHDRPlanarHolder EightBitCopy(MHDRImagePlanar* frame);

// The suggestion every initialisation starts from: alignment on, ghost mode
// off, master frame 0, details 50, 100, 50, 50.
MultiFrameHDRSetting DefaultMultiFrameHDRSetting();

class MultiFrameHDRManager {
 public:
  MultiFrameHDRManager();
  ~MultiFrameHDRManager();
  MultiFrameHDRManager(const MultiFrameHDRManager&) = delete;
  MultiFrameHDRManager& operator=(const MultiFrameHDRManager&) = delete;

  // Not owned; handed to every engine that runs workers.
  void SetThreadPool(PThreadPool* pool);
  // A record whose fields equal the stored ones changes nothing; another is
  // stored, handed to the engines and makes both radiance maps pending.
  void SetInternalParameter(MultiFrameHDRInternalParameter parameter);
  // Every buffer stays in memory; the folder is passed on and has no effect.
  HRESULT SetMultiFrameHDRTempFolder(const char* folder);

  // The most frames one merge takes. The frame aligner compares every pair
  // of frames (its registration groups and its target search), so a count
  // in the millions would run for days; a bracketed series is a handful of
  // exposures.
  static constexpr int32_t kMaxFrameCount = 32;

  // S_OK, E_INVALIDARG (count 0 or above kMaxFrameCount, a null callback or
  // user pointer; then every request fails until a valid initialisation) or
  // kMultiFrameHDRInvalidImage (a frame cannot be used; only
  // QueryMultiFrameHDRValidImage answers). A cancel answers S_OK and leaves
  // the manager uninitialised. Throws std::bad_alloc.
  HRESULT InitMultiFrameHDR(MultiFrameHDRInfo info);

  // These fail with E_FAIL until an initialisation has succeeded.
  HRESULT GetMultiFrameHDRSuggestedSetting(MultiFrameHDRSetting& value);
  // E_INVALIDARG when the alignment switch differs from the current one.
  HRESULT SetMultiFrameHDRSetting(MultiFrameHDRSetting value);
  HRESULT GetMultiFrameHDRPreviewSize(int32_t& width, int32_t& height);
  HRESULT GetMultiFrameHDRProductionSize(int32_t& width, int32_t& height);

  // One flag per frame; answers after kMultiFrameHDRInvalidImage too.
  HRESULT QueryMultiFrameHDRValidImage(bool* valid);

  // The result requests: the merged picture, 16-bit BGRA in linear light.
  // The caller's size must be the preview (production) size and every row
  // must have a buffer, else the rows there are are blanked and
  // E_INVALIDARG; an uninitialised manager blanks it
  // and answers E_FAIL; after a cancel they answer S_OK with the buffer
  // untouched. Past those checks a failure blanks the buffer: E_INVALIDARG
  // for a fusion method or master frame outside the merge's, E_FAIL
  // for a size the fusion cannot take, kMultiFrameHDRInvalidImage for a
  // frame the callbacks no longer deliver (then marked unusable). A cancel
  // inside a production request answers S_OK without the read-out. Throws
  // std::bad_alloc (the merge ended).
  HRESULT GetMultiFrameHDRPreviewResult(MultiFrameHDRImage& image);
  HRESULT GetMultiFrameHDRPreviewResult(MultiFrameHDRImageChunk& image);
  HRESULT GetMultiFrameHDRProductionResult(MultiFrameHDRImage& image);
  HRESULT GetMultiFrameHDRProductionResult(MultiFrameHDRImageChunk& image);
  void GetBatchInfo(BatchInfo& info);

  HRESULT QueryProgress(int32_t& percent);
  // The flag stays raised until the next InitMultiFrameHDR.
  HRESULT CancelProcess();
  void ResetProgress();
  // Ends the merge: uninitialised, radiance map and preview frames dropped,
  // the per-frame arrays freed.
  HRESULT ReleaseBuffer();

  // The preview size for a production size: about one million pixels at
  // the same aspect ratio, the smaller side at least 16; sizes under a
  // million pixels or with a side under 16 stay as they are.
  static void CalculateImageSize(int32_t width, int32_t height, int32_t& previewWidth, int32_t& previewHeight);

  // ---- the steps behind the result requests (public for tests) ----

  // Where a read-out goes: one block (data, stride in bytes) or a row table.
  struct ResultBuffer {
    uint8_t* data = nullptr;
    int32_t stride = 0;
    uint8_t** rows = nullptr;
  };
  void ProcessRadianceMapPreview();
  void ProcessRadianceMapProduction();
  // Fuses at the preview or production size with the method that the ghost
  // mode and the internal record choose.
  HRESULT DoExposureFusion(bool preview);
  HRESULT ExposureFusionBySource(bool preview);
  HRESULT ExposureFusionByRadianceMap(bool preview);
  HRESULT ExposureFusionByRadianceMap2(bool preview);
  // The fused picture into the caller's buffer, then the fusion released.
  bool GetExposureFusionResult(uint8_t* data, int32_t stride);
  bool GetExposureFusionResultChunk(uint8_t** rows);
  // Fusion and read-out (gamma decoded) only: no checks, cap, step 2 or
  // radiance map. The production forms read nothing after a cancel.
  HRESULT GetPreviewResult(uint8_t* data, int32_t stride);
  HRESULT GetPreviewResultChunk(uint8_t** rows);
  HRESULT GetProductionResult(uint8_t* data, int32_t stride, int32_t width, int32_t height);
  HRESULT GetProductionResultChunk(uint8_t** rows, int32_t width, int32_t height);
  // Frame `index` cut to the crop window (aligned when alignment is on),
  // into a target of at least the production size: 8-bit or 16-bit.
  void GetAlignedProductionBGRA32(int32_t index, MHDRImagePlanar* target);
  void GetAlignedProductionBGRA64(int32_t index, MHDRImagePlanar* target);
  // The window of `source` resized into the whole of `target`; 1.
  int ResizeMHDRImagePlanar(const MHDRImagePlanar* source, const RECT& window, MHDRImagePlanar* target);
  // Zeros over the first width x 8 bytes of each row; a null buffer is left
  // alone, the row form stops at the first null row.
  static void FillBlack(uint8_t* data, int32_t width, int32_t height, int32_t stride);
  static void FillBlackChunk(uint8_t* const* rows, int32_t width, int32_t height);

  // Step 1 fetches and measures every frame and settles the order, the
  // alignment and the crop; step 2 builds the preview frames and the camera
  // curve. Public for tests.
  HRESULT DoMultiFrameHDRPreprocessStep1();
  HRESULT DoMultiFrameHDRPreprocessStep2();

  // ---- state (read by tests) ----
  bool isError = false;
  bool isInitialized = false;
  int32_t imageNumber = 0;
  RECT cropRect = {0, 0, 0, 0};
  int32_t previewWidth = 0;
  int32_t previewHeight = 0;
  int32_t productionWidth = 0;
  int32_t productionHeight = 0;
  std::unique_ptr<bool[]> validImage;
  std::unique_ptr<MultiFrameHDRExposure[]> exposureOrder;
  std::unique_ptr<MultiFrameHDRExposure[]> revisedExposure;
  MultiFrameHDRInternalParameter internalParameter;
  MultiFrameHDRSetting suggestedSetting;
  MultiFrameHDRSetting setting;

  // The engines, built in this order and destroyed in reverse.
  SourceImageHandler sourceImageHandler;
  ImageAlignment::ImageAlignment imageAlignment;
  ExposureEstimator exposureEstimator;
  CameraCurveSolver cameraCurveSolver;
  RadianceRecover radianceRecover;
  GhostDetector ghostDetector;
  ExposureFusion exposureFusion;
  MHDRProgress progress;
  ResamplerSizeConvert sizeConvert;
  ColorConvert colorConvert;

  BatchInfo batchInfo = {};
  bool needPreprocessStep2 = false;
  bool needRadianceMapPreview = false;
  bool needRadianceMapProduction = false;
  bool needPreviewPass = false;
  // How often each radiance map was built (preview, production).
  int32_t radianceMapBuilds[2] = {0, 0};

 private:
  bool IsReady() const { return !isError && isInitialized; }
  // The frames' sizes seen in step 1 (0 for a frame that did not come).
  std::unique_ptr<int32_t[]> frameWidth;
  std::unique_ptr<int32_t[]> frameHeight;
  int32_t largestWidth = 0;
  int32_t largestHeight = 0;
  // Every engine gives back its buffers and the arrays go (out of memory).
  void EndMerge();
  // The request paths (MultiFrameHDRResults.cpp).
  template <typename Image>
  HRESULT ResultRequest(Image& image, bool production);
  // Entry checks 2 and 3 and the preview steps, into `out`.
  HRESULT RunPreview(const ResultBuffer& out);
  HRESULT RunProduction(const ResultBuffer& out, int32_t width, int32_t height);
  // E_INVALIDARG for a method or master frame that no fusion can use.
  HRESULT CheckFusionChoice() const;
  // Frame `index` at full size; a frame that does not come is marked
  // unusable and ends the request.
  MHDRImagePlanar* FetchFrame(int32_t index);
  // Runs `use` with frame f's own pixels at the fusion size: the cached
  // preview frame, the aligned crop of the full-size frame, or a view into
  // its crop window (the frame released after `use`).
  template <typename Use>
  void WithSourceImage(int32_t f, bool preview, int32_t width, int32_t height, Use&& use);
  // The 8-bit production-size crop of frame `index` (aligned when on).
  MHDRPlanarHolder ProductionImage8(int32_t index);
  // Fusion's common start; E_FAIL when the fusion refuses the size.
  HRESULT StartFusion(bool preview, int32_t& width, int32_t& height, int32_t& alignedWidth);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
