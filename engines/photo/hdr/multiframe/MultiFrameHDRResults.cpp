// The multi-frame HDR manager's result requests: the radiance maps, the
// three ways of feeding frames to the exposure fusion, and the read-out
// into the caller's 16-bit BGRA buffer, at the preview and at the full
// (production) size.
//
// Full-size frames are fetched through the caller's callbacks for each use
// and released right after it; only the preview frames stay cached. A
// production request that finds no preview since the initialisation runs
// one into the caller's buffer first, so that the full-size fusion builds
// on its luminosity and its coarse levels.
#include <cstring>
#include <new>

#include "engutil/memory/MemoryManager.h"
#include "photo/hdr/multiframe/MultiFrameHDRManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Pairs with AllocateAligned: the block goes back to the pool it came from, and no destructors
// run, so it suits plain element types such as the float and uint8_t used here.
struct AlignedDeleter {
  void operator()(void* block) const { engutil::g_memory_manager.AlignedFree(block); }
};
template <typename T>
using AlignedBuffer = std::unique_ptr<T[], AlignedDeleter>;

template <typename T>
AlignedBuffer<T> AllocateAligned(int64_t count) {
  // `count` is in elements, not bytes. It is 64-bit so that a product such as aligned width times
  // height, widened by the callers, cannot wrap at 32 bits. The block starts on a 32-byte
  // boundary.
  return AlignedBuffer<T>(static_cast<T*>(engutil::g_memory_manager.AlignedMalloc(uint64_t(count) * sizeof(T), 32)));
}

// A frame that the callbacks no longer deliver ends the request.
struct FrameLost {};

// Rounds up to a multiple of 16: 1000 gives (1000 + 15) & ~15 = 1008, while 1008 stays 1008. The
// luminosity plane and the ghost map use this as their row length, counted in elements.
int32_t AlignedWidth(int32_t width) { return (width + 15) & ~15; }

// A window of `frame` as an image of its own: the same planes advanced to
// (left, top), no copy. Valid while the frame is.
struct WindowView {
  // `image.planes` points at the `planes` array of this same object, so a view is used where it
  // was built: a copy would still point into the first one.
  MHDRImagePlanar image{};
  uint8_t* planes[4] = {};
  WindowView(const MHDRImagePlanar* frame, const RECT& window, int32_t width, int32_t height) {
    image = *frame;
    image.width = width;
    image.height = height;
    const int64_t bytes = frame->format == MHDRFormat16U ? 2 : 1;
    // The stride counts bytes but `left` counts pixels, hence the factor `bytes`. With a 16-bit
    // frame of stride 8000 and a window at left 10, top 2, each plane advances by 2 * 8000 + 10 *
    // 2 = 16020 bytes. The stride itself stays that of the full frame.
    for (int c = 0; c < frame->channels && c < 4; ++c)
      planes[c] = frame->planes[c] + window.top * int64_t(frame->stride) + window.left * bytes;
    image.planes = planes;
  }
};

// Releases a full-size frame when it goes out of scope.
class FrameLease {
 public:
  // Taking the lease fetches nothing. The users here build it before FetchFrame, so the release
  // also runs when the fetch throws.
  FrameLease(SourceImageHandler& handler, int32_t index) : handler_(handler), index_(index) {}
  ~FrameLease() { Release(); }
  FrameLease(const FrameLease&) = delete;
  FrameLease& operator=(const FrameLease&) = delete;
  void Release() {
    // The index doubles as the "still held" mark: once it is -1, a second Release, or the
    // destructor after an early one, does nothing.
    if (index_ >= 0) handler_.ReleaseProductionImage(index_);
    index_ = -1;
  }

 private:
  SourceImageHandler& handler_;
  int32_t index_;
};

// Leaves `rows` null, which is how RunPreview and RunProduction tell a single block from a row
// table.
MultiFrameHDRManager::ResultBuffer BufferOf(MultiFrameHDRImage& image) {
  MultiFrameHDRManager::ResultBuffer out;
  out.data = image.data;
  out.stride = image.stride;
  return out;
}

MultiFrameHDRManager::ResultBuffer BufferOf(MultiFrameHDRImageChunk& image) {
  MultiFrameHDRManager::ResultBuffer out;
  out.rows = image.rows;
  return out;
}

void Blank(MultiFrameHDRImage& image) {
  MultiFrameHDRManager::FillBlack(image.data, image.width, image.height, image.stride);
}
void Blank(MultiFrameHDRImageChunk& image) {
  MultiFrameHDRManager::FillBlackChunk(image.rows, image.width, image.height);
}

// Whether every row of the picture has somewhere to go.
bool CanTake(const MultiFrameHDRImage& image) { return image.data != nullptr; }
// Checks the whole table before any work starts, because the read-out writes to every row. A null
// row found later would come after the expensive fusion.
bool CanTake(const MultiFrameHDRImageChunk& image) {
  if (image.rows == nullptr) return false;
  for (int32_t y = 0; y < image.height; ++y)
    if (image.rows[y] == nullptr) return false;
  return true;
}

}  // namespace

// A negative width would wrap the row length handed to memset.
void MultiFrameHDRManager::FillBlack(uint8_t* data, int32_t width, int32_t height, int32_t stride) {
  if (data == nullptr || width < 1 || height < 1) return;
  // The 64-bit row offset matters for large pictures: 40000 rows of 80000 bytes reach 3.2 billion,
  // past the 32-bit range. Eight bytes are four 16-bit channels, and padding beyond them keeps its
  // content.
  for (int64_t y = 0; y < height; ++y) std::memset(data + y * int64_t(stride), 0, size_t(width) * 8);
}

void MultiFrameHDRManager::FillBlackChunk(uint8_t* const* rows, int32_t width, int32_t height) {
  if (rows == nullptr || width < 1) return;
  for (int32_t y = 0; y < height && rows[y] != nullptr; ++y) std::memset(rows[y], 0, size_t(width) * 8);
}

// ---- requests ----

HRESULT MultiFrameHDRManager::GetMultiFrameHDRPreviewResult(MultiFrameHDRImage& image) {
  return ResultRequest(image, false);
}
HRESULT MultiFrameHDRManager::GetMultiFrameHDRPreviewResult(MultiFrameHDRImageChunk& image) {
  return ResultRequest(image, false);
}
HRESULT MultiFrameHDRManager::GetMultiFrameHDRProductionResult(MultiFrameHDRImage& image) {
  return ResultRequest(image, true);
}
HRESULT MultiFrameHDRManager::GetMultiFrameHDRProductionResult(MultiFrameHDRImageChunk& image) {
  return ResultRequest(image, true);
}

// Picks the method by the same switch as DoExposureFusion, so the two must change together. It
// runs before the memory cap is raised or any frame is fetched.
HRESULT MultiFrameHDRManager::CheckFusionChoice() const {
  // A method other than 0 or 1 would start no fusion and leave nothing to
  // read out; the record is refused instead.
  const int32_t method = setting.enableGhostMode ? internalParameter.ghostFusionMethod : internalParameter.fusionMethod;
  if (method != 0 && method != 1) return E_INVALIDARG;
  // A master outside the frames would index past the per-frame preview
  // frames and ghost maps.
  if (setting.masterIndex < 0 || setting.masterIndex >= imageNumber) return E_INVALIDARG;
  return S_OK;
}

// The size check first; the rest of the entry checks and the work follow
// in RunPreview or RunProduction. A failure past the size check leaves no
// half-made picture: the buffer is blanked and the cap lowered.
template <typename Image>
HRESULT MultiFrameHDRManager::ResultRequest(Image& image, bool production) {
  const int32_t width = production ? productionWidth : previewWidth;
  const int32_t height = production ? productionHeight : previewHeight;
  // A null buffer or row pointer would be written through by the read-out.
  if (image.width != width || image.height != height || !CanTake(image)) {
    Blank(image);
    return E_INVALIDARG;
  }
  // An uninitialised manager blanks and fails without touching the pool's cap.
  if (!IsReady()) {
    Blank(image);
    return E_FAIL;
  }
  HRESULT hr = S_OK;
  // FrameLost is thrown deep inside the fusion callbacks and ends here, where it becomes a result
  // code. Steps called directly, without a request around them, let it through to their caller.
  try {
    hr = production ? RunProduction(BufferOf(image), width, height) : RunPreview(BufferOf(image));
  } catch (const FrameLost&) {
    hr = kMultiFrameHDRInvalidImage;
  } catch (const std::bad_alloc&) {
    EndMerge();
    throw;
  }
  // A cancel comes back as S_OK and so skips this clean-up, keeping the caller's buffer as it is.
  // The fusion is released here because a lost frame can leave it started, halfway through a pass.
  if (hr != S_OK) {
    exposureFusion.Uninitialize();
    Blank(image);
    engutil::g_memory_manager.FreeUnused();
    engutil::g_memory_manager.SetMaxMemorySize(kMultiFrameHDRIdleMemory);
  }
  return hr;
}

HRESULT MultiFrameHDRManager::RunPreview(const ResultBuffer& out) {
  // Tested again although ResultRequest has done so, since RunProduction also enters here for its
  // preview pass.
  if (!IsReady()) return E_FAIL;
  if (progress.IsCancelStatus()) return S_OK;
  if (const HRESULT hr = CheckFusionChoice(); hr != S_OK) return hr;

  // Raised before step 2, which already allocates the preview frames. Each exit that succeeds
  // lowers it at the end; on a failure ResultRequest does.
  engutil::g_memory_manager.SetMaxMemorySize(kMultiFrameHDRRequestMemory);
  progress.ResetProgress();
  progress.SetCurrentProgressFunction(MHDRFunctionPreview);
  // A frame lost here ends the request; other answers of step 2 (a cancel)
  // let the request go on with what it has.
  if (needPreprocessStep2 && DoMultiFrameHDRPreprocessStep2() == kMultiFrameHDRInvalidImage)
    return kMultiFrameHDRInvalidImage;
  // Has to follow step 2: the map is built from the cached preview frames and the camera curve
  // which that step provides. The fusion in turn takes its luminosity from the map.
  if (needRadianceMapPreview) ProcessRadianceMapPreview();
  if (const HRESULT hr = DoExposureFusion(true); hr != S_OK) return hr;

  const HRESULT hr = out.rows ? GetPreviewResultChunk(out.rows) : GetPreviewResult(out.data, out.stride);
  if (hr != S_OK) return hr;
  engutil::g_memory_manager.FreeUnused();
  engutil::g_memory_manager.SetMaxMemorySize(kMultiFrameHDRIdleMemory);
  // Cleared only once a preview has been read out, so a failed one leaves the pass pending for the
  // next production request.
  needPreviewPass = false;
  return S_OK;
}

HRESULT MultiFrameHDRManager::RunProduction(const ResultBuffer& out, int32_t width, int32_t height) {
  if (!IsReady()) return E_FAIL;
  if (progress.IsCancelStatus()) return S_OK;
  if (const HRESULT hr = CheckFusionChoice(); hr != S_OK) return hr;
  engutil::g_memory_manager.SetMaxMemorySize(kMultiFrameHDRRequestMemory);
  progress.ResetProgress();
  progress.SetCurrentProgressFunction(MHDRFunctionProduction);
  progress.SetCurrentProgress(MHDRStatusProductionStart, 0);
  if (needPreprocessStep2 && DoMultiFrameHDRPreprocessStep2() == kMultiFrameHDRInvalidImage)
    return kMultiFrameHDRInvalidImage;

  // A production run consumes the fusion's saved preview: one that finds
  // none (a production after a production) previews again, else its coarse
  // levels would be empty.
  if (needPreviewPass || (internalParameter.matchPreviewLevels && !exposureFusion.HasPreviewPlanes())) {
    // The pass writes its small picture through the production buffer's own stride or row table.
    // The full-size read-out later overwrites it; a cancel between the two leaves the small
    // picture there.
    if (const HRESULT hr = RunPreview(out); hr != S_OK) return hr;
    // RunPreview has just cleared the flag. Raising it again makes the next production request run
    // its own pass, unless a preview request succeeds in between.
    needPreviewPass = true;
    // The pass reports as a preview (0 %); the rest of the request reports
    // as the production it is.
    progress.SetCurrentProgressFunction(MHDRFunctionProduction);
    progress.SetCurrentProgress(MHDRStatusProductionStart, 0);
  }

  // The cached preview frames are dropped before full-size work begins, which must not happen
  // earlier because the preview pass reads them. The flag makes the next request rebuild them in
  // step 2.
  sourceImageHandler.ReleasePreviewImageAll();
  needPreprocessStep2 = true;
  if (needRadianceMapProduction) ProcessRadianceMapProduction();
  // The cap stays raised until the next request sets it.
  if (progress.IsCancelStatus()) return S_OK;

  if (const HRESULT hr = DoExposureFusion(false); hr != S_OK) return hr;
  const HRESULT hr =
      out.rows ? GetProductionResultChunk(out.rows, width, height) : GetProductionResult(out.data, out.stride, width, height);
  if (hr != S_OK) return hr;
  engutil::g_memory_manager.FreeUnused();
  engutil::g_memory_manager.SetMaxMemorySize(kMultiFrameHDRIdleMemory);
  progress.SetCurrentProgress(MHDRStatusDone, 0);
  return S_OK;
}

// ---- read-outs ----

bool MultiFrameHDRManager::GetExposureFusionResult(uint8_t* data, int32_t stride) {
  // Reading out consumes the fusion: it is released whether or not it had a picture, so a second
  // read-out needs a new DoExposureFusion first.
  progress.SetCurrentProgress(MHDRStatusFusionResult, 0);
  const bool done = exposureFusion.GetImage(reinterpret_cast<uint16_t*>(data), stride);
  exposureFusion.Uninitialize();
  return done;
}

bool MultiFrameHDRManager::GetExposureFusionResultChunk(uint8_t** rows) {
  progress.SetCurrentProgress(MHDRStatusFusionResult, 0);
  const bool done = exposureFusion.GetImageChunk(reinterpret_cast<uint16_t* const*>(rows));
  exposureFusion.Uninitialize();
  return done;
}

// A fusion with nothing to give (all its frames skipped by a cancel) leaves
// zeros rather than the caller's bytes decoded.
HRESULT MultiFrameHDRManager::GetPreviewResult(uint8_t* data, int32_t stride) {
  if (!GetExposureFusionResult(data, stride)) {
    FillBlack(data, previewWidth, previewHeight, stride);
    return S_OK;
  }
  // Source and target are the same buffer, so the decoding works in place. The stride stays in
  // bytes even though the pointer is now to 16-bit samples.
  auto* pixels = reinterpret_cast<uint16_t*>(data);
  colorConvert.DecodeProPhotoRGBGamma(pixels, stride, pixels, stride, previewWidth, previewHeight);
  return S_OK;
}

HRESULT MultiFrameHDRManager::GetPreviewResultChunk(uint8_t** rows) {
  if (!GetExposureFusionResultChunk(rows)) {
    FillBlackChunk(rows, previewWidth, previewHeight);
    return S_OK;
  }
  auto* const* pixels = reinterpret_cast<uint16_t* const*>(rows);
  colorConvert.DecodeProPhotoRGBGammaChunk(pixels, pixels, previewWidth, previewHeight);
  return S_OK;
}

HRESULT MultiFrameHDRManager::GetProductionResult(uint8_t* data, int32_t stride, int32_t width, int32_t height) {
  // After a cancel the fusion may have seen only some of its frames, so it is released and nothing
  // is written. The preview form has no such check and reads out whatever the fusion can give.
  if (progress.IsCancelStatus()) {
    exposureFusion.Uninitialize();
    return S_OK;
  }
  if (!GetExposureFusionResult(data, stride)) {
    FillBlack(data, width, height, stride);
    return S_OK;
  }
  auto* pixels = reinterpret_cast<uint16_t*>(data);
  colorConvert.DecodeProPhotoRGBGamma(pixels, stride, pixels, stride, width, height);
  return S_OK;
}

HRESULT MultiFrameHDRManager::GetProductionResultChunk(uint8_t** rows, int32_t width, int32_t height) {
  if (progress.IsCancelStatus()) {
    exposureFusion.Uninitialize();
    return S_OK;
  }
  if (!GetExposureFusionResultChunk(rows)) {
    FillBlackChunk(rows, width, height);
    return S_OK;
  }
  auto* const* pixels = reinterpret_cast<uint16_t* const*>(rows);
  colorConvert.DecodeProPhotoRGBGammaChunk(pixels, pixels, width, height);
  return S_OK;
}

// ---- frames ----

MHDRImagePlanar* MultiFrameHDRManager::FetchFrame(int32_t index) {
  // Zero from the handler means failure. This method either returns a usable pointer or throws,
  // which is why its callers use the result without a null test.
  MHDRImagePlanar* frame = nullptr;
  if (sourceImageHandler.RequestProductionImagePtr(index, frame) == 0 || frame == nullptr) {
    // Marks the frame for QueryMultiFrameHDRValidImage. The range test protects the array, which
    // holds one flag per frame.
    if (index >= 0 && index < imageNumber) validImage[index] = false;
    throw FrameLost{};
  }
  return frame;
}

MHDRPlanarHolder MultiFrameHDRManager::ProductionImage8(int32_t index) {
  // The target has exactly the production size, so it fits both the aligned crop and the plain
  // conversion of the crop window.
  MHDRPlanarHolder image(CreateMHDRImagePlanar(productionWidth, productionHeight, MHDRFormat8U, 3));
  GetAlignedProductionBGRA32(index, image.get());
  return image;
}

void MultiFrameHDRManager::GetAlignedProductionBGRA32(int32_t index, MHDRImagePlanar* target) {
  FrameLease lease(sourceImageHandler, index);
  MHDRImagePlanar* frame = FetchFrame(index);
  if (setting.enableAlignment) {
    // The 8-bit copy lets the full-size frame go before the aligner allocates anything. For 24
    // million pixels a plane shrinks from 48 MB to 24 MB. `frame` must not be touched after the
    // release.
    MHDRPlanarHolder copy = EightBitCopy(frame);
    lease.Release();
    imageAlignment.GetCroppedAlignedImageBGRA32(copy.get(), index, target);
    return;
  }
  WindowView view(frame, cropRect, int32_t(cropRect.right - cropRect.left), int32_t(cropRect.bottom - cropRect.top));
  ConvertMHDRImage16UTo8U(&view.image, target);
}

void MultiFrameHDRManager::GetAlignedProductionBGRA64(int32_t index, MHDRImagePlanar* target) {
  // The aligner reads the 16-bit frame itself, with no copy in between, so the lease has to last
  // until the call returns.
  FrameLease lease(sourceImageHandler, index);
  imageAlignment.GetCroppedAlignedImageBGRA64(FetchFrame(index), index, target);
}

int MultiFrameHDRManager::ResizeMHDRImagePlanar(const MHDRImagePlanar* source, const RECT& window,
                                                MHDRImagePlanar* target) {
  // The format is read from the source only, so the target must have the same one and at least as
  // many planes. Any other format leaves the target untouched and still returns 1.
  if (source->format != MHDRFormat8U && source->format != MHDRFormat16U) return 1;
  const bool wide = source->format == MHDRFormat16U;
  const int32_t windowWidth = int32_t(window.right - window.left);
  const int32_t windowHeight = int32_t(window.bottom - window.top);
  // Super sampling needs both sides to shrink. A 4000 x 3000 window into 1200 x 900 uses it; into
  // 4000 x 900 it does not, as the width stays equal, and Lanczos is taken.
  const ResamplerAlgorithm algorithm = target->width < windowWidth && target->height < windowHeight
                                                ? RESIZE_SUPER_SAMPLING
                                                : RESIZE_LANCZOS;
  // Steps and the offset below count samples, not bytes. A 16-bit stride of 8000 is 4000 samples,
  // so a window at left 10, top 2 starts at sample 2 * 4000 + 10 = 8010.
  const int32_t sourceStep = wide ? source->stride / 2 : source->stride;
  const int32_t targetStep = wide ? target->stride / 2 : target->stride;
  sizeConvert.Initialize(windowWidth, windowHeight, sourceStep, target->width, target->height, targetStep);
  const int64_t offset = window.top * int64_t(sourceStep) + window.left;
  for (int c = 0; c < source->channels; ++c) {
    if (wide)
      sizeConvert.Resize(reinterpret_cast<const uint16_t*>(source->planes[c]) + offset,
                         reinterpret_cast<uint16_t*>(target->planes[c]), algorithm, 1);
    else
      sizeConvert.Resize(source->planes[c] + offset, target->planes[c], algorithm, 1);
  }
  return 1;
}

// ---- radiance maps ----

namespace {

// The camera curve's inverse, one 256-entry table per channel, handed on.
void HandOnInverseCurve(CameraCurveSolver& solver, RadianceRecover& recover) {
  // The tables are freed when this function returns, so the pointers handed to the recoverer are
  // good only during the call.
  AlignedBuffer<float> tables[3] = {AllocateAligned<float>(256), AllocateAligned<float>(256), AllocateAligned<float>(256)};
  float* curves[3] = {tables[0].get(), tables[1].get(), tables[2].get()};
  solver.GetInverseCameraCurve(curves);
  recover.SetInverseCameraCurve(curves);
}

}  // namespace

void MultiFrameHDRManager::ProcessRadianceMapPreview() {
  ++radianceMapBuilds[0];
  // Preview and production maps share the one recoverer, so building either replaces the other.
  // The flags at the end of both methods keep track of which size it holds.
  radianceRecover.Initialize(previewWidth, previewHeight, imageNumber);
  int32_t wellExposed = 0;
  exposureEstimator.GetSuggestedReferenceImage(wellExposed);
  radianceRecover.SetWellExposureIndex(wellExposed);
  // Exposures are filed under the frame's own index, not its place in the list: an entry at
  // position 0 with index 2 sets the exposure of frame 2.
  for (int32_t i = 0; i < imageNumber; ++i) radianceRecover.SetExposure(revisedExposure[i].index, revisedExposure[i].exposure);
  HandOnInverseCurve(cameraCurveSolver, radianceRecover);

  const bool ghost = setting.enableGhostMode;
  // The user's master counts only in ghost mode; otherwise the suggested one serves as reference.
  // Both are frame indices, not positions in the exposure order.
  const int32_t master = ghost ? setting.masterIndex : suggestedSetting.masterIndex;
  MHDRImagePlanar* preview = nullptr;
  sourceImageHandler.RequestPreviewImagePtr(master, preview);
  // The reference needs a copy of its own because `preview` is pointed at another frame in each
  // round of the loop below.
  MHDRPlanarHolder reference = EightBitCopy(preview);
  radianceRecover.ClearRadianceMapSum();
  for (int32_t i = 0; i < imageNumber; ++i) {
    const int32_t f = revisedExposure[i].index;
    sourceImageHandler.RequestPreviewImagePtr(f, preview);
    MHDRPlanarHolder copy = EightBitCopy(preview);
    if (ghost)
      radianceRecover.SetSourceForGhostFree(copy.get(), f, reference.get(), master);
    else
      radianceRecover.SetSrcImageForResult(copy.get(), f, reference.get(), master);
  }
  // Comes after the loop because it works on what all the frames have contributed, and before any
  // GenerateOutputMultithread call.
  radianceRecover.GhostRemoval();
  reference.reset();

  // Depends on the method alone, not on ghost mode, so the maps are also made while ghost mode is
  // off. Each map compares a frame's own 16-bit pixels with the picture rendered for that same
  // frame from the radiance map.
  if (internalParameter.ghostFusionMethod == 0) {
    ghostDetector.Initialize(previewWidth, previewHeight, imageNumber);
    MHDRPlanarHolder rendering(CreateMHDRImagePlanar(previewWidth, previewHeight, MHDRFormat16U, 3));
    for (int32_t i = 0; i < imageNumber; ++i) {
      const int32_t f = revisedExposure[i].index;
      radianceRecover.GenerateOutputMultithread(rendering.get(), f);
      sourceImageHandler.RequestPreviewImagePtr(f, preview);
      ghostDetector.CalculateGhostMap(preview, rendering.get(), f);
    }
    ghostDetector.ReviseTargetGhostMap(setting.masterIndex);
  }
  // The recoverer now holds the preview size, so a production request has to build its map again.
  // ProcessRadianceMapProduction sets the two flags the other way round.
  needRadianceMapPreview = false;
  needRadianceMapProduction = true;
}

void MultiFrameHDRManager::ProcessRadianceMapProduction() {
  ++radianceMapBuilds[1];
  radianceRecover.Initialize(productionWidth, productionHeight, imageNumber);
  for (int32_t i = 0; i < imageNumber; ++i) radianceRecover.SetExposure(revisedExposure[i].index, revisedExposure[i].exposure);
  HandOnInverseCurve(cameraCurveSolver, radianceRecover);

  const bool ghost = setting.enableGhostMode;
  const int32_t master = ghost ? setting.masterIndex : suggestedSetting.masterIndex;
  // The reference stays in memory for the whole loop while the other frames come and go one at a
  // time. The master is therefore fetched twice, here and again in its own round.
  MHDRPlanarHolder reference = ProductionImage8(master);
  radianceRecover.ClearRadianceMapSum();
  for (int32_t i = 0; i < imageNumber && !progress.IsCancelStatus(); ++i) {
    progress.SetCurrentProgress(MHDRStatusRadianceMap, i);
    const int32_t f = revisedExposure[i].index;
    MHDRPlanarHolder image = ProductionImage8(f);
    if (ghost)
      radianceRecover.SetSourceForGhostFree(image.get(), f, reference.get(), master);
    else
      radianceRecover.SetSrcImageForResult(image.get(), f, reference.get(), master);
  }
  reference.reset();
  // Leaving before the flags change keeps the production map pending, so a partly summed map is
  // not recorded as finished.
  if (progress.IsCancelStatus()) return;
  radianceRecover.GhostRemoval();
  needRadianceMapProduction = false;
  needRadianceMapPreview = true;
}

// ---- fusion ----

HRESULT MultiFrameHDRManager::DoExposureFusion(bool preview) {
  // Taken on the preview only, while the recoverer still holds the preview map. A later production
  // fusion builds on this luminosity through SetPreferredLuminosity in StartFusion.
  if (preview) radianceRecover.GetPreviewLuminosity();
  if (setting.enableGhostMode) {
    if (internalParameter.ghostFusionMethod == 0) return ExposureFusionByRadianceMap2(preview);
    if (internalParameter.ghostFusionMethod == 1) return ExposureFusionByRadianceMap(preview);
  } else {
    if (internalParameter.fusionMethod == 0) return ExposureFusionBySource(preview);
    if (internalParameter.fusionMethod == 1) return ExposureFusionByRadianceMap(preview);
  }
  // Reached only with a method other than 0 or 1. CheckFusionChoice refuses those for requests, so
  // this answers direct callers.
  return E_INVALIDARG;
}

HRESULT MultiFrameHDRManager::StartFusion(bool preview, int32_t& width, int32_t& height, int32_t& alignedWidth) {
  width = preview ? previewWidth : productionWidth;
  height = preview ? previewHeight : productionHeight;
  alignedWidth = AlignedWidth(width);
  // A fusion that refused its size holds no planes for the luminosity.
  if (exposureFusion.Initialize(width, height, imageNumber, preview) != 0) return E_FAIL;
  // Rows are padded to the aligned width: a 1000 x 700 preview takes 1008 * 700 = 705600 floats.
  // The recoverer fills the plane, the fusion takes it as its centre, and it is freed on return.
  AlignedBuffer<float> plane = AllocateAligned<float>(int64_t(alignedWidth) * height);
  radianceRecover.SetPreferredLuminosity(plane.get(), alignedWidth);
  exposureFusion.SetWellExposednessCenter(plane.get(), alignedWidth);
  return S_OK;
}

namespace {

// Both passes of a fusion, frame by frame until a cancel: `feed` hands
// frame k of the pass to the fusion.
template <typename Feed>
void FusionPasses(MHDRProgress& progress, int32_t frames, Feed&& feed) {
  // The weight pass covers all frames before the first blend. Three frames give six calls: 0, 1, 2
  // for the weights, then 0, 1, 2 for the blend. `feed` must deliver the same pixels both times,
  // so at production size source frames are fetched twice.
  for (const MultiFrameHDRExposureFusionStep step : {FusionStepWeightSum, FusionStepBlend}) {
    const MHDRProgressStatus status = step == FusionStepWeightSum ? MHDRStatusFusionPass0 : MHDRStatusFusionPass1;
    for (int32_t k = 0; k < frames; ++k) {
      // A cancel just ends the passes, and the fusion methods still answer S_OK. It is up to the
      // read-out to deal with an incomplete fusion.
      if (progress.IsCancelStatus()) return;
      progress.SetCurrentProgress(status, k);
      feed(k, step);
    }
  }
}

}  // namespace

template <typename Use>
void MultiFrameHDRManager::WithSourceImage(int32_t f, bool preview, int32_t width, int32_t height, Use&& use) {
  // The pointer given to `use` is valid only during that call in the two production cases, where
  // the image or the lease ends with this method.
  if (preview) {
    MHDRImagePlanar* image = nullptr;
    sourceImageHandler.RequestPreviewImagePtr(f, image);
    use(image);
    return;
  }
  if (setting.enableAlignment) {
    MHDRPlanarHolder image(CreateMHDRImagePlanar(width, height, MHDRFormat16U, 3));
    GetAlignedProductionBGRA64(f, image.get());
    use(image.get());
    return;
  }
  // Declared before the view, so it is destroyed after it: the view's planes point into the leased
  // frame. Width and height must match the crop window, as the view has no other bounds.
  FrameLease lease(sourceImageHandler, f);
  WindowView view(FetchFrame(f), cropRect, width, height);
  use(&view.image);
}

HRESULT MultiFrameHDRManager::ExposureFusionBySource(bool preview) {
  int32_t width = 0, height = 0, aligned = 0;
  if (const HRESULT hr = StartFusion(preview, width, height, aligned); hr != S_OK) return hr;
  const bool ghost = setting.enableGhostMode;
  // Stays null with ghost mode off, and SetImage is then given a null map.
  AlignedBuffer<uint8_t> ghostMap;
  if (ghost) {
    ghostDetector.ReviseTargetGhostMap(setting.masterIndex);
    ghostMap = AllocateAligned<uint8_t>(int64_t(aligned) * height);
  }
  FusionPasses(progress, imageNumber, [&](int32_t k, MultiFrameHDRExposureFusionStep step) {
    // `k` is the place in the exposure order and `f` the frame found there. The ghost map, the
    // source pixels and the fusion are all addressed by `f`.
    const int32_t f = exposureOrder[k].index;
    if (ghost) ghostDetector.GetResizedGhostMap(f, ghostMap.get(), width, height, aligned);
    WithSourceImage(f, preview, width, height, [&](MHDRImagePlanar* image) {
      exposureFusion.SetImage(image, f, step, ghostMap.get(), aligned);
    });
  });
  return S_OK;
}

HRESULT MultiFrameHDRManager::ExposureFusionByRadianceMap(bool preview) {
  int32_t width = 0, height = 0, aligned = 0;
  if (const HRESULT hr = StartFusion(preview, width, height, aligned); hr != S_OK) return hr;
  MHDRPlanarHolder rendering(CreateMHDRImagePlanar(width, height, MHDRFormat16U, 3));
  FusionPasses(progress, imageNumber, [&](int32_t i, MultiFrameHDRExposureFusionStep step) {
    // Here the loop counter is itself the frame index, so the frames go in by number rather than
    // by exposure order. One rendering buffer serves all of them and is overwritten in each round.
    radianceRecover.GenerateOutputMultithread(rendering.get(), i);
    exposureFusion.SetImage(rendering.get(), i, step, nullptr, 0);
  });
  return S_OK;
}

HRESULT MultiFrameHDRManager::ExposureFusionByRadianceMap2(bool preview) {
  int32_t width = 0, height = 0, aligned = 0;
  if (const HRESULT hr = StartFusion(preview, width, height, aligned); hr != S_OK) return hr;
  const bool ghost = setting.enableGhostMode;
  AlignedBuffer<uint8_t> ghostMap;
  if (ghost) ghostMap = AllocateAligned<uint8_t>(int64_t(aligned) * height);
  MHDRPlanarHolder rendering(CreateMHDRImagePlanar(width, height, MHDRFormat16U, 3));
  FusionPasses(progress, imageNumber, [&](int32_t k, MultiFrameHDRExposureFusionStep step) {
    const int32_t f = exposureOrder[k].index;
    if (ghost) ghostDetector.GetResizedGhostMap(f, ghostMap.get(), width, height, aligned);
    // The master keeps its own pixels, while the other frames are replaced by pictures rendered
    // from the radiance map. With the order 2, 0, 1 and master 0, frames 2 and 1 are rendered and
    // only frame 0 is read from its source.
    if (f == setting.masterIndex) {
      WithSourceImage(f, preview, width, height, [&](MHDRImagePlanar* image) {
        exposureFusion.SetImage(image, f, step, ghostMap.get(), aligned);
      });
      // Leaves only this round of the lambda; the pass goes on with the next frame.
      return;
    }
    radianceRecover.GenerateOutputMultithread(rendering.get(), f);
    exposureFusion.SetImage(rendering.get(), f, step, ghostMap.get(), aligned);
  });
  return S_OK;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
