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
// Out of memory (std::bad_alloc) inside InitMultiFrameHDR ends the merge
// before the exception leaves: every engine gives back what it holds, so
// the facade's roll-back of the call's blocks frees nothing still in use,
// and later requests answer E_FAIL until the next initialisation.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/alignment/ImageAlignment.h"
#include "photo/color/ColorConvert.h"
#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/hdr/multiframe/CameraCurveSolver.h"
#include "photo/hdr/multiframe/ExposureEstimator.h"
#include "photo/hdr/multiframe/ExposureFusion.h"
#include "photo/hdr/multiframe/GhostDetector.h"
#include "photo/hdr/multiframe/MHDRProgress.h"
#include "photo/hdr/multiframe/RadianceRecover.h"
#include "photo/hdr/multiframe/SourceImageHandler.h"
#include "photo/include/IHdr.h"
#include "photo/include/StereoRecords.h"
#include "photo/kernels/SizeConvert.h"
#include "platform/VxRect.h"
#include "platform/VxResult.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// A frame of the merge cannot be used; QueryMultiFrameHDRValidImage says
// which.
constexpr HRESULT kMultiFrameHDRInvalidImage = HRESULT(0x8000000C);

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

  // S_OK, E_INVALIDARG (count 0 or a null callback or user pointer; then
  // every request fails until a valid initialisation) or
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

  // The result requests. The caller's size must be the preview (production)
  // size, else the buffer is blanked and E_INVALIDARG; an uninitialised
  // manager blanks it and answers E_FAIL; after a cancel they answer S_OK
  // with the buffer untouched. The merge itself is not built yet: past
  // those checks they answer E_NOTIMPL.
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
  SizeConvert sizeConvert;
  ColorConvert colorConvert;

  BatchInfo batchInfo = {};
  bool needPreprocessStep2 = false;
  bool needRadianceMapPreview = false;
  bool needRadianceMapProduction = false;
  bool needPreviewPass = false;

 private:
  bool IsReady() const { return !isError && isInitialized; }
  // The frames' sizes seen in step 1 (0 for a frame that did not come).
  std::unique_ptr<int32_t[]> frameWidth;
  std::unique_ptr<int32_t[]> frameHeight;
  int32_t largestWidth = 0;
  int32_t largestHeight = 0;
  // Every engine gives back its buffers and the arrays go (out of memory).
  void EndMerge();
  // Resizes the crop window of `source` into `preview`, plane by plane.
  void ResizeCropWindow(const MHDRImagePlanar* source, MHDRImagePlanar* preview);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
