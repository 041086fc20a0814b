// The panorama engine object: its interfaces, its tuning, its state and
// progress, one job thread running one job at a time, and one matching
// worker per hardware thread that lives as long as the object.
//
// Threads. The caller's thread calls the interfaces; a job (stitch, render,
// incremental step) runs on m_threadJob and notifies the host at its end.
// The polling thread reads m_eState, m_nProgressCount, m_bCancel and the
// progress counts while the job writes them: they are atomics with relaxed
// order (a poll may see a slightly old value, never a torn one). m_bCancel
// is written under m_csCancel.
//
// Random samples come from the object's own generator, which yields the C
// library's sequence after its seed: two objects in one process, or any
// other rand() user, do not change each other's samples.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "engutil/random/RandCompatible.h"
#include "panorama/burstshot/BSFrame.h"
#include "panorama/burstshot/ToneMatching.h"
#include "panorama/cinemagraph/CGFrame.h"
#include "engutil/numerics/tqMatrix.h"
#include "panorama/stitch/InvalidHomography.h"
#include "panorama/stitch/MatchingTasks.h"
#include "panorama/burstshot/BSRecords.h"
#include "panorama/stitch/SphericalGeometry.h"
#include "panorama/stitch/ToneMapping.h"
#include "panorama/geometry/bundleadjust/BundleAdjuster.h"
#include "panorama/geometry/DescriptorTree.h"
#include "panorama/geometry/MeanValueClonePanorama.h"
#include "panorama/geometry/seamsearch/SeamSearch.h"
#include "panorama/include/PanoramaInterfaces.h"
#include "panorama/include/PanoramaRecords.h"

namespace panorama {

class GRBC_ImageInfo;
class PanoramaProcess;
namespace kelto {
class SoftMasking;
}  // namespace kelto

// Destroys the burst shot's soft-masking object (BSCutOut.cpp, where its
// type is complete).
struct BSSoftMaskingDelete {
  void operator()(kelto::SoftMasking* object) const;
};

// The kinds of work the matching workers are handed.
enum PanoramaTask : int32_t {
  TASK_FEATURE_MATCHING = 0,  // the batch run's images, or the newest one in incremental mode
  TASK_HOMOGRAPHY_ESTIMATION = 1,
  TASK_SPHERICAL_IMAGE = 2,
  TASK_PICK_INLIERS = 3,
  TASK_MAPPING_BY_RADIANCE = 4,
  TASK_BS_FEATURE_MATCHING = 5,
  TASK_CG_PICK_INLIERS = 6,
};

// One matching worker's record, in this order.
struct PanoramaProcessThreadParameter {
  int32_t nThreadIndex = -1;  // -1 until the worker's thread is started
  PanoramaProcess* pProcess = nullptr;
  void* pTaskParameter = nullptr;  // null when idle
  int32_t nTaskKind = TASK_FEATURE_MATCHING;
  // The last job threw (set by the worker before it signals completion).
  bool bFailed = false;
  bool bAllocationFailed = false;
};

// The two tuning sets, always written together.
struct PanoramaTuning {
  int32_t nFeatureImageSize;
  int32_t nMatchingImageSize;
  int32_t nHypothesisCount;
  int32_t nRetryHypothesisCount;
  int32_t nSearchChecks;
  int32_t nSearchChecksFast;
};
inline constexpr PanoramaTuning kBatchTuning = {600, 600, 7000, 5000, 64, 16};
inline constexpr PanoramaTuning kIncrementalTuning = {240, 240, 800, 500, 32, 16};

inline constexpr int32_t kProductionMode = 0;
inline constexpr int32_t kIncrementalMode = 1;

// Side of the Gaussian weight table: offsets -22 ... 22.
inline constexpr int kGaussianRadius = 22;
inline constexpr int kGaussianSide = 2 * kGaussianRadius + 1;

class PanoramaProcess : public IPanorama, public IPanoramaEx, public IBurstShot2, public ICinemaGraph {
 public:
  // Starts the matching workers (at least one thread is asked for; the ones
  // the system refuses are not counted). std::bad_alloc when the object's
  // tables or records cannot be had.
  PanoramaProcess();
  // Waits for a running job, stops and joins every worker, frees the run.
  ~PanoramaProcess() override;
  PanoramaProcess(const PanoramaProcess&) = delete;
  PanoramaProcess& operator=(const PanoramaProcess&) = delete;

  // ---- PanoramaBase ----
  HRESULT QueryInterface(const VxInterfaceId* pIID, void** ppInterface) override;

  // ---- IPanorama ----
  HRESULT Initialize(void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                     PA_RequestImageSizeFn pfnRequestImageSize, void* pHostData) override;
  HRESULT UnInitialize() override;
  HRESULT SetCallbackNotify(void* pContext, PA_NotifyFn pfnNotify) override;
  HRESULT SetMaxMemoryUsage(int32_t megabytes) override;
  HRESULT GetCurrentProgress(int32_t* pPercent) override;
  HRESULT GetCurrentStatus(Panorama_State* pState) override;
  HRESULT StartProductionStitch() override;
  HRESULT EndProductionStitch() override;
  HRESULT AddImage(const char* path) override;
  HRESULT Stitch() override;
  HRESULT GetNumberOfPanorama(int32_t* pCount) override;
  HRESULT GetPanoramaImageInfo(int32_t index, PA_ImageInfo* pInfo) override;
  HRESULT Render(int32_t index, PA_Image& target) override;
  HRESULT CancelProductionAnalysis() override;
  HRESULT GetAutoCropRect(PA_Rect* pRect) override;
  HRESULT GetSpecialCropMask(PA_MaskImage& mask) override;
  HRESULT GetPanoramaImageMask(PA_MaskImage& mask) override;
  HRESULT GetOutputRenderRatio(int32_t* pPercent) override;
  HRESULT StartIncrementalStitch() override;
  HRESULT EndIncrementalStitch() override;
  HRESULT AddImageForIncremental(const PA_Image& image, PA_Image* pPreviousPanorama) override;
  HRESULT GetIncrementalImageInfo(PA_ImageInfo* pInfo) override;
  HRESULT RenderIncrementalImage(PA_Image& target) override;
  HRESULT UndoIncrementalStitch() override;
  HRESULT GetIncrementalMaskInfo(int32_t* pWidth, int32_t* pHeight) override;
  HRESULT GetIncrementalMask(PA_MaskImage& mask) override;

  // ---- IPanoramaEx ----
  HRESULT InitializeEx(PA_ShowImageFn pfnShowImage, PA_ExtensionFn2 pfn2, PA_ExtensionFn3 pfn3, PA_ExtensionFn4 pfn4,
                       PA_ExtensionFn5 pfn5, PA_ExtensionFn6 pfn6) override;
  HRESULT SetOutputImageSizeRatio(int32_t percent) override;
  HRESULT DumpImageMatchingResult(const char* pathA, int32_t indexA, const char* pathB, int32_t indexB,
                                  bool inliersOnly) override;
  HRESULT SetPanoramaSetting(const PanoramaSetting& setting) override;
  HRESULT GetPanoramaSetting(PanoramaSetting& setting) override;
  HRESULT Render(int32_t index, PA_Image& target, const char* debugTag) override;
  HRESULT GetIsImagesPickedSequence(int32_t index, std::vector<bool>& picked) override;
  HRESULT UnInitializeEx() override;
  HRESULT ComputeDPPath(PA_Image* pOutput, PA_Point start, PA_Point end, const PA_Image* pNewPicture,
                        const PA_MaskImage* pNewMask, const PA_Image* pCanvasPicture, const PA_MaskImage* pValidMap,
                        const PA_MaskImage* pFirstEdge, const PA_MaskImage* pSecondEdge, int32_t gain) override;
  HRESULT GetIncrementalTimeCostInfo(float* pIncrementalSeconds, float* pImageFetchSeconds) override;

  // ---- IBurstShot2 ----
  HRESULT BSInitialize(void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                       PA_RequestImageSizeFn pfnRequestImageSize, void* pNotifyUserData, BS_NotifyFn pfnNotify,
                       void* pProgressUserData, BS_ProgressFn pfnUpdateProgress) override;
  HRESULT BSUnInitialize() override;
  HRESULT BSStartProduction() override;
  HRESULT BSAnalyze(Burst_Shot_Process_Data& data) override;
  HRESULT BSProcess(Burst_Shot_Process_Data& data) override;
  HRESULT BSRender(Burst_Shot_Render_Data& data) override;
  HRESULT BSEndProduction() override;
  HRESULT BSGetOutputData(Burst_Shot_Output_Data* pData) override;
  HRESULT BSGetCurrentStatus(int32_t* pState) override;
  HRESULT BSGetCurrentProgress(float* pProgress) override;
  HRESULT BSCancel() override;
  HRESULT BSGifRender(Burst_Shot_Gif_Render_Data& data) override;
  HRESULT BSGifGetOutputData(Burst_Shot_Gif_Output_Data* pData) override;

  // ---- ICinemaGraph ----
  HRESULT CGInitialize(void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                       PA_RequestImageSizeFn pfnRequestImageSize, void* pNotifyUserData, BS_NotifyFn pfnNotify,
                       void* pProgressUserData, BS_ProgressFn pfnUpdateProgress) override;
  HRESULT CGUnInitialize() override;
  HRESULT CGStartProduction() override;
  HRESULT CGAnalyze(Cinema_Graph_Process_Data& data) override;
  HRESULT CGProcess(Cinema_Graph_Process_Data& data) override;
  HRESULT CGRender(Cinema_Graph_Render_Data& data) override;
  HRESULT CGEndProduction() override;
  HRESULT CGGetOutputData(Cinema_Graph_Output_Data* pData) override;
  HRESULT CGGetCurrentStatus(int32_t* pState) override;
  HRESULT CGGetCurrentProgress(float* pProgress) override;
  HRESULT CGCancel() override;

  // ---- the engine's own ----

  // Writes one of the two tuning sets.
  void LoadTuning(const PanoramaTuning& tuning);
  // Production or incremental mode with its tuning set.
  void GoToProductionMode();
  void GoToIncrementalMode();
  // Frees every record of the run.
  void FreeResources();
  // Open and close a batch run: the run's records freed, counters, scales,
  // state and cancel reset (the seed of the samples 17); closing waits for
  // the job first.
  void StartStitch();
  void EndStitch();
  // Between two panoramas of a batch: the sequence lists are emptied (their
  // records belong to other lists) and the kept registration copies freed.
  void ClearSequenceData();
  // After a panorama's layout, before the next: the header over a render
  // target is released (the pixels stay the host's) and the rendering
  // records are emptied.
  void ClearPostprocessInfo();
  // Sets the state; every transition restarts the state's progress count.
  void SetState(Panorama_State state);
  // Raises the cancel flag under m_csCancel.
  void SetCancel(bool cancel);
  bool IsCancelled() const { return m_bCancel.load(std::memory_order_relaxed); }
  // Calls the notification callback when both the context and the function
  // are set.
  void Notify(PA_Notify code);

  // A job body: runs on m_threadJob. What it throws is caught by RunJob.
  using JobBody = void (*)(PanoramaProcess& engine);
  // Starts a job: a running one finishes first, then a new job thread runs
  // `body` once. On a throw the run's resources are freed and the host is
  // notified `failure`. E_FAIL when the thread cannot be started.
  HRESULT StartJob(JobBody body, PA_Notify failure);
  // Waits for the job started last to finish (one started but not yet
  // running still runs), then closes the job thread; nothing when none runs.
  // On the job's own thread (a host callback calling back into the engine)
  // it waits for nothing and answers false: the wait would be for the
  // caller itself, so the caller refuses with the busy answer (E_FAIL).
  bool WaitForJob();
  // True on the thread that runs this object's jobs.
  bool OnJobThread() const;
  // Marks the calling thread as this object's job thread (the job thread's
  // body does so first).
  void MarkJobThread() const;

  // The matching workers' body (a PThreadFunction over a worker record).
  static void* MultiThreadStart(void* param);
  // Runs one worker's share of its record's job on the calling thread; a
  // kind outside 0 ... 6, or one with no body, does nothing.
  void Proc_DoThreadTask(PanoramaProcessThreadParameter& worker);
  // Hands task `kind` to every worker and waits for all of them. Worker i
  // gets the parameter record at `params` + i x `stride` bytes (stride 0:
  // one record shared by all). With no worker running, every share runs on
  // the calling thread. Rethrows std::bad_alloc when a share ran out of
  // memory; false when a share failed otherwise, after all completed.
  bool DispatchTask(int32_t kind, void* params, size_t stride);
  // The number of shares a task is cut into: the workers, at least one.
  int32_t ShareCount() const { return m_nThreadCount > 0 ? m_nThreadCount : 1; }

  // A task body: one worker's share of a task, found from `worker` and
  // ShareCount().
  using TaskBody = void (*)(PanoramaProcess& engine, void* param, int32_t worker);
  static constexpr int32_t kTaskKindCount = 7;

  // ---- the sphere: rendering records, camera projection, extents ----

  // C = A B into C's elements (not resized). With the vector path only a
  // 3-column A times a 3 x 1 B, which is what every caller passes.
  void MatrixMultiplication(const engutil::TqMatrix<float>& a, const engutil::TqMatrix<float>& b,
                            engutil::TqMatrix<float>& c) const;
  void Dump3x3Matrix(const engutil::TqMatrix<float>& matrix) const;
  // Image point to longitude and latitude through `inverse` (the inverse of
  // a projection matrix). Writes the scratch vectors: one thread at a time.
  void ImagePointToSphericalPoint(SphericalPoint& out, const engutil::QvPoint& in,
                                  const engutil::TqMatrix<float>& inverse);
  // Longitude and latitude to an image point through a projection matrix;
  // a direction behind the camera gives a (mirrored) point too. The first
  // form writes the scratch vectors, the second the caller's 3 x 1 pair.
  void SphericalPointToImagePoint(engutil::QvPoint2D32f& out, const SphericalPoint& in,
                                  const engutil::TqMatrix<float>& projection);
  void SphericalPointToImagePointWithBuffer(engutil::QvPoint2D32f& out, const SphericalPoint& in,
                                            const engutil::TqMatrix<float>& projection,
                                            engutil::TqMatrix<float>& vector, engutil::TqMatrix<float>& product) const;
  // The record's extent from its border pixels; an image that wraps over the
  // +-pi seam keeps its positive part and answers true, its other part into
  // `negative` when given. A matrix with no inverse leaves the empty extent.
  bool ComputeImageSphericalROI(ImageRenderingInfo& record, SphericalROI* negative = nullptr);
  static PanoramaSizeInfo GetSphericalToPanoramaSize(SphericalROI roi, float scale);
  // One rendering record per image of the panorama, and the render scale.
  void GetImageRenderingInfo();
  // Appends one rendering record per image (order = position in `images`);
  // answers the sum of the images' working width x focal ratio.
  static float AppendRenderingRecords(const std::vector<ImageInfo*>& images, std::vector<ImageRenderingInfo>& records);
  void DoComputeImageROIInPanorama();
  // Turns every camera by `angle` radians about the vertical axis and
  // rebuilds the rendering list with its extents.
  void RecomputeSphericalROI(float angle);
  // Builds the extents and, when some record lies apart from the chain of
  // the first, turns the cameras so that the +-pi seam falls into the gap.
  void ComputeImageROIInPanorama();
  // The turn that moves the seam into the gap of the list's longitude
  // chain; false when every record joins the chain.
  static bool ComputeSeamTurn(const std::vector<ImageRenderingInfo>& records, float& angle);
  // Retry tests of the registration: a record wider than 2 / f radians
  // (2 when f <= 0), or an invalid overlap.
  bool CheckInvalidImageSphericalROI(float focal);
  bool NeedEnlargeInitialFocalLength(float focal);
  bool CheckInvalidOverlap();
  // The panorama's up vector from the cameras' horizontal axes; its y is
  // never negative.
  void ComputeUpVector(PAVector3<float>& up, const std::vector<ImageInfo*>& images);
  // Turns every camera so that the up vector becomes the y axis; in
  // incremental mode an unreliable up vector is declined (false).
  bool DoStraightening(const std::vector<ImageInfo*>& images);
  // One bundle-adjustment step per pair of the adjust sequence, until
  // cancelled.
  void DoBundleAdjustment(float focal);
  // The batch stitch job: the listed images fetched (a path not taken is
  // dropped), then the stitch; a cancelled job frees the run.
  void ComputeCameraParameter();
  void StitchPanorama();

  // ---- rendering ----

  // Composes the group restored for rendering (m_vecRenderInfo) into
  // m_pPanoramaImage and replaces m_pValidMap (PanoramaRender.cpp): 0 on
  // completion or when already cancelled, E_FAIL when the output image is
  // missing or not 8-bit B, G, R with pixels. Records the host does not
  // deliver, that meet nothing drawn before or whose seam cannot be decided
  // are left out. std::bad_alloc when an image cannot be had.
  HRESULT RenderSphericalPanorama();

  // Steps the batch and the incremental renderer share (PanoramaRender.cpp).
  // One record projected at one scale: its rectangle (scaled spherical
  // coordinates), the picture and the mask (255 where it has data).
  struct RecordProjection {
    engutil::QvRect rect{0, 0, 0, 0};
    engutil::QvImagePtr picture;
    engutil::QvImagePtr mask;
  };
  // A cleared 8-bit image; std::bad_alloc when the pixels cannot be had
  // (also for a side of 0). Sizes are 64-bit products.
  static engutil::QvImagePtr ClearedRenderImage(int32_t width, int32_t height, int channels);
  // Zeroes only the pixels of each row: the host's padding is not ours to
  // write.
  static void ClearOutputRows(engutil::QvImage* image);
  // exp(mean ln(lightness / 255 + 1e-6)) over the images: the geometric mean
  // of their normalised mean lightness (n taken as 1 for no image).
  static float GroupLogAverageLightness(const std::vector<ImageInfo*>& images);
  static void GrowDrawnBox(SphericalROI& box, const SphericalROI& by);
  // The photographic tone pass of one record's source in place, unless
  // bNoToneMapping is set; `key`, `meanLight` and `meanGammaGain` are the
  // rendering's (ComputeToneMappingParameter, GroupLogAverageLightness).
  void ToneMapRenderSource(engutil::QvImage* source, const ImageRenderingInfo& record, float key, float meanLight,
                           float meanGammaGain);
  // The record's rectangle on the canvas `size` at `scale` and the warp of
  // `source` into it on the workers; false (nothing made) when the rectangle
  // holds no pixel.
  bool ProjectRenderRecord(engutil::QvImage* source, const ImageRenderingInfo& record, float scale,
                           const PanoramaSizeInfo& size, RecordProjection& projection);
  // The projection merged into the canvas along a decided cut map: blended
  // across the seam, or (`cutOnly`) pasted where the cut keeps it.
  void MergeAlongSeam(engutil::QvImage* cutMap, engutil::QvImage* canvas, engutil::QvImage* validMap,
                      RecordProjection& projection, const engutil::QvRect& overlap, const PanoramaSizeInfo& size,
                      bool cutOnly);

  // ---- the spherical warp ----

  // The whole rectangle on the calling thread (both outputs zeroed first).
  void GetSphericalImage(engutil::QvImage* source, engutil::QvImage* spherical, engutil::QvImage* mask,
                         const ImageRenderingInfo& record, const engutil::QvRect& rect, float scale);
  // Worker `worker`'s share: rows rect.y + worker, + ShareCount(), ...
  void GetSphericalImage_Thread(SphericalImageThreadParameter* param, int worker);
  // The warp as task kind 2 over all workers (outputs zeroed first); true
  // when every share ran.
  bool GetSphericalImageOnWorkers(engutil::QvImage* source, engutil::QvImage* spherical, engutil::QvImage* mask,
                                  const ImageRenderingInfo& record, const engutil::QvRect& rect, float scale);
  // Bilinear samples: four at once (rounding to nearest, ties to even) and
  // one (halves away from zero).
  static void InterpolateImagePixel4(const float* xs, const float* ys, const engutil::QvImage* source,
                                     unsigned char* const* targets);
  static void InterpolateImagePixel(const engutil::QvPoint2D32f& point, const engutil::QvImage* source,
                                    unsigned char* target);
  // The record's image from the host, turned by its rotation and passed
  // through its HDR tone pass; the caller owns it. Null when the host does
  // not deliver it. `previous` is released first.
  engutil::QvImage* GetPreprocesedImage(ImageRenderingInfo& record, engutil::QvImage* previous);
  static bool IsOutOfRange(int x, int y, int width, int height) {
    return x < 0 || y < 0 || x >= width || y >= height;
  }


  // Starts `function` on the job thread over `param` and gives it its start:
  // a job started before finishes first. E_FAIL, no thread running, when the
  // system refuses the thread.
  HRESULT StartJobThread(engutil::PThreadFunction function, void* param);

  // ---- host image requests ----

  // The first registered size (buffer) callback among the panorama, the
  // burst-shot and the cinemagraph set, with its set's context; 0 when no
  // set has one. Size and buffer are chosen independently.
  int RequestImageSize(const char* path, int& width, int& height);
  int RequestImageBuffer(const char* path, unsigned char* buffer, int width, int height, int stride);
  // Replaces `image` by the host's picture at `path` (8-bit, 3 channels):
  // 1, the caller owning it; 0, `image` null, when the host does not deliver
  // it or it cannot be allocated.
  int RequestImage(const char* path, engutil::QvImage*& image);
  // The pixels are set, both sides positive and a row holds
  // width x channel samples of the format's size (64-bit products). A
  // format other than 0, 1, 2 is invalid.
  static bool IsSourceImageValid(const PA_Image& image);
  // The batch run's one fetch: with both panorama callbacks registered, the
  // image at `path` is requested (its processor seconds kept in
  // m_fImageFetchTime) and handed to DoAddImageForStitch, whose result this
  // is; a taken image's record gets the path. 0 when the image is not
  // delivered. The image is released either way.
  int AddImageForStitch(const char* path, int& index);
  // Makes the newest image record from a loaded 8-bit 3-channel image; true
  // when taken, `index` its number.
  bool DoAddImageForStitch(engutil::QvImage* image, int& index);
  // Lightness statistics of an 8-bit 3-channel image into the record: mean
  // HLS lightness (0 ... 255), shares above 235 and below 20.
  static void ComputeImageStatistic(const engutil::QvImage* image, ImageInfo& info);

  // ---- the burst-shot production frame ----

  // A stage request: the previous stage finishes (its thread joined), then a
  // fresh worker runs `stage`. E_FAIL, nothing notified, when the worker
  // cannot be created.
  HRESULT StartBurstShotStage(ThreadBurstShotWorkerParam::Stage stage, BS_Notify success, BS_Notify failure,
                              ThreadBurstShotWorkerParam::CleanUp cleanUp);
  static void* ThreadBurstShotWorker(void* param);
  void StartBurstShot();
  void EndBurstShot();
  // Clears the cancel flag.
  void ResetStates();
  // The frame-list check and intake of BSAnalyze: S_OK, E_INVALIDARG.
  HRESULT BSSetProcessData(Burst_Shot_Process_Data& data);
  // The last row of the state, or null.
  BSProgressElement* BSGetProgressElement(int32_t state);
  void BSInitializeProgressBar(BSProgressElement* row, int32_t steps);
  // One step of the row, then its value reported with the current state.
  void BSPlusOneLevelProgressBar(BSProgressElement* row);
  float BSGetCurrentProgress(int32_t state);
  void SetBurstShotState(Burst_Shot_State state) { m_nBSState.store(state, std::memory_order_relaxed); }

  // The stages; each returns false on failure or cancel.
  bool DoBurstShotAnalyze();
  bool DoBurstShotProcess();
  bool DoBurstShotRender();
  bool DoBurstShotGifRender();
  // Steps of the stages that the frame calls (frame intake and alignment,
  // tone matching, boundary detection, the host's subjects in and out).
  bool BSFeatureExtraction();
  bool BSImageAlignment();
  bool BSToneMatching();
  bool BSObjectBoundaryDetection();
  void BSSetObjectData();
  bool BSUpdateSegmentData(Burst_Shot_Process_Data& data);

  // Diagnostics hooks: only the base folder is kept.
  void _bs_debug_SetPrintFolder(const char* folder);
  void _bs_debug_SetPrintBaseFolder(const char* folder);
  void _bs_debug_DumpImage(const wchar_t* path, const engutil::QvImage* image);
  void _bs_debug_DumpImage(const char* path, const engutil::QvImage* image);
  void _bs_debug_DumpImage(const char* path, int32_t index, const engutil::QvImage* image);
  void _bs_debug_DumpImageCurrent(const char* name, const engutil::QvImage* image);
  void _bs_debug_DumpImageForTestHomography(const char* name, const float* homography);
  void _bs_debug_DumpImageForTestHomography(const char* name, int32_t index, const float* homography);
  // ---- feature matching (FeatureMatching.cpp) ----

  // Matches `first`'s query rows against `second`'s tree (both of the
  // coarse or both of the full level) into `pair`, made for the two images
  // with first's feature count of that level as capacity: a query is kept
  // when its nearest squared distance d0 is below 0.333 and below 0.6 of
  // the second's, and no more than two queries share its target.
  void FeatureMatchingBetweenImage(ImageInfo& first, ImageInfo& second, DescriptorMatrix* queries,
                                   DescriptorTree* tree, ImageMatchingInfo* pair, bool coarse);
  // Batch mode: ranks the images from `start` on by a coarse pass and
  // matches `image` in full against its sequence neighbours and the six best
  // ranked, appending the new records to `matchings`.
  void DoFeatureaMatching(ImageInfo* image, std::vector<ImageMatchingInfo*>& matchings,
                          std::vector<std::pair<int, int>>& failedPairs, int start);
  // Incremental mode: matches `image` in full against the images from
  // `start` below m_nIncrementalStage.
  void DoFeatureaMatchingIncremental(ImageInfo* image, std::vector<ImageMatchingInfo*>& matchings, int start);
  // Task kind 0: worker `worker`'s images w, w + N, ...
  void DoFeatureaMatching_Thread(FeatureMatchingThreadParameter* param, int worker);
  // Feature coordinates and working size to the source size fitted to the
  // m_nMatchingImageSize box.
  void RescaleFeature();
  // Rebuilds both descriptor matrices of `image` from `count` descriptors
  // (128 floats each) and as many coarse ones as there are, at most count.
  void SetDescriptorMatrix(ImageInfo* image, const std::vector<float*>& descriptors,
                           const std::vector<float*>& coarseDescriptors, int count);

  // ---- homographies and inliers (Homography.cpp) ----

  // Task kind 1: fits worker `worker`'s hypotheses w, w + N, ...
  void HomographyEstimation_Thread(HomographyThreadParameter* param, int worker);
  // Task kind 3: scores worker `worker`'s block of hypotheses.
  void PickInliers_Thread(PickInliersThreadParameter* param, int worker);
  // The direct linear fit through the first `count` matches into
  // `homography` (h8 = 1) with the caller's buffers of 2 count 9, 9,
  // (2 count)^2 (or null: U is not computed) and 81 floats. A solution
  // whose ninth entry is 0 or that is not finite gives nine zeros, which
  // score no inlier.
  static void HomographyEstimation(FeatureMatchInfo* const* matches, int count, float* homography, float* a,
                                   float* s, float* u, float* vt);
  // Draws four distinct positions of `matches` (at least four) from the
  // object's generator and appends the matches there to `sample`.
  void RandomGet4Feature(const std::vector<FeatureMatchInfo*>& matches, int* positions,
                         std::vector<FeatureMatchInfo*>& sample);
  // n hypotheses from random four-match samples (the first quarter from the
  // pair's dominant bin when it holds four), fitted on the workers. False
  // when cancelled or with fewer than four candidates.
  bool ComputeHomography(ImageMatchingInfo* pair, const std::vector<FeatureMatchInfo*>& candidates,
                         std::vector<Homography>& hypotheses, int n);
  // Scores n hypotheses on the workers in batches of nHypothesesPerBatch and
  // keeps the best in the outputs (taken only on strictly more inliers).
  void PickInliers(const std::vector<FeatureMatchInfo*>& candidates, const std::vector<Homography>& hypotheses,
                   int n, float loose, float tight, std::vector<FeatureMatchInfo*>& inliers,
                   std::vector<int>& positions, float* homography, int& looseCount, int flag, bool& retry,
                   int32_t pickKind = TASK_PICK_INLIERS);
  // A pair's homography by hypothesise-and-score; false with fewer than
  // four candidates (outputs empty, loose count 1). `unused` has no effect.
  // The scoring runs as task `pickKind` (3, or the cinemagraph's 6).
  bool GetMotion(ImageMatchingInfo* pair, const std::vector<FeatureMatchInfo*>& candidates, float loose,
                 float tight, std::vector<FeatureMatchInfo*>& inliers, int& looseCount, std::vector<int>& positions,
                 float* homography, int flag, int unused, int32_t pickKind = TASK_PICK_INLIERS);
  static void ComputeProjectionPointByHomography(float x, float y, const float* h, float& px, float& py);
  // Orders inliers by ascending squared error.
  static bool Compare_Inlier(FeatureMatchInfo* a, FeatureMatchInfo* b);
  // Least-squares rotation, uniform scale and translation (a, b, c, -b, a,
  // d, 0, 0, 1); the identity with fewer than two matches.
  static void HomographyEstimationSimilarity(const std::vector<FeatureMatchInfo*>& matches, float* homography);
  // The rotational homography from `a`'s source pixels to `b`'s; nine
  // zeros when a's projection matrix is singular.
  static void GetHomography(const ImageInfo& a, const ImageInfo& b, engutil::TqMatrix<float>& out);
  // Drops the inliers whose line length agrees with no other within 100
  // pixels and sets the pair's fError (10000 when none stays).
  static void VerifyInliersAndComputerError(ImageMatchingInfo* pair);

  // The task bodies of kinds 0, 1 and 3 over their parameter records.
  static void FeatureMatchingTask(PanoramaProcess& engine, void* param, int32_t worker);
  static void HomographyTask(PanoramaProcess& engine, void* param, int32_t worker);
  static void PickInliersTask(PanoramaProcess& engine, void* param, int32_t worker);

  // ---- pair classification and sequences (PairClassification.cpp) ----

  // The off-diagonal terms outweigh the diagonal ones: |h0| + |h4| below
  // |h1| + |h3|.
  static bool IsNeedRotate90(const float* h);
  // Both diagonal terms below -0.01: a half turn.
  static bool IsUpsideDown(const float* h);
  // From the pair's homography: `degree` 90 (h1 < 0), -90 or 0, and whether
  // the images lie side by side (vertical offset below the horizontal one,
  // offsets corrected for a quarter turn by the first image's working size).
  static void GetDegreeAndRotatedDirection(const ImageMatchingInfo* pair, int& degree, bool& sideBySide);
  // Sets every pair's nOverlapCount from the verified pairs its images and
  // its neighbours' images begin; the share of pairs whose two images begin
  // at least 10 verified pairs together. An empty list: 0, nothing set.
  static float ComputeMatchingOverlapCount(const std::vector<ImageMatchingInfo*>& pairs);
  // Strict weak orders: ascending overlap count; descending match count;
  // descending inliers, then descending loose count.
  static bool CompareImageMatchingInfoByOverlapCount(const ImageMatchingInfo* a, const ImageMatchingInfo* b);
  static bool CompareImageMatchingInfoFeatureMatching(const ImageMatchingInfo* a, const ImageMatchingInfo* b);
  static bool CompareImageMatchingInfoByError(const ImageMatchingInfo* a, const ImageMatchingInfo* b);
  // Appends to `sequence` the candidates reachable from the one with most
  // inliers, each touching an image already added, and the images in the
  // order they join to m_vSequenceImages.
  void GetAdjustSequenceBestInliers(std::vector<ImageMatchingInfo*>& sequence);
  // Keeps, in order, the pairs whose inliers' similarity is no half turn.
  static void FilterUpsideDownMatchingInfo(std::vector<ImageMatchingInfo*>& pairs);
  // The two image numbers, in either order, are a failed pair.
  bool IsFailMatchingPair(int first, int second) const;
  // The verified pair of the current mode from image `first` to `second`;
  // null when there is none or the mode is neither batch nor incremental.
  ImageMatchingInfo* QueryImageMatchingInfo(int first, int second) const;
  // Unlinks both points of every inlier of m_vIncrementalAdjustMatchings
  // from their global key points.
  void ClearFeatureMatchingGlobalPoint();
  // For every two images of m_vImages (earlier, later), the verified
  // direction with at least nMinInliers inliers and the smaller error (the
  // earlier-to-later one on equal errors), appended in that order.
  void GetCandidateMatchingInfo(std::vector<ImageMatchingInfo*>& candidates) const;

  // ---- pair verification (PanoramaVerification.cpp) ----

  // Sorts the pair's matches into the 16 quadrant bins (a match whose point
  // lies outside both halves of its image is left out) and sets the most
  // populated bin, the lowest on ties; 0 with no matches.
  static void ClassifyFeatureMatching(ImageMatchingInfo* pair);
  // Up to two rounds of hypothesise-and-score (one above 200 images), the
  // second among the matches the first left unexplained; true when the
  // rounds' support reaches the match count x fMinLooseInlierRatio and their
  // inliers nMinInliers. nVerifiedSoFar: the first image's pairs accepted so
  // far. nSecondRoundInliers and nAcceptedRounds are zeroed here; the
  // caller zeroes the others, and nMeanDx, nMeanDy are written only when
  // the first round has 8 inliers. False when cancelled.
  bool ImageVerification(ImageMatchingInfo* pair, int nVerifiedSoFar, int& nFirstRoundInliers,
                         int& nSecondRoundInliers, int& nAcceptedRounds, int& nMeanDx, int& nMeanDy);
  // Thins an accepted pair's inliers by their spread (when bMatchRefinement)
  // and sets its fError.
  void DoMatchRefinement(ImageMatchingInfo* pair);
  // Keeps at most `target` inliers, lowest squared error first, no two
  // closer than the radius in both images; the radius starts at `radius`
  // and halves per pass down to `minRadius`. Nothing when target < 0 or
  // minRadius > radius. `unused` has no effect.
  static void NonmaxSuppression(std::vector<FeatureMatchInfo*>* inliers, int target, int unused, float radius,
                                float minRadius);

  // ---- registration (PanoramaRegistration.cpp) ----

  // Sets every verified pair's nOverlapCount and decides, from the
  // verification outputs, whether the scene shows parallax (else every pair
  // keeps only its first round's inliers) and whether the pair graph is
  // dense (only ever set here). 200 images or more: both false.
  void DecideIsParallaxAndComplexCoverage(int acceptedRounds, int secondRoundInliers, int strongSecondPlanes,
                                          const std::vector<int>& firstRoundInliers, bool& bParallax,
                                          bool& bComplexCoverage);
  // Appends one group per connected component of the candidates (half
  // turns dropped), each in adjust order: every pair touches an image
  // already in its group.
  void GetAdjustSequenceList(std::vector<std::vector<ImageMatchingInfo*>>& groups, bool bComplexCoverage,
                             bool bParallax);
  // One image list per group, in first-appearance order, appended to
  // m_vSequenceImageLists.
  void LinkImageSequenceByImageMatching(const std::vector<std::vector<ImageMatchingInfo*>>& groups);
  // Bundle adjustment of m_vAdjustSequence, the registration copies (when
  // kept) and straightening of m_vSequenceImages.
  void DoImageRegistration(float focal);
  // Frees the images' descriptor matrices and k-d trees.
  static void ReleaseFeatureMatchingResource(const std::vector<ImageInfo*>& images);

  // ---- quarter-turned images (InvalidHomography.cpp) ----

  // Decides by vote which images of the group to turn by a quarter and turns
  // their feature points; false, nothing turned, when a pair is upside down,
  // a vote is ambiguous or a straight pair would have one image turned.
  static bool ResolveInvalidHomographyMatching(const std::vector<ImageMatchingInfo*>& group);
  // One proposal per rotated pair: its first image by its degree, or, when
  // its direction is not `reference`, its second image by the opposite one.
  static void GetSolutionForInvalidHomography(const std::vector<ImageMatchingInfo*>& rotated, bool reference,
                                              std::vector<InvalidMatchingSolution>& solutions);
  static void AddToSolutionStatistic(const InvalidMatchingSolution& solution, SolutionStatistic& statistic);
  static void ComputeRotateSolutionStatistic(const std::vector<InvalidMatchingSolution>& solutions,
                                             SolutionStatistic& statistic);
  // The most counted proposal whose image is proposed with one degree only
  // (the earlier on equal counts). With none, `ok` is cleared and the first
  // entry (an empty solution for an empty statistic) comes back.
  static InvalidMatchingSolution GetBestRotationSolution(SolutionStatistic statistic, bool& ok);
  // ---- one image's features and the pair resources (ImageFeature.cpp) ----

  // Features, descriptor matrices and k-d trees of an 8-bit 3-channel
  // working image into `info` (two pyramid images; the many-images mode
  // follows m_bLargeImageSet); false, the record keeping no features, when
  // none is found. std::bad_alloc when the extractor or the grey image
  // cannot be had.
  bool GetImageFeature(engutil::QvImage* image, ImageInfo* info);

  // ---- burst-shot frame intake and alignment (BSAlignment.cpp) ----

  // One frame by path (BSAddImageAndExtractSIFT) or an image the caller
  // keeps (BSAddImage): a record with its working image and features is
  // appended; false, nothing appended, when the frame gives no feature.
  bool BSAddImageAndExtractSIFT(int id, const char* path);
  bool BSAddImage(int id, engutil::QvImage* image);
  // At least 10 of the record's points lie outside m_rcBaseObject.
  bool BSIsFeaturePointsAmountEnough(const ImageInfo* info) const;
  // Inclusive bounds: x in rx ... rx + rw - 1, y likewise.
  static bool BSIsInsideRect(float x, float y, const engutil::QvRect& rect);
  // Task kind 5: worker `worker`'s frames w, w + N, ... against the base.
  void BSDoFeatureaMatching_Thread(BSFeatureMatchingThreadParameter* param, int worker);
  static void BSFeatureMatchingTask(PanoramaProcess& engine, void* param, int32_t worker);
  // The pair's homography, inliers and mean residuals; true when the pair
  // holds 16 inliers, nMinInliers and the loose support share.
  bool BSImageVerification(ImageMatchingInfo* pair, int mode, int& unused, float& residualX, float& residualY);
  bool BSGetMotion(ImageMatchingInfo* pair, const std::vector<FeatureMatchInfo*>& candidates, float loose,
                   float tight, std::vector<FeatureMatchInfo*>& inliers, int& looseCount,
                   std::vector<int>& positions, float* homography, int mode, int unused);
  // Per channel, the histogram intersection of the two working images over
  // their common size exceeds 0.9 of the first's pixels.
  bool BSCompareSimilarity(int id1, int id2);
  // Position of the base frame's record; -1 when there is none.
  int BSGetBaseImageInfoIndex() const;
  // The frame's homography (base to frame) and residuals; identity under
  // identity alignment; false for the base and excluded frames otherwise.
  bool GetHomographyData(int id, HomographyData& data);
  // The rectangle through `h` in place: the truncated bounds of its mapped
  // corners, held to the int range.
  static void BSRectTransformation(engutil::QvRect& rect, const Homography& h);
  ImageInfo* GetImageInfo(int id);
  engutil::QvImage* GetSIFTImagePtr(int id);
  // Releases every record's working image; answers false.
  bool FreeAllSIFTImage();
  void BSRemoveFailImageInfo(int id);
  void BSRemoveFailMatching(int id1, int id2, std::vector<ImageMatchingInfo*>& matchings);

  // ---- tone matching between frames (ToneMatching.cpp) ----

  // Adds R's and F's sampled pairs (R's pixel, F at h's image of it) to
  // `data`, sets its three tables so that F's mean meets R's over them and,
  // with `apply`, applies them to F. Always true.
  static bool ToneMatchingExposure(engutil::QvImage& reference, engutil::QvImage& frame, const Homography& h,
                                   ToneMatchingData& data, bool apply, ToneMatchingConstraintFn constraint,
                                   ToneMatchingADDNLConstraintParam* param);
  static void ToneAdjust(engutil::QvImage& image, const ToneMatchingData& data);
  // The frame fetched again from the host with its record's tables applied
  // (the caller owns it); null for an unknown id or a refused request.
  engutil::QvImage* LoadImageByIdAndDoToneAdjustment(int id);
  // The grey image's 5 x 5 Laplacian mapped to 0 ... 255 (0 at 128) into
  // every channel of `target`; false, nothing written, when the grey image
  // cannot be made.
  static bool BSGetLaplacianImage(const engutil::QvImage* colour, engutil::QvImage* target);
  // Adds the window of radius r about (cx, cy) inside the image to `bins`;
  // answers the image's height.
  static int BSGetHistogram(const engutil::QvImage* image, int cx, int cy, int r, uint8_t* bins);
  static double BSCompareHistogram(const uint8_t* a, const uint8_t* b, double divisor);

  // ---- shared by the burst-shot and cinemagraph productions ----

  // One production tool's members: its seven host callbacks, its flags,
  // state, progress rows with their lock and table, its cancel lock, its
  // run's own start and end, and its start, end and idle states.
  struct ProductionTool {
    void* PanoramaProcess::*pUserData;
    PA_RequestImageBufferFn PanoramaProcess::*pfnRequestImageBuffer;
    PA_RequestImageSizeFn PanoramaProcess::*pfnRequestImageSize;
    void* PanoramaProcess::*pNotifyUserData;
    BS_NotifyFn PanoramaProcess::*pfnNotify;
    void* PanoramaProcess::*pProgressUserData;
    BS_ProgressFn PanoramaProcess::*pfnUpdateProgress;
    bool PanoramaProcess::*pInitialized;
    bool PanoramaProcess::*pProductionStarted;
    std::atomic<int32_t> PanoramaProcess::*pState;
    std::vector<BSProgressElement> PanoramaProcess::*pRows;
    engutil::PCritSec PanoramaProcess::*pRowLock;
    engutil::PCritSec PanoramaProcess::*pCancelLock;
    const BSProgressRow* pRowTable;
    size_t nRowCount;
    void (PanoramaProcess::*pStartRun)();
    void (PanoramaProcess::*pEndRun)();
    int32_t eStart;
    int32_t eEnd;
    int32_t eIdle;
  };
  static const ProductionTool kBurstShotTool;
  static const ProductionTool kCinemaGraphTool;
  // The interface steps either tool's slots are: initialisation (E_POINTER
  // for any null value; the callbacks stored, the task pool started, the
  // rows appended), its undoing, a production's start (E_FAIL when not
  // initialised; its row reports on the caller's thread) and end, cancel.
  HRESULT InitializeTool(const ProductionTool& tool, void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                         PA_RequestImageSizeFn pfnRequestImageSize, void* pNotifyUserData, BS_NotifyFn pfnNotify,
                         void* pProgressUserData, BS_ProgressFn pfnUpdateProgress);
  void StoreToolCallbacks(const ProductionTool& tool, void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                          PA_RequestImageSizeFn pfnRequestImageSize, void* pNotifyUserData, BS_NotifyFn pfnNotify,
                          void* pProgressUserData, BS_ProgressFn pfnUpdateProgress);
  HRESULT UnInitializeTool(const ProductionTool& tool);
  HRESULT StartToolProduction(const ProductionTool& tool);
  HRESULT EndToolProduction(const ProductionTool& tool);
  HRESULT CancelTool(const ProductionTool& tool);
  // A run's start (started, memory flag, cancel cleared, identity alignment
  // cleared, the generator seeded with 17) and end (cancel raised, the
  // stage waited for, the run's records freed).
  void StartToolRun(const ProductionTool& tool);
  void EndToolRun(const ProductionTool& tool);
  // One step of the row, then its value reported with the tool's state.
  void AdvanceToolRow(const ProductionTool& tool, BSProgressElement* row);

  // What a tool's frame intake and alignment report through and verify
  // with: the tool, its frame request, its pair verification, and its three
  // states.
  struct FrameToolSteps {
    const ProductionTool* pTool;
    bool (PanoramaProcess::*pAddFrame)(int id, const char* path);
    bool (PanoramaProcess::*pVerify)(ImageMatchingInfo* pair, int mode, int& unused, float& residualX,
                                     float& residualY);
    int32_t eExtraction;
    int32_t eMatching;
    int32_t eAlignment;
  };
  static const FrameToolSteps kBurstShotSteps;
  static const FrameToolSteps kCinemaGraphSteps;
  using MotionStep = bool (PanoramaProcess::*)(ImageMatchingInfo* pair,
                                               const std::vector<FeatureMatchInfo*>& candidates, float loose,
                                               float tight, std::vector<FeatureMatchInfo*>& inliers, int& looseCount,
                                               std::vector<int>& positions, float* homography, int mode, int unused);

  // The frame list's sizes: the base frame's, then each frame's, which must
  // equal it. True when every frame answers so: the paths appended to
  // m_vImagePaths, the run's frame count, base index and working size set;
  // false otherwise, the reason in the log and m_vImagePaths emptied.
  // `listed`: the base frame's size was had.
  bool TakeFrameList(char* const* paths, int32_t count, int32_t baseIndex, bool& listed);
  // A stage request: the previous stage finishes (its thread joined), then
  // `job` is filled and a fresh `worker` runs it. E_FAIL, nothing notified,
  // when the thread cannot be created.
  HRESULT StartToolStage(ThreadBurstShotWorkerParam& job, engutil::PThreadFunction worker,
                         ThreadBurstShotWorkerParam::Stage stage, int32_t success, int32_t failure,
                         ThreadBurstShotWorkerParam::CleanUp cleanUp);
  // The stage worker's loop: one notification per stage (`cancelled` when
  // the cancel flag was raised before or during it, `outOfMemory` for
  // std::bad_alloc), the clean-up after a failure, the flag cleared. The
  // notify slots are read when the stage ends.
  void RunStageWorker(const ThreadBurstShotWorkerParam& job, int32_t cancelled, int32_t outOfMemory,
                      void* const& notifyContext, const BS_NotifyFn& notify);
  // Progress rows under `lock`: appended from a table, looked up (the last
  // of a state, or null), prepared for a run of steps, stepped (the new
  // value; the last step lands on the row's end) and read (0 without row).
  static void AppendProgressRows(engutil::PCritSec& lock, std::vector<BSProgressElement>& rows,
                                 const BSProgressRow* from, size_t count);
  static BSProgressElement* FindProgressRow(std::vector<BSProgressElement>& rows, int32_t state);
  static void PrepareProgressRow(engutil::PCritSec& lock, BSProgressElement* row, int32_t steps);
  static float StepProgressRow(engutil::PCritSec& lock, BSProgressElement& row);
  static float ProgressRowValue(engutil::PCritSec& lock, std::vector<BSProgressElement>& rows, int32_t state);
  // The tool's state set and its row prepared for a run of steps; one step.
  void EnterToolStage(const ProductionTool& tool, int32_t state, int32_t steps);
  void AdvanceToolStage(const ProductionTool& tool, int32_t state);
  // The slots' status and progress getters (E_FAIL for a null pointer).
  HRESULT GetToolStatus(const ProductionTool& tool, int32_t* pState);
  HRESULT GetToolProgress(const ProductionTool& tool, float* pProgress);
  // Every frame by path in list order as the tool's extraction stage
  // (m_nBaseFrameId set at the base frame); false when cancelled or when a
  // frame is not taken.
  bool TakeFramesFromHost(const FrameToolSteps& tool);
  // A frame by path through BSAddImage, logged with `signature`.
  bool AddFrameByPath(int id, const char* path, const char* signature);
  // At least two frame records, one per listed frame.
  bool HasEveryFrameRecord() const;
  // Matching against the base frame on the workers (task kind 5), then the
  // verification of every pair with the similarity fallback: accepted pairs
  // to m_vVerifiedMatchings, the others excluded. True when one is accepted.
  bool AlignFramesToBase(const FrameToolSteps& tool);
  // The pair's homography by `motion`, its inliers and mean residuals; true
  // when it holds 16 inliers, nMinInliers and the loose support share.
  bool VerifyPairMotion(ImageMatchingInfo* pair, int mode, float& residualX, float& residualY, MotionStep motion);
  // The verification's loose and inlier limits in pixels for a base frame
  // of that working size: 1 % of the shorter side, at most 5, and the
  // inlier limit at most the loose one.
  static std::pair<float, float> VerificationLimits(int width, int height, float maxInlierDistance);

  // ---- the cinemagraph production (cinemagraph/) ----

  void StartCinemaGraph();
  void EndCinemaGraph();
  // The frame-list and mask check and intake of CGAnalyze; false refuses.
  bool CGSetProcessData(Cinema_Graph_Process_Data& data);
  HRESULT StartCinemaGraphStage(ThreadCinemaGraphWorkerParam::Stage stage, CG_Notify success, CG_Notify failure,
                                ThreadCinemaGraphWorkerParam::CleanUp cleanUp);
  static void* ThreadCinemaGraphWorker(void* param);
  // The stages; each returns false on failure or cancel.
  bool DoCinemaGraphAnalyze();
  bool DoCinemaGraphProcess();
  bool DoCinemaGraphRender();
  bool CGFeatureExtraction();
  bool CGAddImageAndExtractSIFT(int id, const char* path);
  void CGSetOutputData();
  // Every record has enough points: the cinemagraph has no subject to avoid.
  static bool CGIsFeaturePointsAmountEnough(const ImageInfo* info);
  CGProgressElement* CGGetProgressElement(int32_t state);
  void CGInitializeProgressBar(CGProgressElement* row, int32_t steps);
  void CGPlusOneLevelProgressBar(CGProgressElement* row);
  float CGGetCurrentProgress(int32_t state);
  void SetCinemaGraphState(Cinema_Graph_State state) { m_nCGState.store(state, std::memory_order_relaxed); }

  // Alignment of every frame to the base frame: false with fewer than two
  // records or none accepted.
  bool CGImageAlignment();
  bool CGImageVerification(ImageMatchingInfo* pair, int mode, int& unused, float& residualX, float& residualY);
  bool CGGetMotion(ImageMatchingInfo* pair, const std::vector<FeatureMatchInfo*>& candidates, float loose,
                   float tight, std::vector<FeatureMatchInfo*>& inliers, int& looseCount,
                   std::vector<int>& positions, float* homography, int mode, int unused);
  // The engine's scoring (PickInliers) as task kind 6.
  void CGPickInliers(const std::vector<FeatureMatchInfo*>& candidates, const std::vector<Homography>& hypotheses,
                     int n, float loose, float tight, std::vector<FeatureMatchInfo*>& inliers,
                     std::vector<int>& positions, float* homography, int& looseCount, int flag, bool& retry);
  // Task kind 6: worker `worker`'s contiguous slice of the pass.
  void CGPickInliers_Thread(CGPickInliersThreadParameter* param, int worker);
  static void CGPickInliersTask(PanoramaProcess& engine, void* param, int32_t worker);
  int CGGetBaseImageInfoIndex() const { return BSGetBaseImageInfoIndex(); }

  // The render: the base frame with the masked region of frame
  // m_cgRenderData.frame_index pasted in and blended seamlessly.
  bool CGBlendingProcess();
  // The seam step in place on `target` over `mask`'s regions; `valid` and
  // `source` are work images of the target's size, overwritten.
  void CGSeamlessProcess(engutil::QvImage* target, engutil::QvImage* mask, engutil::QvImage* valid,
                         engutil::QvImage* source);
  // The paste's transform: always the identity.
  static bool CGGetHomographyData(int frameIndex, HomographyData& data);
  // The host's buffer of the kept render request as a picture record.
  PA_Image CGRenderTarget() const;

  // The seven host callbacks of CGInitialize, set and cleared together (the
  // image pair with the three slots above, which the host requests read).
  void* m_pCGNotifyUserData = nullptr;
  BS_NotifyFn m_pfnCGNotify = nullptr;
  void* m_pCGProgressUserData = nullptr;
  BS_ProgressFn m_pfnCGUpdateProgress = nullptr;
  bool m_bCGInitialized = false;
  bool m_bCGProductionStarted = false;
  std::atomic<int32_t> m_nCGState{CG_IDLE};  // a Cinema_Graph_State; the host polls it
  // Rows are appended on the host's thread only while no stage runs; the
  // host reads their values while the worker steps them, under
  // m_csCGProgress.
  std::vector<CGProgressElement> m_vecCGProgress;
  engutil::PCritSec m_csCGProgress;
  engutil::PCritSec m_csCGLock;  // CGCancel raises m_bCancel under it
  Cinema_Graph_Process_Data* m_pCGProcessData = nullptr;  // the host's, from CGAnalyze to the run's end
  ThreadCinemaGraphWorkerParam m_cgWorkerParam;
  Cinema_Graph_Render_Data m_cgRenderData{0, 0, 3, 0, 0, nullptr, 0};
  Cinema_Graph_Output_Data m_cgOutputData{};  // zeros until a process stage
  engutil::QvImage* m_pCGRenderImage = nullptr;  // the composed picture, kept for the production; owned

  // ---- overlaps and render order (Overlap.cpp) ----

  // Measures `image` (record a's prepared picture; null: a's image record's
  // statistics stand in) on the sampling grid of the overlap of records a
  // and b at `scale` pixels per radian, and writes a's entry for b and b's
  // for a. Fewer than 11 samples, or a small overlap of an unmatched pair,
  // record nothing.
  void DoComputeOverlapInfoApproximate(engutil::QvImage* image, int a, int b, std::vector<ImageRenderingInfo>& records,
                                       float scale);
  // Re-measures both images of records a and b of m_vecRenderInfo and
  // rewrites both entries; gives up when an image is missing or a position
  // lies outside the list.
  void ReComputeOverlapInfo(int a, int b);
  // Re-measures every entry whose two means differ by more than 100 on
  // fewer than 100 samples, on records with at least three entries.
  void CheckOverlapInfo();
  // Whether a record of m_vecRenderInfo met from `start` (circularly, one
  // way) overlaps `record` and shows a matched image before one lies apart
  // in longitude.
  bool CheckOverlapValidOneSide(ImageRenderingInfo* record, int start, bool backward);
  static float ComputeOverlapAreaSmallerRatio(const SphericalROI& first, const SphericalROI& second);
  // Sorts m_vecRenderInfo by ascending fMinTheta (not stable).
  void ReorderRenderInfos();
  static OverlapInfo* QueryOverlapInfo(ImageRenderingInfo& record, int position);
  // The current mode's image record of that number, or null.
  ImageInfo* QueryImageInfo(int index) const;
  static bool CheckRenderInfosConnected(const std::vector<ImageRenderingInfo>& records);
  // The second mask holds a 255 and the first none, over the first's size.
  static bool IsCoveredBySource(const engutil::QvImage* first, const engutil::QvImage* second);
  static bool CompareImageRenderingInfoByOrder(const ImageRenderingInfo& a, const ImageRenderingInfo& b);
  // The other part, after `position`, of an image split at the seam.
  static ImageRenderingInfo* GetRenderingInfoAnotherPartBackward(int position,
                                                                std::vector<ImageRenderingInfo>& records);
  static bool SphericalROIIntersect(const SphericalROI& first, const SphericalROI& second);

  // ---- tone mapping (ToneMapping.cpp) ----

  // The mean compensated lightness (0 ... about 1) and the mean gamma gain
  // of the records; both 0 for an empty list or a first record without
  // size. Untouched when cancelled.
  void ComputeToneMappingParameter(std::vector<ImageRenderingInfo>& records, float* meanLight,
                                   float* meanGammaGain);
  // The photographic white-point operator on the HLS lightness of an 8-bit
  // 3-channel image, on the workers (task kind 4); `destination` (the same
  // size, may be `source`) gets the result. Nothing when cancelled on entry
  // or when the images do not fit.
  void PhotographicToneMappingWithParamOnL(engutil::QvImage* source, engutil::QvImage* destination, float gain,
                                           float key, float meanLight, float meanGammaGain, float imageGammaGain,
                                           float brightTarget);
  // Worker `worker`'s rows worker, + ShareCount(), ...; stops before a row
  // once cancelled.
  void MappingByRadiance_Thread(ToneMappingThreadParameter* param, int worker);
  // One row's lightness and saturation; four pixels at a time (rows of
  // more than four) or one by one, with the same results.
  static void MappingByRadianceRow(const ToneMappingThreadParameter& param, int y, bool fourAtOnce);
  // Every row on the calling thread.
  void MappingByRadiance(engutil::QvImage* source, engutil::QvImage* gray, engutil::QvImage* hls, float gain,
                         float gammaExponent, float keyScale, float whiteInverse, float brightSlope,
                         float imageGammaGain, float meanGammaGain);
  // The HDR tone pass of `type` from source into destination.
  void AdjustGlobalEffect(engutil::QvImage* source, engutil::QvImage* destination, int type, tagLightInfo* lightInfo);
  // Records `proposed` as record `record`'s HDR type unless one is set; a
  // dark (bright) proposal becomes fill light only when the image also has
  // more than 10 % bright (dark) pixels.
  void DoModifyHDRType(int record, int proposed);
  // table[i] = 255 (i / 255)^2.2.
  static void ComputeDegammaTable(float* table);

  // ---- gain compensation (GainCompensation.cpp) ----

  // Every record's fGain by least squares over the overlaps (1 each when the
  // solve fails) and its fGammaGain; advances the progress by one.
  void ComputeGainCompensationLeastSquare(std::vector<ImageRenderingInfo>& records);
  // destination (32-bit float, 1 channel, source's size) = HLS lightness x
  // gain^(1/2.2) / 255. Nothing when cancelled.
  void DoGainCompensationL(const engutil::QvImage* source, float gain, engutil::QvImage* destination);

  // ---- the render entry and its job (PanoramaResults.cpp), the
  // delivery (OutputScale.cpp), the extension's render (RenderEx.cpp) ----

  // The host's render request for panorama `index`: 0 when the panorama
  // exists and `target` is 8-bit 3-channel rows of exactly its reported
  // size with a stride of at least 3 x width (E_FAIL otherwise); with
  // `checkMemory`, E_OUTOFMEMORY for a panorama that failed the budget.
  HRESULT CheckRenderRequest(int32_t index, const PA_Image& target, bool checkMemory) const;
  // Both render requests: the checks, then the request kept (a copy of
  // `folder`, the host's string, for a render by steps) and the job
  // started; a running job finishes first.
  HRESULT StartRender(int32_t index, PA_Image& target, bool checkMemory, const char* folder);
  // The job body of both render requests: the delivery of
  // m_paRenderTarget (by steps into m_strDebugFolder when the extension's
  // request named a folder), then PA_THREAD_END_RENDER, or the run freed
  // and PA_THREAD_END_CANCEL when cancelled.
  static void ThreadRender(PanoramaProcess& engine);
  // Panorama m_nRenderIndex into `target`: its render state restored
  // (output scaling included), m_pPanoramaImage over the target's pixels
  // while it is drawn (released on every way out), a one-image panorama
  // copied from the host, two or more composed. POST_PROCESSING becomes
  // BLENDING with progress 0; any other state and its count stay.
  void GetPanoramaImage(PA_Image& target);
  // The same on the calling thread with the debug pictures of each step
  // written into `folder` (made when missing); the settings are restored
  // at the end. No notification.
  void GetPanoramaImageByStep(PA_Image& target, const char* folder);
  // Both deliveries: with `folder` the composition runs once per stage
  // into that folder (RenderStagesIntoFolder), else once.
  void DeliverPanorama(PA_Image& target, const std::string* folder);
  // The stage renders of the step-by-step delivery, each picture saved in
  // `folder`; stops at a cancel.
  void RenderStagesIntoFolder(const std::string& folder);
  // The one image of the group from the host, row by row into
  // m_pPanoramaImage (no more rows and bytes than both hold); false, the
  // target untouched, when the host does not deliver it.
  bool CopySingleImage(const ImageInfo& image);
  // Releases m_pPanoramaImage (the pixels stay the host's).
  void ReleasePanoramaImage();

  // ---- the debug pictures of a render by steps (DebugRender.cpp) ----

  // The scale and canvas of m_pPanoramaImage: the output's when it has its
  // own, else the working canvas.
  struct DebugCanvas {
    float scale;
    PanoramaSizeInfo size;
  };
  DebugCanvas GetDebugCanvas() const;
  // folder + "/" + the format filled with the step and the image's file
  // name without folder and extension (bounded).
  static std::string DebugPicturePath(const std::string& folder, const char* format, int step,
                                      const std::string& imagePath);
  // The registration copies rendered at the working scale without
  // straightening, tone mapping, cut or blend into
  // "1_BuddleAdjustment.png" in `folder`; the layout, the scales and the
  // target are restored after. Nothing without registration copies.
  void RenderBundleAdjustResult(const std::string& folder);
  // One cleared mask of the target's size per rendering record, 255 where
  // the record's image reaches the canvas.
  void CreateDebugMask();
  // Over the overlap on the canvas: record `current`'s mask cleared where
  // the cut map is 0, every earlier record's where it is 255.
  void RefineDebugMask(const engutil::QvImage* cutMap, const engutil::QvRect& overlap, int current);
  // Every mask becomes its inner band (mask minus its 5 x 5 erosion);
  // always false.
  bool GetDebugMaskBoundary();
  void ReleaseDebugMask();
  // Each image's mask (split parts merged) as "<name>-mask.png" in `folder`.
  void SaveDebugMask(const std::string& folder);
  // The target as "step<n>_result-<name>.png" and step n's mask band as
  // "step<n>_mask-<name>.png" in m_strDebugFolder.
  void SaveBlendImageStepByStep(const std::string& imagePath, int step);
  // A copy of the target with the warped image pasted where its mask is
  // set and the cut map keeps it; null when no copy can be made. The
  // caller owns it.
  engutil::QvImage* ComposeGraphCutStep(const engutil::QvImage* warped, const engutil::QvImage* warpedMask,
                                        const engutil::QvImage* cutMap, const engutil::QvRect& imageRect,
                                        const engutil::QvRect& overlap);
  // That composite as "step<n>_graphcut-<name>.png" in m_strDebugFolder.
  void SaveGraphCutStepbyStep(const engutil::QvImage* warped, const engutil::QvImage* warpedMask,
                              const engutil::QvImage* cutMap, const engutil::QvRect& imageRect,
                              const engutil::QvRect& overlap, int step, const std::string& imagePath);
  // That composite with the written area's border (its 7 x 7 erosion
  // removed) in (0, 0, 255), shown through the first extension callback
  // with a null context; nothing without that callback.
  void SaveGraphCutStepbyStepDemo(const engutil::QvImage* warped, const engutil::QvImage* warpedMask,
                                  const engutil::QvImage* cutMap, const engutil::QvRect& imageRect,
                                  const engutil::QvRect& overlap, int unused);

  // Per rendering record during a render by steps (output canvas, 8-bit).
  std::vector<engutil::QvImagePtr> m_vecDebugMask;

  // ---- diagnostics (Diagnostics.cpp) ----

  // The longest path (bytes) taken from the host for its callbacks or as
  // a debug folder.
  static constexpr size_t kMaxHostPathLength = 4096;
  static bool IsHostPathUsable(const char* path);
  // The host's picture at `path` resized bilinearly to the image's working
  // size; null when the host does not deliver it. The caller owns it.
  engutil::QvImage* LoadWorkingPicture(const char* path, const ImageInfo& image);
  // The match canvas of the pair (both pictures at working size), saved
  // as "debug_matching_result_<first>_<count>_<second>.bmp" (PNG) in the
  // working directory.
  void DumpMatching(const ImageInfo& first, const ImageInfo& second, const ImageMatchingInfo* pair,
                    const engutil::QvImage* pictureA, const engutil::QvImage* pictureB, bool inliersOnly);
  // The same for a stored pair, its pictures from the host; nothing on any
  // failure.
  void DumpImageMatching(const ImageMatchingInfo* pair, bool inliersOnly);
  // The picture at working size with every feature as a disc of radius 2,
  // saved as `name`.
  void DumpFeature(const ImageInfo& image, const engutil::QvImage* picture, const char* name);
  // One match: discs at both points (the second shifted past the first
  // picture and the margin), a line between them, in a colour from three
  // draws of m_random.
  void DrawMatchingPair(engutil::QvImage* canvas, const FeaturePoint& a, const FeaturePoint& b, int32_t firstWidth,
                        int number);
  // With bDumpMatching, the picture of every verified pair.
  void DumpMatchingOfVerifiedPairs();
  void DumpBlendingStepInfo(const char* name);
  void DumpRenderingInfo();

  // The folder of the extension's last render request, the engine's own
  // copy; empty with m_bRenderByStep false for a plain render.
  std::string m_strDebugFolder;
  bool m_bRenderByStep = false;

  // ---- crop results (AutoCrop.cpp) ----

  // The largest rectangle of 255 pixels in an 8-bit one-channel mask, as
  // (first column, the row above its first row, columns - 1, rows): it
  // covers columns x ... x + width and rows y + 1 ... y + height. Areas
  // compare as width x height, so a block one column wide never wins; the
  // lowest of equal areas wins. (0, 0, 0, 0) when none, or for a mask that
  // is not 8-bit one-channel.
  static engutil::QvRect ComputeAutoCropRect(const engutil::QvImage* mask);
  // The two rectangles (in ComputeAutoCropRect's convention) overlap or
  // adjoin: at most one column (one more row) lies between them.
  static bool IsRectConnected(const engutil::QvRect& a, const engutil::QvRect& b);
  // Where the pixels of a crop map (the valid map reduced from the output
  // canvas) lie on the sphere: column x and row y stand for longitude
  // (x - nOriginX) x fRadiansPerPixel and latitude (y - nOriginY) x
  // fRadiansPerPixel, from m_outputSizeInfo and m_fOutputScale.
  struct CropSphereMapping {
    int32_t nOriginX;
    int32_t nOriginY;
    float fRadiansPerPixel;
  };
  CropSphereMapping GetCropSphereMapping(const engutil::QvImage* map) const;
  // The sum, over m_vecRenderInfo's extents of non-zero area that the
  // rectangle's sphere box meets (closed ranges), of the share of each
  // extent it covers.
  float ComputeCropCoverage(const engutil::QvRect& rect, const CropSphereMapping& mapping) const;
  // `mask` (8-bit one-channel, the valid map's size) gets the union of the
  // map's largest rectangle and of the next largest ones that touch it,
  // taken while each next one covers more than 0.7 image extents. A map
  // without a rectangle gives pixel (0, 0) alone. False, `mask` untouched,
  // when the two images do not fit.
  bool ComputeSpecialCrop(const engutil::QvImage* validMap, engutil::QvImage* mask);
  // Replaces m_pValidMap by `validMap`, shrunk (Lanczos) to the working
  // canvas fitted into 1000 x 1000 when the canvas does not fit, else
  // copied; nothing when cancelled. m_pValidMap is null when the copy
  // cannot be had.
  void StoreScaledValidMap(const engutil::QvImage* validMap);
  // `reduced` resized linearly into `full`, then below 254 to 0 and above
  // 254 to 255 (254 stays). The resize's refusal, else the threshold's
  // status (0 success).
  static int GetFullSizeMask(const engutil::QvImage* reduced, engutil::QvImage* full);
  // GetFullSizeMask of `reduced` into the host's rows (checked by the
  // caller against the output canvas).
  static HRESULT WriteOutputMask(const engutil::QvImage* reduced, PA_MaskImage& mask);

  // The valid map of the last panorama rendered from two or more images,
  // 255 where an image was drawn; owned, null before the first such render
  // and after FreeResources.
  engutil::QvImage* m_pValidMap = nullptr;
  // The render's output image: a header (qvCreateImageHeader) over the
  // host's pixels of m_paRenderTarget, set by the render job before the
  // composition and released after it; the pixels are never owned.
  engutil::QvImage* m_pPanoramaImage = nullptr;

  // ---- members, in declaration order ----
  PA_RequestImageBufferFn m_pfnRequestImageBuffer = nullptr;
  PA_RequestImageSizeFn m_pfnRequestImageSize = nullptr;
  const char* m_pDebugTag = nullptr;
  int32_t m_nMode = kProductionMode;
  engutil::PThreadControl m_threadJob;
  PA_Image m_paRenderTarget{};
  void* m_pInitializeContext = nullptr;
  void* m_pImageContext = nullptr;
  void* m_pNotifyContext = nullptr;
  PA_NotifyFn m_pfnNotify = nullptr;
  PA_ShowImageFn m_pfnShowImage = nullptr;
  PA_ExtensionFn2 m_pfnExtension2 = nullptr;
  PA_ExtensionFn3 m_pfnExtension3 = nullptr;
  PA_ExtensionFn4 m_pfnExtension4 = nullptr;
  PA_ExtensionFn5 m_pfnExtension5 = nullptr;
  PA_ExtensionFn6 m_pfnExtension6 = nullptr;
  int32_t m_nFeatureImageSize = kBatchTuning.nFeatureImageSize;
  int32_t m_nMatchingImageSize = kBatchTuning.nMatchingImageSize;
  int32_t m_nHypothesisCount = kBatchTuning.nHypothesisCount;
  int32_t m_nRetryHypothesisCount = kBatchTuning.nRetryHypothesisCount;
  int32_t m_nSearchChecks = kBatchTuning.nSearchChecks;
  int32_t m_nSearchChecksFast = kBatchTuning.nSearchChecksFast;
  float m_fIncrementalTimeCost = 0.0f;  // processor seconds
  float m_fImageFetchTime = 0.0f;       // processor seconds
  bool m_bProductionStarted = false;
  std::atomic<int32_t> m_nImageCount{0};
  int32_t m_nAddedImageCount = 0;
  int32_t m_nPanoramaCount = 0;
  int32_t m_nRenderIndex = 0;
  std::vector<std::string> m_vImagePaths;
  std::vector<std::string> m_vRequestedPaths;
  std::vector<ImageInfo*> m_vImages;                         // owned
  std::vector<ImageMatchingInfo*> m_vVerifiedMatchings;      // owned
  std::vector<ImageMatchingInfo*> m_vIncrementalMatchings;   // the latest step's; owned by m_vIncrementalPairStore
  std::vector<std::pair<int, int>> m_vFailedPairs;
  std::vector<ImageMatchingInfo*> m_vAdjustSequence;         // not owned
  std::vector<ImageInfo*> m_vSequenceImages;                 // not owned
  std::vector<std::vector<ImageInfo*>> m_vSequenceImageLists;  // not owned
  bool m_bLargeImageSet = false;
  float m_fScale = 0.0f;        // pixels per radian of the working canvas
  float m_fOutputScale = 0.0f;  // pixels per radian of the output canvas
  PanoramaSetting m_setting;
  std::atomic<int32_t> m_eState{INITIALIZE};  // a Panorama_State
  std::atomic<int32_t> m_nProgressCount{0};
  std::atomic<int32_t> m_nBlendImageTotal{0};
  // The progress's sizes of the adjust sequence and of the rendering
  // records, kept by the stages that fill those lists (the polling thread
  // reads no list).
  std::atomic<int32_t> m_nAdjustSequenceCount{0};
  std::atomic<int32_t> m_nRenderingInfoCount{0};
  float m_fGaussianWeight[kGaussianSide][kGaussianSide];
  float m_fGammaTable[256];
  SeamSearch m_seamSearch;
  MeanValueClone m_meanValueClone;
  std::atomic<bool> m_bCancel{false};
  engutil::PCritSec m_csCancel;
  float m_fOutputSizeRatio = 100.0f;  // percent of the source resolution
  bool m_bOutputScaled = false;
  float m_fOutputRatio = 1.0f;
  float m_fMinWorkingPercent = 0.0f;
  int32_t m_nMaxMemoryUsage = 2048;  // MB
  bool m_bMemoryFits = true;
  float m_fInverse255 = 1.0f / 255.0f;
  int32_t m_nThreadCount = 0;  // matching workers running
  std::unique_ptr<PanoramaProcessThreadParameter[]> m_pWorkerParams;
  std::unique_ptr<engutil::PThreadControl[]> m_pWorkerThreads;
  engutil::PThreadPool m_threadPool;  // burst shot and cinemagraph; started by their productions
  std::vector<ImageInfo*> m_vRegisteredImageCopies;  // owned
  std::vector<std::vector<bool>> m_vPickedSequences;
  BundleAdjuster m_bundleAdjuster;
  engutil::RandCompatible m_random;  // seeded with 17 where each run starts
  // The body of each task kind; null until its stage provides one.
  TaskBody m_pTaskBodies[kTaskKindCount] = {&FeatureMatchingTask, &HomographyTask, nullptr, &PickInliersTask,
                                            nullptr, &BSFeatureMatchingTask, &CGPickInliersTask};
  // Incremental mode's images (owned by its run) and the number submitted.
  std::vector<ImageInfo*> m_vIncrementalImages;
  int32_t m_nIncrementalStage = 0;
  // The incremental bundle adjustment's copy of m_vIncrementalMatchings.
  std::vector<ImageMatchingInfo*> m_vIncrementalAdjustMatchings;  // not owned

  // ---- incremental stitching (IncrementalStitch.cpp) ----
  // m_vIncrementalMatchings holds the pairs the latest step accepted; every
  // pair accepted in the run, which the camera solver keeps pointing at, is
  // owned by m_vIncrementalPairStore until the image it names is erased or
  // the run's resources are freed.

  // The verification outputs the layer cut reads.
  struct IncrementalVerificationSums {
    int nAccepted = 0;
    int nLayerSum = 0;        // homography layers found, over accepted pairs
    int nSecondLayerSum = 0;  // second-layer inliers, over pairs holding more than 10
    int nSecondLayerCount = 0;
    std::vector<int> vecFirstLayerInliers;  // one per accepted pair, in acceptance order
  };
  // Where set, the steps call this in place of ImageVerification (same
  // arguments and outputs).
  using PairVerifier = bool (*)(PanoramaProcess& engine, ImageMatchingInfo* pair, int accepted, int& firstLayer,
                                int& secondLayer, int& layers, int& meanDx, int& meanDy);
  PairVerifier m_pfnIncrementalVerifier = nullptr;

  // Makes the record of a new host image (working copy, features,
  // statistics); false when no record is due or no feature was found (the
  // record is made all the same). `index` gets its number.
  bool DoAddImageForIncremental(engutil::QvImage* image, int& index);
  // The step the stage calls for, its processor seconds added to
  // m_fIncrementalTimeCost.
  bool StitchIncrementalImage();
  // The stage worker's body: the step, its result in m_bIncStitchOK, the
  // host notified PA_THREAD_END_STITCH or PA_THREAD_END_STITCH_FAIL.
  static void ThreadStitchIncrementalImage(PanoramaProcess& engine);
  // Two images placed from scratch; a newest image added to the panorama.
  // False when the newest image was refused (and erased).
  bool StitchIncrementalFirstStep();
  bool StitchIncrementalNextStep();
  // Verifies one image's candidates in order: accepted copies into
  // m_vIncrementalMatchings, the store and `image`'s vecMatchings. After two
  // accepted pairs a rejection with fewer than 8 inliers discards the
  // remaining candidates unverified. With `skippable`, bSkipVerification
  // discards every copy. The candidates stay the caller's.
  void VerifyIncrementalCandidates(ImageInfo* image, const std::vector<ImageMatchingInfo*>& candidates,
                                   IncrementalVerificationSums& sums, bool skippable);
  // One plane seen (few layers or weak second layers, below 200 images):
  // every accepted pair keeps only its first layer's inliers.
  void CutIncrementalSecondLayer(const IncrementalVerificationSums& sums);
  // No pair accepted: the newest image is erased (false). Otherwise the
  // layer cut and the refinement of every accepted pair (until cancelled).
  bool RefineIncrementalPairs(const IncrementalVerificationSums& sums);
  // The overlaps of rendering record k with the records from `start` on,
  // both ways, measured on the working images.
  void ComputeOverlapInfoApproximateIncremental(int start, int k);
  // m_sizeIncremental from the chain of the rendering records' extents.
  void ComputeIncrementalImageSize();
  // The extents, then every camera turned so that the chain's left edge
  // (or the gap after it) meets the seam, then the extents again.
  void ComputeImageSphericalROIForIncremantal();
  // One rendering record per entry of m_vIncrementalOrder, and
  // m_fIncrementalScale.
  void GetIncrementalImageRenderingInfo();
  // Turns the cameras upright when the up vector is reliable and not yet
  // upright (true); saves the older cameras' rotations first.
  bool CheckIncrementalStraightening();
  // The rotations of the first `count` images of `order` (fewer when it
  // holds fewer), and the inverse: as many as both hold written back.
  static std::vector<Quaternion<float>> IncrementalRotations(const std::vector<ImageInfo*>& order, size_t count);
  static void SetIncrementalRotations(const std::vector<Quaternion<float>>& rotations,
                                      const std::vector<ImageInfo*>& order);
  // The turn that takes `up` (normalised here) onto the y axis; false when
  // the up vector is unreliable (|z| >= 0.9) or already upright.
  static bool IncrementalStraighteningTurn(PAVector3<float> up, Quaternion<float>& turn);
  // `next` continues `previous` to increasing longitude: they meet, `next`
  // covers at most 92 % of `previous`'s area and starts right of it.
  static bool CheckIncrementalDirection(SphericalROI previous, SphericalROI next);
  // The union of the extents that chain onto the first record's, and
  // whether some record lies apart (`aside` the least of their left edges).
  static SphericalROI ChainIncrementalExtents(const std::vector<ImageRenderingInfo>& records, bool& apart,
                                              float& aside);
  // Takes the newest record back: counters down, the record destroyed with
  // its features and every pair that names it.
  void EraseBackImageInfo();
  // Unlinks the pairs' points, saves the solver's step and adds and solves
  // the pairs one by one; `fixed` cameras keep their parameters.
  void DoBundleAdjustmentInIncrementalMode(float weight, int fixed);
  // The solver reloaded with the adjust pairs (not solved).
  void UpdateBoundleAdjustData(float weight, int unused);
  // Frees the run's images, pairs, working lists, rendering records, undo
  // records, masks, headers and solver state; the counters go back to 0.
  // A second call finds nothing to free.
  void FreeIncrementalResource();

  // ---- incremental rendering and undo (IncrementalRender.cpp) ----
  // The state of the panorama before one step, saved by the render of that
  // step. The destructor leaves the mask: ClearUndoInfo releases it, or the
  // undo takes it back into m_pPrevMask.
  struct IncrementalUndoInfo {
    engutil::QvImage* pPrevMask = nullptr;
    SphericalROI roiPrev = kEmptySphericalROI;
    PanoramaSizeInfo sizePrev{0, 0, 0, 0};
    std::vector<Quaternion<float>> vecRotations;
    std::vector<ImageRenderingInfo> vecRenderInfo;
    // The older cameras before the step's adjustment: the solver writes
    // even the cameras it holds fixed back renormalised, so vecRotations
    // (taken after it) is off by that rounding. The undo restores these.
    std::vector<Quaternion<float>> vecRotationsBeforeAdjust;
    ~IncrementalUndoInfo() = default;
  };
  // An 8-bit 3-channel header over the host's rows at its stride (the
  // pixels never owned); null when it cannot be made.
  static engutil::QvImage* WrapHostPicture(const PA_Image& image);
  // Whether the host's rows hold a panorama of `size`: pixels, 3 channels,
  // exactly that width and height (both positive), rows of at least
  // 3 x width bytes (64-bit product).
  static bool IsPanoramaRows(const PA_Image& target, const PanoramaSizeInfo& size);
  // The panorama so far into the caller's image on the calling thread: 1,
  // or 0 after a failed stitch step (nothing touched).
  int GetIncrementalImage(PA_Image& target);
  // The stage worker's body of RenderIncrementalImage: the render into
  // m_incTarget, the host notified PA_THREAD_END_RENDER or, after a failed
  // stitch step or a render that was refused, PA_THREAD_END_RENDER_FAIL.
  static void ThreadRenderIncrementalImage(PanoramaProcess& engine);
  // The render the stage calls for into m_pIncTarget: S_OK or E_FAIL.
  HRESULT RenderIncrementalStage();
  // Every record drawn from scratch (the first two images, and after the
  // cameras were straightened); the next step adds only the newest record
  // to the host's previous panorama. E_FAIL when nothing was joined; the
  // previous-panorama state then stays as it was.
  HRESULT RenderIncrementalImageFirstStep();
  HRESULT RenderIncrementalImageNextStep();
  // m_pAddedMask becomes an owned copy of `mask`.
  void StoreIncrementalAddImageMask(const engutil::QvImage* mask);
  // The newest record's working image, tone-mapped, projected at the
  // incremental scale; false when the record has no working image or no
  // pixel on the canvas.
  bool ProjectIncrementalRecord(const ImageRenderingInfo& record, float key, float meanLight, float meanGammaGain,
                                RecordProjection& projection);
  // Pushes the state before the rendered step (m_pPrevMask moves into the
  // record) for the current stage.
  void PushIncrementalUndo();
  // The render of the current stage taken back: its record's state returns
  // to m_pPrevMask, m_roiPrev and m_sizePrev. Nothing when the top record
  // belongs to an earlier stage.
  void TakeBackStageRender();
  // Takes the newest image back (stage above 1 before the call).
  void UndoIncrementalStep();
  // Releases every undo record's mask, the records and both stitch backups.
  void ClearUndoInfo();

  PA_Image m_incTarget{};
  engutil::QvImage* m_pIncTarget = nullptr;  // header over the host's rows while a render runs
  engutil::QvImage* m_pPrevMask = nullptr;   // owned coverage mask of the previous panorama
  engutil::QvImage* m_pAddedMask = nullptr;  // owned mask of the region the latest render added
  PanoramaSizeInfo m_sizePrev{0, 0, 0, 0};
  SphericalROI m_roiPrev = kEmptySphericalROI;
  std::vector<IncrementalUndoInfo> m_vecUndo;
  // The stage each entry of m_vecUndo was pushed at: the undo of a step
  // that was never rendered leaves the records of earlier steps alone.
  std::vector<int32_t> m_vecUndoStage;

  int32_t m_nIncrementalRecordCount = 0;  // records made; the next record's nIndex
  int32_t m_nNewestIndex = -1;            // position of the newest record in m_vIncrementalImages
  std::vector<ImageMatchingInfo*> m_vIncrementalPairStore;  // owned
  std::vector<ImageInfo*> m_vIncrementalOrder;              // rendering order, not owned
  std::vector<ImageRenderingInfo> m_vecIncrementalRenderInfo;
  std::vector<ImageRenderingInfo> m_vecIncrementalRenderInfoBackup;
  std::vector<Quaternion<float>> m_vecRotationBackup;
  // The older cameras' rotations before the latest successful step's
  // adjustment.
  std::vector<Quaternion<float>> m_vecRotationBeforeAdjustBackup;
  PanoramaSizeInfo m_sizeIncremental{0, 0, 0, 0};
  float m_fIncrementalScale = 0.0f;  // pixels per radian
  bool m_bIncStitchOK = true;
  bool m_bIncStraightened = false;
  // A copy of the host's previous panorama (the host may free its own once
  // the step that takes it has started).
  engutil::QvImage* m_pPrevPanorama = nullptr;

  // ---- the sphere ----
  std::vector<ImageRenderingInfo> m_vecRenderInfo;
  // The mappings' vectors in and out (3 x 1 each).
  engutil::TqMatrix<float> m_matScratchIn{3, 1};
  engutil::TqMatrix<float> m_matScratchOut{3, 1};
  // The processor offers SSE2 (every x86-64 one): the 3 x 3 by 3 x 1 path.
  bool m_bSSE2 = true;
  // The tone pass of records with an HDR type. Its two worker pools are
  // started on the first such record, not with every engine object.
  std::unique_ptr<HDRCaller> m_pHDRCaller;
  // Where set, the tone pass calls this in place of the caller's DoHDR.
  using HDRPass = void (*)(PanoramaProcess& engine, engutil::QvImage* image, double exposure, double fillLight,
                           tagLightInfo* lightInfo);
  HDRPass m_pfnHDRPass = nullptr;

  // ---- burst shot ----
  // The cinemagraph's image callbacks, third in the request order.
  void* m_pCGUserData = nullptr;
  PA_RequestImageBufferFn m_pfnCGRequestImageBuffer = nullptr;
  PA_RequestImageSizeFn m_pfnCGRequestImageSize = nullptr;
  // The seven host callbacks of BSInitialize, set and cleared together.
  void* m_pBSUserData = nullptr;
  PA_RequestImageBufferFn m_pfnBSRequestImageBuffer = nullptr;
  PA_RequestImageSizeFn m_pfnBSRequestImageSize = nullptr;
  void* m_pBSNotifyUserData = nullptr;
  BS_NotifyFn m_pfnBSNotify = nullptr;
  void* m_pBSProgressUserData = nullptr;
  BS_ProgressFn m_pfnBSUpdateProgress = nullptr;
  bool m_bBSInitialized = false;
  bool m_bBSProductionStarted = false;
  std::atomic<int32_t> m_nBSState{BS_IDLE};  // a Burst_Shot_State; the host polls it
  // Rows are appended on the host's thread only while no stage runs; their
  // values are read by the host while the worker steps them, under
  // m_csBSProgress.
  std::vector<BSProgressElement> m_vecBSProgress;
  engutil::PCritSec m_csBSProgress;
  engutil::PCritSec m_csBSLock;  // BSCancel raises m_bCancel under it
  Burst_Shot_Process_Data* m_pBSProcessData = nullptr;  // the host's, from BSAnalyze to the run's end
  ThreadBurstShotWorkerParam m_bsWorkerParam;
  int32_t m_nWorkWidth = 0;  // the base frame's size
  int32_t m_nWorkHeight = 0;
  int32_t m_nBaseIndex = -1;
  engutil::QvRect m_rcBaseObject{0, 0, 0, 0};
  int32_t m_nBaseFrameId = -1;
  bool m_bIdentityAlignment = false;
  std::vector<int32_t> m_vecExcludedFrameIds;
  Burst_Shot_Output_Data m_outputData{};
  Burst_Shot_Render_Data m_renderRequest{0, 0, 3, 0, 0, nullptr, 0, 0};
  int32_t m_nBlendingMode = 0;
  int32_t m_nShowCount = 0;
  int32_t m_nGifWindow = 1;
  int32_t m_nGifFrameIndex = 0;
  int32_t m_nGifFrameCount = 0;
  BSPrintDebugImageInfo m_debugInfo;

  // ---- burst shot: the process stage (BSSegmentation.cpp, BSAutoCrop.cpp) ----
  // Images are 8-bit W x H in base coordinates; colour ones B, G, R.

  // The W x H work images of one process stage, reused for every record.
  struct BSCutOutImages {
    engutil::QvImage* D;  // colour difference against the plate
    engutil::QvImage* F;  // certain subject
    engutil::QvImage* B;  // certain background
    engutil::QvImage* U;  // unknown
    engutil::QvImage* S;  // shadow
    engutil::QvImage* C;  // grab-cut result, then the object mask
    engutil::QvImage* V;  // confirmed cores of the records cut so far
    engutil::QvImage* O;  // the band where the core meets earlier ones
    engutil::QvImage* K;  // the frame's colours warped over the plate
  };
  // Every record's object cut out (or drawn as a soft rectangle) against the
  // rebuilt background; false when cancelled or when the rebuild fails.
  // std::bad_alloc when a work image cannot be made.
  bool BSObjectSegmentation();
  // One record's object mask, alpha matte (along the seam with the objects
  // of earlier records only) and shadow mask from frame P.
  void BSCutOutObject(BSObjectSegmentationData& record, int32_t index, engutil::QvImage* P, BSCutOutImages& work);
  // out = the plate with every pixel whose point in the frame lies inside
  // it taken from there (nearest sample).
  void BSCreateColorImage(const engutil::QvImage& frame, const Homography& h, engutil::QvImage& out);
  // out = the colour distance of the plate's pixels and the frame's bilinear
  // samples; pixels without a sample are not written. Always true.
  static bool BSBackgroundSubtraction(BSSubtractionData& plate, BSSubtractionData& frame, const Homography& h,
                                      engutil::QvImage* out);
  // The distance of two B, G, R pixels scaled so that black to white is
  // 254: 0 ... 254.
  static uint8_t BSPixelSubtraction(const uint8_t* p, const uint8_t* q);
  // The record's nine floats as a homography, and their inverse (the
  // identity for a singular matrix).
  static Homography BSRecordHomography(const HomographyData& data);
  static Homography BSInverseHomography(const HomographyData& data);
  // m_rcAutoCrop = the working frame shrunk past the cut edges of the
  // selected objects, m_outputData its size; both all zero when no usable
  // rectangle remains.
  void BSSetOutputData();
  using BSCropUpdate = void (*)(int x, int y, engutil::QvRect& crop);
  // One edge scan: the frame points of rows [firstRow, endRow) and columns
  // [firstColumn, endColumn) mapped through `h` (frame to base), and the
  // crop updated at each one landing on a nonzero pixel inside the mask's
  // roi.
  static void UpdateAutoCropRect(int firstRow, int endRow, int firstColumn, int endColumn,
                                 const engutil::QvImage& mask, const Homography& h, engutil::QvRect& crop,
                                 BSCropUpdate update);

  // ---- burst shot: segmentation records, warp sampling and blurs ----

  // The last record of that frame, or null.
  BSObjectSegmentationData* GetSegmentationData(int nFrameId);
  // Releases the four images of the first record of that frame and removes
  // it (later records move down); nothing when the frame has none.
  void DeleteSegmentationData(int nFrameId);
  // The bilinear sample of a 3-channel image at the point `h` maps (x, y)
  // to; false, `out` untouched, when the point lies outside the image's roi.
  static bool BSGetTransformPixel3(int x, int y, const Homography& h, const engutil::QvImage* image,
                                   uint8_t out[3]);
  // The box size (odd) for a frame of base size `c` whose mean alignment
  // residuals are rx and ry.
  static int BSWeightBlurBoxWidth(int c, float rx, float ry);
  // dst = src box-filtered k x k in each of its three channels over the
  // pixels (f, f) ... (W - k + f - 1, H - k + f - 1), f = k / 2; the others
  // keep src's values. std::bad_alloc when its working memory cannot be had.
  static void BSBlurProcess(engutil::QvImage* src, engutil::QvImage* dst, int k);
  // The largest plausible area of a subject whose previous rectangle is r
  // in a W x H frame.
  static int BSCalculatePixelSizeLowBound(engutil::QvRect r, int W, int H);
  // A new 1-channel W x H mask, the caller's: 170 inside r (which lies in
  // the frame), 0 outside, ramped over about GetBlurBoxWidth pixels across
  // r's edges. Uses m_pTempBuffer; std::bad_alloc when an image cannot be
  // made.
  engutil::QvImage* BSCreateBlurRectMask(int W, int H, engutil::QvRect& r);
  // Makes m_pTempBuffer a zeroed 8-bit image of that size and channel count
  // (kept and cleared when it already is one). std::bad_alloc when it
  // cannot be made.
  void BSConfigTempBuffer(int width, int height, int channels);

  // The burst-shot segmentation records in frame order; their images are
  // the list's (released by DeleteSegmentationData and FreeResources).
  std::vector<BSObjectSegmentationData> m_vecSegmentationData;
  engutil::QvImage* m_pTempBuffer = nullptr;  // the stages' scratch image; owned

  // ---- burst shot: segmentation masks (BSMasks.cpp) ----
  // The masks are 1-channel W x H images of 0 and 255 in base coordinates;
  // r is the subject's base rectangle, inside the images. Each operation
  // first makes m_pTempBuffer a zeroed 1-channel image of the input's size.
  // std::bad_alloc when a work image cannot be made.

  // The fragment sizes BSFilterOutFragment removes: level 1 removes larger
  // ones (m / 36 in place of m / 100).
  enum BS_FRAGMENT_LEVEL : int32_t { BS_FRAGMENT_LEVEL_0 = 0, BS_FRAGMENT_LEVEL_1 = 1 };

  // The threshold in [lo, hi) whose opened map has the fewest components
  // (labels 1 ... 254), the lowest on a tie; lo when none gives fewer than
  // 254 or the range is empty.
  int BSGetAdaptiveThreshold(engutil::QvImage& D, int lo, int hi);
  // S (all 0 on entry) = 255 on the pixels of r where the frame is the
  // plate a little darker with its chromaticity and texture. Always true.
  bool BSCreateShadowMask(engutil::QvImage* plate, engutil::QvImage* frame, const Homography& h,
                          const engutil::QvRect& r, engutil::QvImage* S);
  // F = the certain subject; U loses F's pixels.
  void BSCreateForegroundMask(const engutil::QvImage& D, const engutil::QvImage& S, engutil::QvImage& F,
                              engutil::QvImage& U, const engutil::QvRect& r, int t, int o, int c, int n);
  // B = 255 on the pixels of r outside the subject's dilated, filled hull;
  // inside r, U keeps only that hull.
  void BSCreateBackgroundMask(const engutil::QvImage& D, const engutil::QvImage& S, engutil::QvImage& B,
                              engutil::QvImage& U, const engutil::QvRect& r, int t, int o, int c, int n);
  // A = the thresholded subject core without fragments, closed.
  void BSCreateCompensationMask(const engutil::QvImage& D, engutil::QvImage& A, const engutil::QvRect& r, int t,
                                int o, int closeSize, int neighbour);
  // M keeps its largest component (pieces closer than about d pixels count
  // as one; d = 1 joins none), as 255.
  void BSConnectedComponent(engutil::QvImage& M, int d);
  // Inside r, components (labels 1 ... 128) smaller than the size that the
  // level and r's share of the image give become 0.
  void BSFilterOutFragment(engutil::QvImage& M, const engutil::QvRect& r, BS_FRAGMENT_LEVEL level);
  // That smallest kept size for an image whose shorter side is m and a
  // rectangle whose shorter side is q m; 0 (nothing removed) for q < 0.2.
  static int BSGetFragmentSize(int m, double q, BS_FRAGMENT_LEVEL level);
  // Draws into `out`, as 255 lines, the walk around each group of M's
  // outline pieces that bridges gaps up to `radius` pixels.
  void FindConcaveHull(const engutil::QvImage& M, engutil::QvImage& out, int radius);
  // Segment p-q meets one of the walk's segments before its last one.
  static bool IsIntersection(const std::vector<engutil::QvPoint>& L, const engutil::QvPoint& p,
                             const engutil::QvPoint& q, const engutil::QvSize& size, int radius);
  // Every 0 pixel of the 0 / 255 mask not joined to the border through 0
  // pixels becomes 255 (the fill runs until nothing changes); std::bad_alloc
  // when the fill's buffers cannot be had.
  static void BSFillHoles(engutil::QvImage& mask);
  // The band, widened by GetClosingRadius, along the part of A's inner
  // outline that touches V's 255 pixels outside A (the objects met before);
  // empty when A touches none. Uses m_pTempBuffer.
  void BSGetOverlappedOutlineMap(const engutil::QvImage& V, const engutil::QvImage& A, engutil::QvImage& O);
  // dst = the 1-channel mask src feathered by a k x k box (k odd) where the
  // whole window lies inside, src's values elsewhere. std::bad_alloc when
  // the filter's memory cannot be had.
  static void BSBlurMask(engutil::QvImage* src, engutil::QvImage* dst, int k);

  // ---- burst shot: cut-out (BSCutOut.cpp) ----
  // K is the 3-channel (B, G, R) warped frame, the others 1-channel masks,
  // all W x H in base coordinates; r lies inside them.

  // C (all 0 on entry) = 255 where the grab-cut seeded by the trimap of F,
  // B and U inside r (B before F before U; unmarked pixels and everything
  // outside r background) finds the subject, 0 elsewhere. False, C left
  // at 0, when the segmenter reports failure. The resize and the segmenter
  // work on m_threadPool. std::bad_alloc when the grab-cut record cannot be
  // had.
  bool BSGrabCut(const engutil::QvImage& K, const engutil::QvImage& F, const engutil::QvImage& B,
                 const engutil::QvImage& U, engutil::QvImage& C, const engutil::QvRect& r);
  // Sizes `info` to K (working size = full size) and fills its full and
  // working B, G, R, 255 pixels, YV12 planes and float planes; the padding
  // stays zero. Nothing for a K without pixels, sides or three channels;
  // std::bad_alloc when the record's planes cannot be had.
  static void PrepareGRBCBuffer(GRBC_ImageInfo& info, const engutil::QvImage& K, engutil::PThreadPool& pool);
  // The three float planes (channels 0, 1, 2 times 1/255 in single
  // precision: 255 is exactly 1.0) from the working pixels, over every
  // position of each row's padded stride.
  static void ConvertRGB32ToRGBFloatImage(GRBC_ImageInfo& info);
  // A = the soft-masking object's alpha matte of K started from A, solved
  // anew only under O's nonzero pixels (the seam with earlier subjects).
  // A stays as it was when there is no soft-masking object, when one of its
  // calls fails, or when K is not a 3-channel image of A's size.
  // std::bad_alloc when the output image cannot be had.
  void BSAlphaMatting(engutil::QvImage& A, engutil::QvImage& O, engutil::QvImage& K);
  // A new soft-masking object, or none when it cannot be had (BSInitialize).
  static std::unique_ptr<kelto::SoftMasking, BSSoftMaskingDelete> BSNewSoftMasking();
  // The process stage's matting object, from BSInitialize to BSUnInitialize;
  // none when it could not be made.
  std::unique_ptr<kelto::SoftMasking, BSSoftMaskingDelete> m_pBSSoftMasking;

  // ---- burst shot: rendering and blending (BSRender.cpp) ----
  // The still and the animated numbering of the chosen subjects (nShowIndex;
  // 255 not shown); with none chosen nothing is labelled.
  void BSCalculateShowIndex();
  void BSCalculateGifShowIndex();
  // Composites the visible objects over m_pBackground and copies the crop
  // into the request's buffer; false, nothing written, without the base
  // frame's record or the background. std::bad_alloc when a work image
  // cannot be made.
  template <typename Policy>
  bool BSBlendingProcess(Policy& policy);
  template <typename Policy>
  bool BSGifBlendingProcess(Policy& policy);
  // A render request the stage can fill: pixels, 3 bytes per pixel, rows of
  // at least 3 x width bytes.
  static bool BSIsRenderRequestUsable(const unsigned char* pData, int32_t bpp, int32_t stride, int32_t width);
  // One row of the composition: pixel x (3 bytes) of dst = trunc(src A +
  // dst (1 - A)) with A = coverage[x] / 255 w; a coverage of 0 keeps it.
  // The SSE form gives the same bytes.
  static void BSComposeRow(uint8_t* dst, const uint8_t* src, const uint8_t* coverage, int count, float w);
  static void BSComposeRowSSE(uint8_t* dst, const uint8_t* src, const uint8_t* coverage, int count, float w);

  engutil::QvRect m_rcAutoCrop{0, 0, 0, 0};  // the output crop in base coordinates
  int32_t m_nGifFirstShown = 0;  // labels an animated frame shows
  int32_t m_nGifLastShown = 0;

 private:
  // Which objects a render pass draws and the weight of the k-th it draws;
  // each pass starts k at `passStart`, and `counter` follows it.
  struct BSBlendSelection {
    bool (*visible)(const PanoramaProcess& engine, const BSObjectSegmentationData& record);
    float (*weight)(const void* policy, int32_t k);
    const void* policy;
    int32_t passStart;
    int32_t* counter;
  };
  bool BSBlendObjects(const BSBlendSelection& selection);

 public:

  // ---- layout on the sphere (PanoramaLayout.cpp) ----

  // The position of an image in a list by its identifier (nIndex).
  static bool IsIntInList(const std::vector<int32_t>& list, int32_t value);
  static bool IsImageInList(const ImageInfo* image, std::vector<ImageInfo*> list);
  // The order of records by the left edge of their extent.
  static bool SortSphericalROI(const ImageRenderingInfo& a, const ImageRenderingInfo& b);
  // The order of (record position, match error) candidates by error.
  static bool MatchErrorInfo(const std::pair<int, float>& a, const std::pair<int, float>& b);
  // The identifier of the widest image whose extent covers the union of all
  // within 5 % on both axes; -1 with fewer than two records or none.
  int IsAImageCoverAll();
  // Over `records` ordered by nOrder: the pairs of images that overlap by
  // more than a quarter and failed to match go to `conflicts`. Answers
  // whether at most a third of the overlapping pairs conflict, and the
  // number of overlapping pairs.
  std::pair<bool, float> CheckRenderingSequence(std::vector<std::pair<int, int>>& conflicts,
                                                const std::vector<ImageRenderingInfo>& records);
  // Cuts `pairs` into the two sides of the conflicts and appends both groups
  // and both image lists; false, nothing appended, when a pair of more than
  // 75 inliers or too many weaker pairs join the sides.
  bool SplitRenderingSequence(const std::vector<std::pair<int, int>>& conflicts,
                              std::vector<std::vector<ImageMatchingInfo*>>& groups,
                              std::vector<std::vector<ImageInfo*>>& imageLists,
                              const std::vector<ImageMatchingInfo*>& pairs, const std::vector<ImageInfo*>& images);
  // Moves records whose extent lies inside the others' and which the others
  // do not need for their chain of matches to the end of m_vecRenderInfo,
  // the worst matched first out; the order is kept only when every record
  // still touches the one before it.
  void ReorderMinorRenderingInfo();
  // m_roiPanorama, m_sizeInfo, m_fOutputScale and m_outputSizeInfo from the
  // records' extents; records with the empty extent widen nothing. A size
  // that does not fit an int fails the memory check (m_bMemoryFits).
  void ComputePanoramaImageSize();

  SphericalROI m_roiPanorama{0.0f, 0.0f, 0.0f, 0.0f};
  PanoramaSizeInfo m_sizeInfo{0, 0, 0, 0};        // the working canvas
  PanoramaSizeInfo m_outputSizeInfo{0, 0, 0, 0};  // the output canvas

  // ---- exposure (PanoramaExposure.cpp) ----

  // Fetches every record's image (with its turn and HDR pass), measures its
  // lightness and its overlaps with every other record, then re-measures
  // implausible entries. False when cancelled or when an image could not be
  // had (its statistics stand in).
  bool ComputeOverlapInfoApproximate();
  // fAverageLightness: the mean HLS lightness of `image` shrunk to a
  // quarter, or of the image record's statistics when `image` is null.
  void ComputeImageAverageLightness(ImageRenderingInfo* record, const engutil::QvImage* image);
  // Gives the two images of every pair of mismatched overlap lights the
  // darker (1) and brighter (2) types; true when the types differ.
  bool HDRConfiguration();
  // Floods type `type` (1 or 2) from record `start` to its other part and
  // through overlaps of similar lights to records without a type.
  void ModifyHDRType(int start, int type);
  // The least-squares gains unless cancelled.
  void ComputeExposureCompensation(std::vector<ImageRenderingInfo>& records);

  // ---- the batch stitch (PanoramaStitch.cpp), the memory budget
  // (PanoramaMemory.cpp), output scale and render states (OutputScale.cpp) ----

  // What one panorama's render needs, saved when the stitch finishes it.
  struct PanoramaRenderState {
    float fRenderScale = 0.0f;  // pixels per radian of the working canvas
    float fOutputScale = 0.0f;  // pixels per radian of the output canvas
    std::vector<ImageRenderingInfo> vecRenderInfo;
    PanoramaSizeInfo sizePanorama{0, 0, 0, 0};
    PanoramaSizeInfo sizeOutput{0, 0, 0, 0};  // the size reported to the host
    bool bMemoryEnough = false;
    // The output scaling of the panorama's own group: a render of an
    // earlier group must not take the last group's.
    bool bOutputScaled = false;
    float fOutputRatio = 1.0f;
    // The registration copies kept for re-rendering; the state owns them
    // (FreeRenderStates frees each once, however many lists name it).
    std::vector<ImageInfo*> vecRegistrationImages;
  };
  // The verification outputs the parallax and coverage decision reads.
  struct VerificationSums {
    int nAcceptedRounds = 0;
    int nSecondRoundInliers = 0;  // over pairs whose second round held more than 10
    int nStrongSecondPlanes = 0;
    std::vector<int> vecFirstRoundInliers;  // one per accepted pair, in acceptance order
  };
  // Attempts at registering one group: the focal factor grows by 15 a
  // retry, 1 ... 136; the tenth layout is kept whatever its checks say.
  static constexpr int kMaxRegistrationAttempts = 10;
  // The memory check gives up (not fitting) once the ratio falls below
  // this many percent.
  static constexpr float kMinOutputSizeRatio = 0.01f;

  // The stitch job's body on m_threadJob: fetch, stitch, notify.
  static void ThreadStitch(PanoramaProcess& engine);
  // Verifies one image's candidates in order (their copies accepted into
  // m_vVerifiedMatchings, the rejected ones' numbers into m_vFailedPairs);
  // after two accepted pairs a rejection with fewer than 8 inliers fails
  // the image's remaining candidates unverified. The candidates stay the
  // caller's.
  void VerifyImageCandidates(ImageInfo* image, const std::vector<ImageMatchingInfo*>& candidates,
                             VerificationSums& sums);
  // Registers, lays out and prepares group g for rendering (its state
  // saved); false when the group was split into two new groups at the end
  // of the lists instead (g then names the next group).
  bool StitchGroup(size_t g, std::vector<std::vector<ImageMatchingInfo*>>& groups, bool bParallax);
  // One flag per added path: whether group `group` has an image of that
  // path; appended to `picked`. Nothing when cancelled or out of range.
  void CreateImagesPickedSequence(int group, std::vector<bool>& picked);
  // Deletes the record's feature points and empties both feature lists.
  static void ReleaseFeatureInImage(ImageInfo* image);

  // The estimated MB of rendering the current group at output scale
  // `scale` (0 when cancelled), saturated at the int range.
  int ComputeMemoryUse(float scale, bool hdr);
  // Lowers the output (and, below the working ratio, the working) scale
  // until the estimate fits m_nMaxMemoryUsage and can be allocated; false
  // when it never does (a budget too small for the sources themselves).
  bool CheckMemoryUsage(bool hdr);

  // m_fMinWorkingPercent (at least 1) over `images`, and whether the output
  // canvas gets its own larger scale (m_bOutputScaled, m_fOutputRatio);
  // otherwise the ratio becomes the working one. Nothing when cancelled.
  void ComputeNeedScaleRatio(const std::vector<ImageInfo*>& images);
  // One step down: -5 above 10, else halved; `scale` follows the ratio.
  void ReduceCurrentOutputScale(float& ratio, float& scale);
  // Appends a state of the current panorama (nothing when cancelled).
  void SaveRenderInfo(int group);
  // The engine's render data from state i, or into it; an index outside
  // the states changes nothing.
  void LoadRenderInfo(int index);
  void UpdateRenderInfo(int index);
  // Deletes the registration copies no state holds and empties the list.
  void FreeUnsavedRegistrationCopies();
  // Deletes every state and every registration copy, each once.
  void FreeRenderStates();

  std::vector<PanoramaRenderState*> m_vecRenderState;  // owned, one per panorama in order
  // ---- burst shot: background plate and moving-object boundaries ----

  // A copy of `base` in which every pixel of `rect` whose image under `h`
  // lies in `reference` takes the reference's colour; null when either
  // image is missing or base is not 3-channel. std::bad_alloc when the copy cannot be made.
  static engutil::QvImage* BSBuildBackgroundImage(const engutil::QvImage* base, const engutil::QvImage* reference,
                                                  const engutil::QvRect& rect, const HomographyData& h);
  // The one-channel bilinear sample (first channel) of `image` at the point
  // `h` maps (x, y) to; false, `out` untouched, outside the image's roi.
  static bool BSGetTransformPixel1(int x, int y, const Homography& h, const engutil::QvImage* image, uint8_t& out);
  // `out` gets `image` (not owned), its box-blurred copy and the valid mask
  // of the blur, the box growing with the residuals; ownership bytes 0.
  // std::bad_alloc, nothing left in `out`, when an image cannot be made.
  static void BSPrepareSubtractionData(engutil::QvImage* image, float residualX, float residualY,
                                       BSSubtractionData& out);
  // map(x, y) = scaled colour distance between the background and the
  // frame seen through `h` (the blurred copies where both blurs had a full
  // window); pixels mapping outside the frame are left. Always true.
  static bool BSBackgroundSubtraction4Blur(const BSSubtractionData& background, const BSSubtractionData& frame,
                                           const Homography& h, engutil::QvImage& map);
  // (low, high) of the first run of three levels above the level that
  // leaves fewer than `area` pixels above it.
  static void BSFindConvergenceThreshold(const engutil::QvImage& map, int area, int& low, int& high);
  // Binarises `map` at `threshold`, opens it, keeps its largest (joined)
  // region dilated by `finalSize` and gives that region's bounding box
  // (-1, -1, 1, 1 when none). Uses m_pTempBuffer.
  void BSBoundaryDetection(engutil::QvImage& map, int threshold, int openingSize, int finalSize, int joiningSize,
                           engutil::QvRect& rect);

  engutil::QvImage* m_pBackgroundWork = nullptr;  // the background plate, base working size; owned

  // ---- burst shot: background rebuild (BSBackground.cpp) ----
  // (frame id, patch mask 255 where that frame supplied the pixel); id -1
  // is the voted patch. The masks belong to whoever made the list.
  using BSPatchList = std::vector<std::pair<int, engutil::QvImage*>>;
  // m_pBackgroundWork and m_pBackground rebuilt from the base frame with
  // m_rcBaseObject refilled from the other frames (farthest first), voted
  // where none is free, and blended in. False only without the base frame
  // or its working image. std::bad_alloc when an image cannot be made.
  bool BSBuildBackgroundAvoidOverlap();
  // Fills what the frame at `position` of m_vImages can supply; true when
  // nothing remains. The patch mask goes to `owned` and `patches`.
  bool BSBuildBackgroundImageToneMatching(int position, engutil::QvImage* filled, engutil::QvImage* background,
                                          BSPatchList& patches, int& remaining, QvImageAutoRelease& owned);
  // Votes every unfilled pixel of m_rcBaseObject; `voting` is made here and
  // the voted patch appended (both go to `owned`).
  void BSBuildBackgroundImageByVoting(engutil::QvImage* background, engutil::QvImage* filled, BSPatchList& patches,
                                      engutil::QvImage*& voting, QvImageAutoRelease& owned);
  // False when no frame covers the point.
  bool BSGetPixelValueByVoting(int x, int y, uint8_t out[3]);
  // A Gaussian-weighted mean favouring the values near the majority; the
  // mean when all agree, 0 for none.
  static double BSGetValueInNormalDistribution(std::vector<int>& values);
  // Blends every patch into m_pBackground; `valid` is overwritten.
  void BSSeamlessProcess(engutil::QvImage* background, engutil::QvImage* valid, BSPatchList& patches,
                         engutil::QvImage* voting);

  engutil::QvImage* m_pBackground = nullptr;  // the rebuilt background, kept for the production; owned

  // ---- clone descriptors over an image's pixels (CloneDescriptors.cpp) ----
  // The descriptors borrow the pixels; rcImage (and rcPatch's right and
  // bottom) span the image or the rectangle, which lies inside the image;
  // rcPatch's left and top are kept. Pictures are 3-channel 8-bit.
  static void SetCloneImage(engutil::CloneImage& clone, engutil::QvImage* image);
  static void SetCloneImage(engutil::CloneImage& clone, engutil::QvImage* image, const engutil::QvRect& rect);
  static void SetCloneMask(engutil::CloneMask& mask, engutil::QvImage* image);
  static void SetCloneMask(engutil::CloneMask& mask, engutil::QvImage* image, const engutil::QvRect& rect);

  // ---- seams and composite blending (SeamBlend.cpp) ----
  // Rectangles are in scaled spherical coordinates: pixel (i, j) of a
  // rectangle r lies at canvas (r.x + i + nOffsetX, r.y + j + nOffsetY).
  // Cut maps (one channel, the overlap's size): 255 the new image shows, 0
  // the canvas stays, 128 undecided or outside the common area. Every image
  // is read within its own width and height whatever the rectangles say.

  // The rectangle where the two bounds meet (inclusive tests); false, the
  // rectangle untouched, when they do not.
  static bool GetBlendOverlapInfo(engutil::QvRect& overlap, const SphericalROI& image, const SphericalROI& painted,
                                  float scale);
  // The image's rectangle, its left and top moved onto the canvas and its
  // sides at most the canvas's.
  static void GetBlendImageROI(const SphericalROI& roi, engutil::QvRect& rect, float scale,
                               const PanoramaSizeInfo& size);
  // Decides the seam of the new image in the overlap (trimmed to the image
  // rectangle and the canvas; the cut map's other pixels are 128). False
  // when cancelled, when no seam can be decided or nothing is shared.
  bool ComputeBestSeam(engutil::QvImage* cutMap, engutil::QvImage* canvas, engutil::QvImage* validMap,
                       engutil::QvImage* warped, engutil::QvImage* warpedMask, const engutil::QvRect& imageRect,
                       const engutil::QvRect& overlap, PanoramaSizeInfo size);
  // Appends the open runs ([start, end] where the panorama's edge enters the
  // new image's edge, stretches of more than 5 pixels) and the closed
  // contours (pieces of the panorama's edge wholly inside the new mask,
  // contours of more than 5 pixels) of three 0 / 255 maps of one size.
  static void FindStartPoint(std::vector<std::vector<engutil::QvPoint>>& runs,
                             std::vector<std::vector<engutil::QvPoint>>& contours, const engutil::QvImage* newMask,
                             const engutil::QvImage* newEdge, const engutil::QvImage* oldEdge);
  // Removes the cut-0 pixels from the warped mask and clones the new image
  // into the canvas inside what is left (the clone erodes the mask by one
  // pixel in place). The clone's region is the image rectangle's part on
  // the canvas.
  void BlendCompositeSeam(engutil::QvImage* cutMap, engutil::QvImage* canvas, engutil::QvImage* validMap,
                          engutil::QvImage* warped, engutil::QvImage* warpedMask, const engutil::QvRect& imageRect,
                          const engutil::QvRect& overlap, const PanoramaSizeInfo& size);
  // The working-scale cut map carried to the output scale (m_outputSizeInfo):
  // resized, split at 128, undecided pixels of the common area repaired from
  // the nearest decided one within 20 rings.
  void GetOutputSizeBlendMap(engutil::QvImage* cutMap, engutil::QvImage* outputCutMap,
                             engutil::QvImage* outputValidMap, engutil::QvImage* outputMask,
                             const engutil::QvRect& outputImageRect, const engutil::QvRect& outputOverlap);
  // One probe of the repair: the cut value at `probe` goes to pixel `index`
  // (y x width + x of the cut map) when the probe's marker is not 127 and
  // its cut value is 0 or 255; false otherwise or outside the maps.
  static bool DoRepairCutMap(int64_t index, engutil::QvPoint probe, const engutil::QvImage* marker,
                             engutil::QvImage* cutMap);
  // The diagnostic pastes: mask-255 pixels of the warped image onto the
  // canvas; the second takes overlap pixels only where the cut is not 0.
  static void RenderNoCutNoBlendPanorama(engutil::QvImage* canvas, const engutil::QvImage* warped,
                                         const engutil::QvImage* warpedMask, const engutil::QvRect& imageRect,
                                         const PanoramaSizeInfo& size);
  static void RenderNoBlendPanorama(engutil::QvImage* canvas, const engutil::QvImage* warped,
                                    const engutil::QvImage* warpedMask, const engutil::QvImage* cutMap,
                                    const engutil::QvRect& imageRect, const engutil::QvRect& overlap,
                                    const PanoramaSizeInfo& size);
  // The whole warped image into its canvas rectangle (the part on the canvas).
  void PasteImageToPanoramaResult(engutil::QvImage* canvas, engutil::QvImage* warped,
                                  const engutil::QvRect& imageRect, const PanoramaSizeInfo& size);
  // 255 in the valid map under every mask-255 pixel; positions off the map
  // are skipped. Cancel is checked before each row.
  void SetPanoramaInvalidMap(engutil::QvImage* validMap, const engutil::QvImage* warpedMask,
                             const engutil::QvRect& imageRect, const PanoramaSizeInfo& size);

 private:
  static void* JobThread(void* engine);
  void StopWorkers();

  JobBody m_pJobBody = nullptr;
  PA_Notify m_eJobFailure = PA_THREAD_END_STITCH_FAIL;
  bool m_bJobPending = false;  // a job was started and its cycle not yet waited for
};

// A one-pixel step of a boundary walk.
enum SearchDirection : int32_t {
  SEARCH_RIGHT = 0,
  SEARCH_DOWN = 1,
  SEARCH_LEFT = 2,
  SEARCH_UP = 3,
};
// Moves `point` one pixel in `direction`; any other value leaves it.
void FindNextPos(SearchDirection direction, engutil::QvPoint& point);

// ---- burst shot: cut-out (BSCutOut.cpp) ----
// YV12 planes at dst from `rows` rows of `width` B, G, R, x pixels, rows
// srcStride bytes apart: Y rows dstStride apart, then V at rows x dstStride
// and U at 5/4 of that, their rows dstStride / 2 apart, one sample per 2 x 2
// block from its top-left pixel (video-range BT.601 in 16-bit fixed point).
// Nothing for a width or row count <= 0.
void ConvertRGB32ToYV12(uint8_t* dst, const uint8_t* src, int width, int rows, int srcStride, int dstStride);

// The factory behind the exports: null `ppObject` E_FAIL; E_OUTOFMEMORY,
// `*ppObject` null, when the object cannot be made.
HRESULT CreatePanoramaObject(IPanorama** ppObject);
HRESULT ReleasePanoramaObject(IPanorama** ppObject);

}  // namespace panorama
