/*
 * Prepares a multi-frame HDR merge and holds the state that later calls read. InitMultiFrameHDR
 * runs two steps: the first loads the frames, orders them by exposure and settles alignment and
 * crop; the second builds small previews, solves the camera curve from them and completes the
 * suggested setting. Settings can be changed after that, and flags record which radiance maps a
 * change has made stale. Both steps check a shared cancel flag between frames. ReleaseBuffer drops
 * the merge's results, while EndMerge also makes the engines give up their buffers.
 */
#include "photo/hdr/multiframe/MultiFrameHDRManager.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "engutil/core/Common.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The bytes of every field of the internal record; padding is left out so
// that two records with equal fields always compare equal.
struct FieldBytes {
  size_t offset;
  size_t size;
};
#define VX_MFHDR_FIELD(name) \
  FieldBytes { offsetof(MultiFrameHDRInternalParameter, name), sizeof(MultiFrameHDRInternalParameter::name) }
// A field missing from this table is invisible to SameFields: changing it alone would make
// SetInternalParameter return early, and the engines would keep the old value.
constexpr FieldBytes kInternalFields[] = {
    VX_MFHDR_FIELD(manualSetting),         VX_MFHDR_FIELD(reservedFlag1),
    VX_MFHDR_FIELD(reservedFlag2),         VX_MFHDR_FIELD(fusionMethod),
    VX_MFHDR_FIELD(ghostFusionMethod),     VX_MFHDR_FIELD(reservedFlag3),
    VX_MFHDR_FIELD(ghostMapSmoothRadius),  VX_MFHDR_FIELD(intensityLow),
    VX_MFHDR_FIELD(intensityHigh),         VX_MFHDR_FIELD(curveSmoothness),
    VX_MFHDR_FIELD(curveWeightType),       VX_MFHDR_FIELD(radianceWeightType),
    VX_MFHDR_FIELD(weightMaximum),         VX_MFHDR_FIELD(weightWidth),
    VX_MFHDR_FIELD(weightShoulder),        VX_MFHDR_FIELD(curveModel),
    VX_MFHDR_FIELD(curveGamma),            VX_MFHDR_FIELD(dropSparseJointBins),
    VX_MFHDR_FIELD(smoothRefinedCurve),    VX_MFHDR_FIELD(enableContrastCue),
    VX_MFHDR_FIELD(enableSaturationCue),   VX_MFHDR_FIELD(enableWellExposednessCue),
    VX_MFHDR_FIELD(enableGhostCue),        VX_MFHDR_FIELD(pyramidLevel),
    VX_MFHDR_FIELD(adjustLevelBase),       VX_MFHDR_FIELD(adjustCueSigma),
    VX_MFHDR_FIELD(adjustLevelSigma),      VX_MFHDR_FIELD(wellExposednessSigma),
    VX_MFHDR_FIELD(previewLuminosityMode), VX_MFHDR_FIELD(matchPreviewLevels),
};
#undef VX_MFHDR_FIELD

// Compares bytes, not values: 0.0f and -0.0f count as different, while a NaN equals another with
// the same bits.
bool SameFields(const MultiFrameHDRInternalParameter& a, const MultiFrameHDRInternalParameter& b) {
  const auto* pa = reinterpret_cast<const uint8_t*>(&a);
  const auto* pb = reinterpret_cast<const uint8_t*>(&b);
  for (const FieldBytes& field : kInternalFields)
    if (std::memcmp(pa + field.offset, pb + field.offset, field.size) != 0) return false;
  return true;
}

int32_t RoundToNearestInt(float x) { return int32_t(std::nearbyint(x)); }

}  // namespace

// The caller owns the returned 3-channel copy; the 16-bit frame still has to be released
// separately.
MHDRPlanarHolder EightBitCopy(MHDRImagePlanar* frame) {
  MHDRPlanarHolder copy(CreateMHDRImagePlanar(frame->width, frame->height, MHDRFormat8U, 3));
  ConvertMHDRImage16UTo8U(frame, copy.get());
  return copy;
}

MultiFrameHDRSetting DefaultMultiFrameHDRSetting() {
  MultiFrameHDRSetting value;
  value.enableAlignment = true;
  value.enableGhostMode = false;
  value.masterIndex = 0;
  const int32_t details[4] = {50, 100, 50, 50};
  std::memcpy(value.detail, details, sizeof(details));
  return value;
}

MultiFrameHDRManager::MultiFrameHDRManager()
    : suggestedSetting(DefaultMultiFrameHDRSetting()), setting(DefaultMultiFrameHDRSetting()) {}

// The merge ends as ReleaseBuffer ends it; then the engines go in reverse
// order of declaration.
MultiFrameHDRManager::~MultiFrameHDRManager() { ReleaseBuffer(); }

void MultiFrameHDRManager::SetThreadPool(PThreadPool* pool) {
  exposureFusion.SetThreadPool(pool);
  radianceRecover.SetThreadPool(pool);
  cameraCurveSolver.SetThreadPool(pool);
  imageAlignment.SetThreadPool(pool);
  sourceImageHandler.SetThreadPool(pool);
  colorConvert.SetThreadPool(pool);
  ghostDetector.SetThreadPool(pool);
}

// An equal record returns before anything is touched, so setting the same values again does not
// mark the radiance maps stale. A changed one goes to six engines and makes both maps due again.
void MultiFrameHDRManager::SetInternalParameter(MultiFrameHDRInternalParameter parameter) {
  if (SameFields(parameter, internalParameter)) return;
  internalParameter = parameter;
  exposureFusion.SetInternalParameter(parameter);
  cameraCurveSolver.SetInternalParameter(parameter);
  radianceRecover.SetInternalParameter(parameter);
  ghostDetector.SetInternalParameter(parameter);
  imageAlignment.SetInternalParameter(parameter);
  exposureEstimator.SetInternalParameter(parameter);
  needRadianceMapPreview = true;
  needRadianceMapProduction = true;
}

HRESULT MultiFrameHDRManager::SetMultiFrameHDRTempFolder(const char* folder) {
  exposureFusion.SetMultiFrameHDRTempFolder(folder);
  return S_OK;
}

// Returns kMultiFrameHDRInvalidImage if a frame cannot be used. In that case isError stays false,
// so QueryMultiFrameHDRValidImage can still tell which frames failed. A cancelled run returns S_OK
// but leaves isInitialized false, so the return value alone does not show that the merge is
// prepared.
HRESULT MultiFrameHDRManager::InitMultiFrameHDR(MultiFrameHDRInfo info) {
  // A negative count is refused like 0: it cannot size the per-frame tables.
  // A count above kMaxFrameCount would hang the aligner's pairwise searches.
  if (info.imageNumber < 1 || info.imageNumber > kMaxFrameCount || info.userData == nullptr || info.imageBufferCallback == nullptr ||
      info.imageSizeCallback == nullptr) {
    // The tables of an earlier merge are left in place here; isError is what keeps
    // QueryMultiFrameHDRValidImage from answering with them.
    isError = true;
    if (g_ambrel_config.nDumpInfo != 0) engutil::tq_dprintf("Error: Parameters incorrect");
    return E_INVALIDARG;
  }
  try {
    imageNumber = info.imageNumber;
    isError = false;
    isInitialized = false;
    needPreprocessStep2 = needRadianceMapPreview = needRadianceMapProduction = needPreviewPass = true;
    suggestedSetting = DefaultMultiFrameHDRSetting();
    cropRect = RECT{0, 0, 0, 0};

    // Also clears the cancel flag: a cancel requested before this point is dropped, and one that
    // arrives later stops the steps below.
    progress.Initialize(imageNumber);
    progress.ResetProgress();
    progress.SetCurrentProgressFunction(MHDRFunctionInit);
    progress.SetCurrentProgress(MHDRStatusInitStart, 0);

    // The frame count and the callbacks must be in place before step 1, which starts to request
    // frames and hand them to these engines.
    exposureEstimator.SetImageNumber(imageNumber);
    imageAlignment.SetImageNumber(imageNumber);
    sourceImageHandler.Initialize(imageNumber);
    sourceImageHandler.SetMultiFrameHDRCallback(info.userData, info.imageBufferCallback, info.imageSizeCallback);

    const size_t n = size_t(imageNumber);
    validImage.reset(new bool[n]);
    exposureOrder.reset(new MultiFrameHDRExposure[n]);
    revisedExposure.reset(new MultiFrameHDRExposure[n]);
    frameWidth.reset(new int32_t[n]);
    frameHeight.reset(new int32_t[n]);
    // new[] leaves plain bool and int32_t entries uninitialised, so each one is set here. A frame
    // that fails to load keeps the size 0 x 0.
    for (size_t i = 0; i < n; ++i) {
      validImage[i] = true;
      exposureOrder[i] = revisedExposure[i] = MultiFrameHDRExposure{0, 0.0f};
      frameWidth[i] = frameHeight[i] = 0;
    }

    // A cancel inside step 1 returns S_OK and passes this check; step 2 then sees the flag and
    // returns at once.
    if (DoMultiFrameHDRPreprocessStep1() == kMultiFrameHDRInvalidImage) return kMultiFrameHDRInvalidImage;
    if (DoMultiFrameHDRPreprocessStep2() == kMultiFrameHDRInvalidImage) return kMultiFrameHDRInvalidImage;

    progress.SetCurrentProgress(MHDRStatusDone, 0);
    if (!progress.IsCancelStatus()) isInitialized = true;
    return S_OK;
  } catch (const std::bad_alloc&) {
    // The facade rolls the pooled allocator back to its restore point, which
    // frees every buffer the engines took during this call: they must let go
    // of them first, or the next request would use freed memory.
    EndMerge();
    throw;
  }
}

// Feeds an 8-bit copy of each frame to the aligner and the exposure estimator, then fixes the
// exposure order, the alignment mode, the crop and the output sizes. Step 2 depends on all of
// these.
HRESULT MultiFrameHDRManager::DoMultiFrameHDRPreprocessStep1() {
  if (progress.IsCancelStatus()) return S_OK;
  // In automatic mode the aligner must see the frames before it can suggest anything, so a false
  // left by an earlier merge is overridden. The suggestion replaces this value further down.
  if (internalParameter.manualSetting == 0) setting.enableAlignment = true;

  largestWidth = largestHeight = 0;
  for (int32_t i = 0; i < imageNumber && !progress.IsCancelStatus(); ++i) {
    progress.SetCurrentProgress(MHDRStatusLoadSource, i);
    MHDRImagePlanar* frame = nullptr;
    // The loop goes on after a bad frame so that validImage marks the others that fail too; the
    // merge is refused only after the loop.
    if (sourceImageHandler.RequestProductionImagePtr(i, frame) == 0 || frame == nullptr) {
      validImage[i] = false;
      continue;
    }
    MHDRPlanarHolder copy = EightBitCopy(frame);
    frameWidth[i] = frame->width;
    frameHeight[i] = frame->height;
    if (frame->width > largestWidth) largestWidth = frame->width;
    if (frame->height > largestHeight) largestHeight = frame->height;
    const bool usable = setting.enableAlignment ? imageAlignment.SetSourceImageBGRA32(copy.get(), i) : true;
    validImage[i] = validImage[i] && usable;
    if (usable) exposureEstimator.SetSourceImage(copy.get(), i);
    copy.reset();
    sourceImageHandler.ReleaseProductionImage(i);
  }
  if (progress.IsCancelStatus()) return S_OK;

  {
    // The trailing () value-initialises the records before the handler fills them. The array is
    // freed at the end of this block, so a pointer kept to it would dangle.
    std::unique_ptr<MHDRImageEXIF[]> exif(new MHDRImageEXIF[size_t(imageNumber)]());
    sourceImageHandler.GetImageEXIF(exif.get());
    exposureEstimator.SetImageEXIF(exif.get());
  }
  exposureEstimator.GetEstimatedExposureOrder(exposureOrder.get());
  progress.SetCurrentProgress(MHDRStatusExposureOrder, 0);

  const RECT whole = {0, 0, largestWidth, largestHeight};
  // With manual settings the caller's alignment choice stands and is echoed as the suggestion. In
  // automatic mode the aligner is asked in any case, and its crop is used only if it suggests
  // alignment.
  if (internalParameter.manualSetting != 0) {
    if (setting.enableAlignment) {
      imageAlignment.SetExposureOrder(exposureOrder.get());
      ImageAlignment::AlignmentRect rect;
      imageAlignment.GetAutoCropRect(rect);
      cropRect = RECT{rect.left, rect.top, rect.right, rect.bottom};
    } else {
      cropRect = whole;
    }
    suggestedSetting.enableAlignment = setting.enableAlignment;
  } else {
    imageAlignment.SetExposureOrder(exposureOrder.get());
    ImageAlignment::AlignmentRect rect;
    imageAlignment.GetAutoCropRect(rect);
    bool suggested = false;
    imageAlignment.GetSuggestedImageAlignmentMode(suggested);
    suggestedSetting.enableAlignment = suggested;
    // Step 2 reads setting, not suggestedSetting, and SetMultiFrameHDRSetting later refuses any
    // other alignment value.
    setting.enableAlignment = suggested;
    cropRect = suggested ? RECT{rect.left, rect.top, rect.right, rect.bottom} : whole;
  }
  imageAlignment.GetIsAlignmentValid(validImage.get());

  // Without alignment every frame is cut by the same window of the largest
  // size: a smaller frame cannot fill it and cannot be used.
  if (!setting.enableAlignment)
    for (int32_t i = 0; i < imageNumber; ++i)
      if (frameWidth[i] != largestWidth || frameHeight[i] != largestHeight) validImage[i] = false;

  // One invalid frame is enough to refuse the whole merge. The sizes are still filled in, from the
  // largest frame and not from the crop.
  for (int32_t i = 0; i < imageNumber; ++i) {
    if (validImage[i]) continue;
    productionWidth = largestWidth;
    productionHeight = largestHeight;
    CalculateImageSize(productionWidth, productionHeight, previewWidth, previewHeight);
    return kMultiFrameHDRInvalidImage;
  }
  productionWidth = int32_t(cropRect.right - cropRect.left);
  productionHeight = int32_t(cropRect.bottom - cropRect.top);
  CalculateImageSize(productionWidth, productionHeight, previewWidth, previewHeight);
  return S_OK;
}

// Shrinks a size to about one million pixels and keeps its aspect ratio. For 4000 x 3000 the scale
// is sqrt(1/12) = 0.2887, the height becomes 866, and the width 866 * 4/3 = 1155. A size below a
// million pixels, or with a side under 16, comes back unchanged, which also keeps zero sizes away
// from the divisions.
void MultiFrameHDRManager::CalculateImageSize(int32_t width, int32_t height, int32_t& outWidth,
                                              int32_t& outHeight) {
  // The product is taken in 64 bits because it can pass the int32_t range: 50000 x 50000 is 2.5
  // billion.
  if (int64_t(width) * int64_t(height) < 1000000 || width < 16 || height < 16) {
    outWidth = width;
    outHeight = height;
    return;
  }
  const float s = std::sqrt(1000000.0f / (float(width) * float(height)));
  const float ratio = float(width) / float(height);
  if (width < height) {
    outWidth = RoundToNearestInt(float(width) * s);
    if (outWidth <= 16) outWidth = 16;
    outHeight = RoundToNearestInt(float(outWidth) / ratio);
  } else {
    outHeight = RoundToNearestInt(float(height) * s);
    // The floor of 16 wins over the pixel target: 200000 x 20 has scale 0.5 and height 10, which
    // is raised to 16, so the width becomes 160000.
    if (outHeight <= 16) outHeight = 16;
    outWidth = RoundToNearestInt(float(outHeight) * ratio);
  }
}

// Makes a preview of each frame through the common crop and gives it to the curve solver, then
// derives the revised exposures and the rest of the suggested setting. needPreprocessStep2 is
// cleared only when all of this has run, not after a cancel or an invalid frame.
HRESULT MultiFrameHDRManager::DoMultiFrameHDRPreprocessStep2() {
  if (progress.IsCancelStatus()) return S_OK;
  // An empty crop leaves no pixel to sample, and the curve solver's tables
  // are sized only for a positive preview.
  if (previewWidth < 1 || previewHeight < 1) return kMultiFrameHDRInvalidImage;
  sourceImageHandler.SetPreviewImageSize(previewWidth, previewHeight);
  cameraCurveSolver.Initialize(previewWidth, previewHeight, 3, imageNumber);

  // Walks the exposure order from its last entry to its first, while c counts upward so that the
  // progress index grows with the frames done.
  for (int32_t k = imageNumber - 1, c = 0; k >= 0 && !progress.IsCancelStatus(); --k, ++c) {
    progress.SetCurrentProgress(MHDRStatusPreviewSource, c);
    const int32_t f = exposureOrder[k].index;
    MHDRImagePlanar* preview = nullptr;
    MHDRImagePlanar* frame = nullptr;
    if (sourceImageHandler.RequestPreviewImagePtr(f, preview) == 0 || preview == nullptr ||
        sourceImageHandler.RequestProductionImagePtr(f, frame) == 0 || frame == nullptr) {
      validImage[f] = false;
      return kMultiFrameHDRInvalidImage;
    }
    MHDRPlanarHolder aligned;
    if (setting.enableAlignment) {
      int32_t width = 0, height = 0;
      imageAlignment.GetSuggestedImageAlignmentImageSize(width, height);
      aligned.reset(CreateMHDRImagePlanar(width, height, MHDRFormat16U, 3));
      imageAlignment.GetAlignedImageBGRA64(frame, f, aligned.get());
      // The aligned copy replaces the frame from here on, so the frame is released early. Without
      // alignment the resize still reads it, and it is released afterwards; the later release
      // calls test aligned so that they do not release it twice.
      sourceImageHandler.ReleaseProductionImage(f);
    }
    const MHDRImagePlanar* source = aligned ? aligned.get() : frame;
    // A window outside the frame (an aligner's crop past its suggested size)
    // would make the resize read past the frame's planes.
    if (cropRect.left < 0 || cropRect.top < 0 || cropRect.right > source->width ||
        cropRect.bottom > source->height || cropRect.right <= cropRect.left || cropRect.bottom <= cropRect.top) {
      if (!aligned) sourceImageHandler.ReleaseProductionImage(f);
      validImage[f] = false;
      return kMultiFrameHDRInvalidImage;
    }
    ResizeMHDRImagePlanar(source, cropRect, preview);
    if (aligned)
      aligned.reset();
    else
      sourceImageHandler.ReleaseProductionImage(f);

    MHDRPlanarHolder copy = EightBitCopy(preview);
    // The solver's slots run opposite to exposureOrder: with 3 frames, k = 2 fills slot 0 and k =
    // 0 fills slot 2.
    cameraCurveSolver.SetImage(copy.get(), imageNumber - 1 - k, exposureOrder[k].exposure);
  }
  if (progress.IsCancelStatus()) return S_OK;

  cameraCurveSolver.CalculateCameraCurve();
  // Turns the slot order back: with 3 frames, entry 0 takes its revised time from slot 2.
  for (int32_t i = 0; i < imageNumber; ++i)
    revisedExposure[i] =
        MultiFrameHDRExposure{exposureOrder[i].index, cameraCurveSolver.GetRevisedExposureTime(imageNumber - 1 - i)};
  // Unlike alignment, the ghost mode found here goes only into suggestedSetting; setting keeps its
  // value until SetMultiFrameHDRSetting is called.
  if (internalParameter.manualSetting == 0) {
    bool ghost = false;
    cameraCurveSolver.GetSuggestedGhostMode(&ghost);
    suggestedSetting.enableGhostMode = ghost;
  } else {
    suggestedSetting.enableGhostMode = setting.enableGhostMode;
  }
  int32_t reference = 0;
  exposureEstimator.GetSuggestedReferenceImage(reference);
  suggestedSetting.masterIndex = reference;
  // Keep this after the solver's results have been read above.
  cameraCurveSolver.ReleaseTempBuffer();

  needPreprocessStep2 = false;
  needRadianceMapPreview = true;
  needRadianceMapProduction = true;
  return S_OK;
}

HRESULT MultiFrameHDRManager::GetMultiFrameHDRSuggestedSetting(MultiFrameHDRSetting& value) {
  if (!IsReady()) return E_FAIL;
  value = suggestedSetting;
  return S_OK;
}

// The crop, the previews and the camera curve were built for one alignment mode, so a different
// one is refused and needs a new InitMultiFrameHDR. If automatic mode settled on false, passing
// true returns E_INVALIDARG and changes nothing.
HRESULT MultiFrameHDRManager::SetMultiFrameHDRSetting(MultiFrameHDRSetting value) {
  if (!IsReady()) return E_FAIL;
  if (value.enableAlignment != setting.enableAlignment) return E_INVALIDARG;
  // A new reference frame or ghost mode makes both radiance maps stale; a change in the detail
  // values alone does not.
  if (value.masterIndex != setting.masterIndex || value.enableGhostMode != setting.enableGhostMode) {
    needRadianceMapPreview = true;
    needRadianceMapProduction = true;
  }
  setting = value;
  radianceRecover.SetMultiFrameHDRSetting(value);
  exposureFusion.SetMultiFrameHDRSetting(value);
  return S_OK;
}

// Tests isError and the table itself rather than IsReady, so it also answers after an
// initialisation that ended on an invalid frame. The caller's array must hold imageNumber entries.
// After ReleaseBuffer the table is gone and the result is E_FAIL.
HRESULT MultiFrameHDRManager::QueryMultiFrameHDRValidImage(bool* valid) {
  if (valid == nullptr) return E_INVALIDARG;
  if (isError || !validImage || imageNumber < 1) return E_FAIL;
  for (int32_t i = 0; i < imageNumber; ++i) valid[i] = validImage[i];
  return S_OK;
}

HRESULT MultiFrameHDRManager::GetMultiFrameHDRPreviewSize(int32_t& width, int32_t& height) {
  if (!IsReady()) return E_FAIL;
  width = previewWidth;
  height = previewHeight;
  return S_OK;
}

HRESULT MultiFrameHDRManager::GetMultiFrameHDRProductionSize(int32_t& width, int32_t& height) {
  if (!IsReady()) return E_FAIL;
  width = productionWidth;
  height = productionHeight;
  return S_OK;
}

void MultiFrameHDRManager::GetBatchInfo(BatchInfo& info) {
  radianceRecover.GetBatchInfo(info);
  batchInfo = info;
}

HRESULT MultiFrameHDRManager::QueryProgress(int32_t& percent) {
  // Starts from the caller's value because a poll may leave its argument untouched; an
  // uninitialised local would then be copied back.
  int value = percent;
  progress.QueryProgress(value);
  percent = value;
  return S_OK;
}

// Only raises the flag and does not wait. The frame loops test it between frames, so work on the
// current frame still finishes.
HRESULT MultiFrameHDRManager::CancelProcess() {
  progress.SetCancelStatus(true);
  return S_OK;
}

void MultiFrameHDRManager::ResetProgress() { progress.ResetProgress(); }

// Drops the per-frame validity and exposure tables, the previews and the radiance engine's state.
// The frame sizes, the aligner and the curve solver are left alone; EndMerge handles those.
HRESULT MultiFrameHDRManager::ReleaseBuffer() {
  isInitialized = false;
  radianceRecover.Uninitialize();
  sourceImageHandler.ReleasePreviewImageAll();
  validImage.reset();
  exposureOrder.reset();
  revisedExposure.reset();
  engutil::g_memory_manager.FreeUnused();
  return S_OK;
}

void MultiFrameHDRManager::EndMerge() {
  ReleaseBuffer();
  frameWidth.reset();
  frameHeight.reset();
  sourceImageHandler.Uninitialize();
  imageAlignment.Uninitialize();
  cameraCurveSolver.Uninitialize();
  ghostDetector.Uninitialize();
  exposureFusion.ReleaseAll();
  // ReleaseBuffer has already made this call, but before the engines above let go of their
  // buffers, so it is repeated for them.
  engutil::g_memory_manager.FreeUnused();
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
