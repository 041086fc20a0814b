// The soft-masking object (IID_SOFT_MASKING, with ISoftMaskingEx reached
// through QueryInterface): alpha matting of a caller's 8-bit image steered
// by brush strokes. It takes no lock: its caller makes one call at a time.
// Its initialisation workers live from construction to destruction and fill
// image bands for the workspace set-up; the calling thread hands out the
// bands and waits, so nothing runs after a call returns.
//
// Sizes: "source" is the caller's image, "workspace" the reduced working
// copy chosen by quality level, "view" the caller's display at a view scale
// (view pixels per source pixel).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "selection/base/BusyCall.h"
#include "selection/softmask/MaskingStroke.h"
#include "selection/softmask/MattingRecords.h"
#include "selection/base/SelectionSettings.h"
#include "selection/include/KeltoInterfaces.h"

namespace VX_SELECTION_NS {

using engutil::PThreadControl;
using engutil::QvPoint;
using engutil::QvRect;
using engutil::QvSize;

// The task a worker runs: 1 to 3 the matting work, 4 and 5 the
// initialisation bands.
enum ThreadTaskType : int32_t {
  TASK_NONE = 0,
  TASK_GATHER_SAMPLES = 1,
  TASK_REFINE_SAMPLES = 2,
  TASK_LOCAL_SMOOTHING = 3,
  TASK_FILL_TRIMAP_BY_STROKE_AND_ALPHA = 4,
  TASK_REFINE_ALPHA_BY_STROKE = 5,
};

class SoftMasking;

// The work of one initialisation worker: its band of rows (pixels) of images
// of one size. Task 4 reads the stroke map and the alpha and writes the
// trimap; task 5 reads the stroke map and writes the alpha.
struct TParam_Initialize {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  QvImage* pStrokeMap;
  QvImage* pAlpha;
  QvImage* pTrimap;
  const StrokeValueSet* pValues;
};

// Worker i is driven only through slot i.
struct InitWorkerSlot {
  int32_t nIndex = -1;
  SoftMasking* pOwner = nullptr;
  int32_t nTask = TASK_NONE;
  TParam_Initialize* pParam = nullptr;  // null while the worker has no work
};

// A matting worker handles the unknown pixels nIndex, nIndex + n, ... of
// the region being matted (n workers); each task zeroes its progress field
// when it starts.
struct TParam_Matting {
  int32_t nIndex;
  const QvImage* pTrimap;
  QvImage* pConfidence;  // optional, workspace size
  int32_t nGatherProgress;
  int32_t nRefineProgress;
  int32_t nSmoothProgress;
};

struct MattingWorkerSlot {
  int32_t nIndex = -1;
  SoftMasking* pOwner = nullptr;
  int32_t nTask = TASK_NONE;
  TParam_Matting* pParam = nullptr;
};

// One workspace size that may be chosen: a fraction of the source size.
struct QualityLevel {
  float scale;
  int32_t width;
  int32_t height;
};
inline constexpr float g_quality_levels[] = {0.13f, 0.26f, 0.51f, 0.76f, 1.0f};

// Spatial weights of local smoothing for offsets -5 ... 5 each way:
// c exp(-(dx^2 + dy^2) / 0.63661975), c = 1 / sqrt(2), a Gaussian of
// variance 1 / pi normalised by 1 / sqrt(2 pi / pi).
struct GaussianTable {
  GaussianTable();
  float m_weights[11][11];  // [dy + 5][dx + 5]
  int32_t m_nRadiusX = 5;
  int32_t m_nRadiusY = 5;
};

// Weights of a colour distance d (sum of three absolute 8-bit differences,
// 0 ... 765): 1 + 3 clamp((210 - d) / 150, 0, 1).
struct ColorDistanceFarWeightTable {
  ColorDistanceFarWeightTable();
  std::array<float, 766> m_weights;
};

// The failure of a one-channel image that cannot be made while
// initialising; caught inside Initialize.
struct QvImageBadAlloc {
  const char* what() const { return "QvImage Bad Allocation"; }
};

// True when both sides are non-zero.
bool g_IsRectNotEmpty(const QvRect& rect);

class SoftMasking : public ISoftMasking, public ISoftMaskingEx {
 public:
  SoftMasking();
  ~SoftMasking() override;
  SoftMasking(const SoftMasking&) = delete;
  SoftMasking& operator=(const SoftMasking&) = delete;

  // IID_SOFT_MASKING and IID_SOFT_MASKING_EX name the two bases of this
  // object; any other identifier: E_FAIL, out null. Null out: E_FAIL.
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override;

  // ---- ISoftMasking ----
  HRESULT Initialize(const KT_Image& image, const KT_AlphaImage& alpha, float fScale) override;
  HRESULT Initialize(const KT_SplitImage& image, const KT_AlphaImage& alpha, float fScale) override;
  HRESULT UnInitialize() override;
  // A first subtract stroke on an empty list is stored as an add stroke; a
  // new stroke discards the undone ones. E_OUTOFMEMORY when the list cannot
  // grow: no stroke is then in progress, and the points that follow are
  // dropped until the next StartStroke.
  HRESULT StartStroke(const KT_MaskStrokeType& eType) override;
  // Appends the point to the stroke in progress (drops it when there is
  // none) and counts it for the view of the current stroke either way.
  // E_OUTOFMEMORY, the point dropped, when the stroke cannot grow.
  HRESULT UpdateStroke(int nX, int nY, int nRadius) override;
  HRESULT EndStroke() override;
#if VX_SOFT_MASKING_STROKE_MASK
  // Mattes the view rectangle with the stroke mask marking the object (8
  // bits a channel, any size, marked where the first channel is not 0). The
  // object keeps the pointer, not the pixels: the caller keeps the image
  // alive and unchanged until the next Run. In states 1, 2 and 6 (1 becomes
  // 2, then 6 after the matting): S_OK. E_FAIL, nothing stored and the
  // previous mask kept, for a null mask, a scale that is not a positive
  // number or another state (a mask that IsStrokeMaskUsable refuses counts
  // as null). E_OUTOFMEMORY, the state as it was and no workspace images
  // held, when the workspace cannot be built. The alpha is not feathered afterwards.
  HRESULT Run(const float& fScale, const int& nX, const int& nY, const int& nWidth, const int& nHeight,
              QvImage* pStrokeMask) override;
#else
  HRESULT Run(const float& fScale, const int& nX, const int& nY, const int& nWidth, const int& nHeight) override;
#endif
  HRESULT GetViewCurrentOneStrokeMask(KT_StrokeMaskROIImage& mask) override;
  HRESULT GetViewROIImage(KT_ForegroundROIImage& fore) override;
  HRESULT GetAlphaMattingMask(KT_AlphaROIImage& alpha) override;
  // Move the position of the newest stroke in effect; E_FAIL for n <= 0, an
  // empty list or a move past either end. The next run shows the effect.
  HRESULT Undo(const int& nCount) override;
  HRESULT Redo(const int& nCount) override;
  HRESULT CanUndo(const int& nCount, bool& bAnswer) override;
  HRESULT CanRedo(const int& nCount, bool& bAnswer) override;
  HRESULT Confirm(KT_ForegroundImage& fore, KT_AlphaImage& alpha) override;
  HRESULT Confirm(KT_ForegroundSplitImage& fore, KT_AlphaImage& alpha) override;
  HRESULT Restore(KT_ForegroundImage& fore, KT_AlphaImage& alpha) override;
  HRESULT Restore(KT_ForegroundSplitImage& fore, KT_AlphaImage& alpha) override;
  HRESULT InformConfirmOrRestore(const KT_SoftMaskConfirmOrRestore& info) override;
  HRESULT GetConfirmProgress(int& nProgress) override;
  HRESULT SetNotifyWnd(void* pWindow) override;
  HRESULT SetCallbackConfirmCompleteContext(void* pContext) override;
  HRESULT SetCallbackConfirmComplete(void (*pfnCallback)(void*)) override;

  // ---- ISoftMaskingEx ----
  HRESULT Analyze(const KT_EngineImage* image, const KT_EngineImage* alpha, KT_EngineImage* out1,
                  KT_EngineImage* out2, KT_EngineImage* out3) override;
  HRESULT IsValidSelection(const KT_Point& point) override;
  HRESULT QueryImages(KT_EngineImage*& image1, KT_EngineImage*& image2, KT_EngineImage*& image3,
                      KT_EngineImage*& image4, KT_EngineImage*& image5) override;
  HRESULT GetMattParam(MattParam& param) override;
  HRESULT GetPixel(const KT_Point& point, unsigned char* pFore, unsigned char& nForeCount, unsigned char* pBack,
                   unsigned char& nBackCount) override;
  HRESULT GetWellGatheredPointSize(int& nSize) override;
  HRESULT GetWholeUnknownInfo(MattingDbgWholeInfo& info) override;
  HRESULT GetUnknownPixel(const KT_Point& point, MattingDbgInfo& info) override;
  HRESULT GetEvaluatePairMeasure(const KT_Point& point, const KT_Point& fore, const KT_Point& back,
                                 const float& fWeight, float& f1, float& f2, float& f3, float& f4) override;
  HRESULT ComputePairMeasure(const unsigned char* pFore, const unsigned char* pBack, float f1, float f2, float f3,
                             float f4, float& fMeasure) override;
  HRESULT GetChromaticDistance(KT_Point point, const unsigned char* pFore, const unsigned char* pBack,
                               float& fDistance) override;
  HRESULT GetGaussianDistance(const KT_Point& a, const KT_Point& b, float& fDistance) override;
  HRESULT GetEstimatedAlpha(const unsigned char* pColour, const unsigned char* pFore, const unsigned char* pBack,
                            float& fAlpha) override;
  HRESULT GetRefineCandidateMeasure(const KT_EngineImage* image, const KT_Point& point, const unsigned char& nValue,
                                    const unsigned char* pFore, const unsigned char* pBack, float& f1, float& f2,
                                    float& f3, float& f4) override;
  HRESULT IsMattingDone() override;
  HRESULT EnableDebug(bool bEnable) override;
  HRESULT IsDebugEnable() override;
  HRESULT IsDebugReady() override;
  HRESULT DebugScalePoint(const KT_Point& in, KT_Point& out) override;
  // The last run's invalid-marked pixel count, matted unknown pixel count
  // and stroke-processing time in ms; -1, -1, -1.0 before a run.
  HRESULT GetActionInfo(int& nA, int& nB, float& fC) override;
  HRESULT SetBoundaryBandwidth(int nBandwidth) override;
  // The strokes in effect drawn with the stroke-map values into the
  // caller's one-channel image (a QvImage), cleared first, at the scale of
  // its size to the source's. E_FAIL before Initialize or for a null image.
  HRESULT GetStrokeMask(KT_EngineImage* mask) override;
  HRESULT EnablePostProcessing(bool bEnable) override;
  HRESULT EnableLocalSmoothing(bool bEnable) override;
  HRESULT EnableGuidedFiltering(bool bEnable) override;
  HRESULT SetExactGraySimulation(bool bEnable) override;

  // ---- initialisation, quality levels and view mapping ----
  // The release of UnInitialize: images, the stroke history, the source
  // size; state 0. Quality levels, workspace size, switches and workers stay.
  void APIReset();
  // The workspace images (the work image, alpha, foreground, stroke map,
  // trimap and its view), released and nulled: what a workspace build that
  // failed half-way leaves, at two sizes, is not read by a later view.
  void ReleaseWorkspaceImages();
  // Steps 5 on of Initialize over m_sizeSource and m_pSourceImage: levels,
  // the alpha copy, the workspace level for `scale`, state 1. False when the
  // alpha copy cannot be made.
  bool InitializeModule(const KT_AlphaImage& alpha, float scale);
  // The levels of g_quality_levels over the source size, ascending, equal
  // sizes merged into one level carrying the larger scale.
  void ConstructQualityLevels();
  // The first level at least this wide and high; L when none.
  int GetQualityLevel(const QvSize& size) const;
  // The level for a view scale: L - 1 at exactly 1, else the first level
  // covering max(1, round(source side x scale)); L when none (scale above 1).
  int GetQualityLevel(const float& scale) const;
  bool SetWorkspaceSizeByQualityLevel(int level);
  // True when the level for `scale` differs from the workspace's (the size
  // changes when that level exists).
  bool ChangeWorkspaceSize(const float& scale);
  float GetWorkspaceScale() const;
  // Exactly 1 for equal sizes, else min(b.width / a.width, b.height /
  // a.height); 0 when a side of a is not positive.
  static float compute_scale_ratio(const QvSize& a, const QvSize& b);
  static float FindProperScale(QvSize& size);
  // A view rectangle at view scale `scale` in workspace pixels, its origin
  // clamped into the workspace and its far edges cut at the workspace's.
  QvRect ViewRoiToWorkspaceRoi(const float& scale, const QvRect& view) const;
  // The workspace region of a view rectangle resized into the target.
  void FillWorkspaceForegroundToView(QvImage* target, const float& scale, const QvRect& view);
  void FillWorkspaceAlphaToView(QvImage* target, const float& scale, const QvRect& view);

  // ---- strokes and trimap ----
  // Clears the target (all rowStride x height bytes), then draws the strokes
  // in effect at `scale`.
  void DrawStrokes(QvImage* target, float scale, const StrokeValueSet& values);
  // The marks every workspace image is built from (stroke map, invalid
  // marks, sample strokes, the refinement area), drawn into the target at
  // `scale`: the brush strokes, or the stroke mask where the object is
  // driven by one.
  void RasterizeStrokes(QvImage* target, float scale, const StrokeValueSet& values) {
#if VX_SOFT_MASKING_STROKE_MASK
    SetStrokeMask(target, scale, values);
#else
    DrawStrokes(target, scale, values);
#endif
  }
#if VX_SOFT_MASKING_STROKE_MASK
  // The stroke-mask counterpart of DrawStrokes: the mask rasterized into
  // the target with the type-0 value of `values`; `scale` is not used. The
  // target is left as it is without a mask.
  void SetStrokeMask(QvImage* target, float scale, const StrokeValueSet& values);
  // The mask's marked pixels (first channel not 0) as `value` on zeros,
  // resized into the whole target: bilinear when the mask is narrower or
  // lower than the target, else super-sampling. The target is not cleared
  // first: the resize writes all of it. False, the target untouched, for a
  // null image, a mask of no pixels or not of 8 bits, or when the temporary
  // cannot be had.
  static bool RasterizeStrokeMask(const QvImage* mask, uint8_t value, QvImage* target);
  // 8 bits a channel, at least one channel and one pixel, pixels present and
  // a row step that holds a row.
  static bool IsStrokeMaskUsable(const QvImage* mask);
  // Debug image dumps: none in this engine.
  void _debug_DumpImage(QvImage* image, const wchar_t* name);
#endif
  // Per pixel of `region` (clipped to the three images): stroke value nAdd
  // -> 2, nForeground -> 6, nBackground -> 4, else alpha >= 192 -> 6,
  // <= 32 -> 4, otherwise 0. The invalid bit is never set here.
  static void FillTrimapWithStrokeAndAlpha(const QvImage* strokeMap, const StrokeValueSet& values,
                                           const QvImage* alpha, QvImage* trimap, QvRect region);
  // Per pixel of `region`: stroke value nForeground -> alpha 255,
  // nBackground -> 0; other alphas stay.
  static void RefineAlphaByStrokeMask(const QvImage* strokeMap, const StrokeValueSet& values, QvImage* alpha,
                                      QvRect region);
  // Sets `value` in `target` within `halfWidth` pixels (a square) of every
  // pixel of the mask's thresholded (> 127) area that a 3 x 3 cross erosion
  // removes, the image frame's set pixels included. One-channel images of
  // one size; nothing when the temporaries cannot be had.
  static void DrawBoundaryStroke(const QvImage* mask, QvImage* target, uint8_t value, int halfWidth);
  // The whole source into the destination: linear interpolation when the
  // destination is larger in width or height, else super-sampling. -1 for a
  // null image, else the resize's result.
  static int ippiMattingResize(const QvImage* source, QvImage* destination);

  // ---- initialisation workers ----
  // Runs task 4 or 5 over images of `size` in bands of rows, band i on
  // worker i, and returns when every band is done. Bands a worker cannot
  // take (no thread, no records, a failed cycle) run on the calling thread,
  // with the same result.
  void DoInitializeTask(const ThreadTaskType& task, QvImage* strokeMap, QvImage* trimap, QvImage* alpha,
                        const StrokeValueSet* values, const QvSize& size);
  static void* Thread_Initialize(void* slot);
  static void Proc_FillTrimapByStrokeAndAlpha(TParam_Initialize* param);
  static void Proc_RefineAlphaByStroke(TParam_Initialize* param);
  // Replaces the pool: m_nThreadCount workers, each parked on its start
  // signal. False when the arrays cannot be had (no pool then).
  bool InitInitializeThreads();
  void UnInitInitializeThreads();
  // Band i of n over `rows` rows: rows / n each, one more for each of the
  // first rows mod n bands. {first row, row count}.
  static std::pair<int, int> InitBand(int rows, int index, int count);

  // ---- matting: known-region expansion and sample gathering ----
  using SampleList = std::vector<MattingSample>;
  using KeptList = std::vector<MattingKeptSample>;
  // Work task 1 of one worker: its pixels nIndex, nIndex + n, ... Always 1.
  int Proc_ExpandAndSampleGathering(TParam_Matting* param);
  // Task 1 on every matting worker, then waits for all; a worker without a
  // running thread has its share done on the calling thread.
  void ExpandKnownRegionAndSampleGathering();
  // 1 when pixel `index` took a nearby known label of nearly its colour.
  int DoExpandKnownRegion(const QvImage* trimap, QvImage* confidence, int index);
  static void SetExpandFBTuple(const uint8_t* color, const uint8_t& label, FBTuple& out);
  void DoSampleGathering(const QvImage* trimap, const QvImage* sampleImage, const QvImage* sampleGray,
                         const QvImage* sampleTrimap, const int32_t* integral, const int32_t* sqIntegral,
                         const float& scale, SampleList& foreground, SampleList& background, int index);
  void DoLackOfSampleGathering(const QvImage* trimap, const QvImage* sampleImage, const QvImage* sampleGray,
                               const QvImage* sampleTrimap, const int32_t* integral, const int32_t* sqIntegral,
                               const float& scale, SampleList& foreground, SampleList& background,
                               KeptList& keptForeground, KeptList& keptBackground, int index);
  void GetFBSamples(const QvImage* sampleImage, const QvImage* sampleGray, const QvImage* sampleTrimap,
                    const int32_t* integral, const int32_t* sqIntegral, const float& scale, const UnknownPixel& pixel,
                    SampleList& foreground, SampleList& background);
  bool search_point_in_direction(const QvImage* sampleImage, const QvImage* sampleGray, const QvImage* sampleTrimap,
                                 const int32_t* integral, const int32_t* sqIntegral, const QvPoint& start,
                                 float angle, bool (*sideTest)(uint8_t), int from, int to, int step, bool definite,
                                 bool sideIsPrior, SampleList& samples);
  // Five representative colours each of the pixels with alpha above 192
  // and below 32; an image and an alpha of one size.
  void ConstructKeptSamples(const QvImage* image, const QvImage* alpha);
  static void GetKeptSamplesByHistogram(const int32_t* histogram, int bins, int total, int count, KeptList& out);

  // ---- matting: sample refinement ----
  void insert_to_best_indices(BestPairList& list, const SamplePair& pair) const;
  // The averaged pair of the best consistent group of the 9 x 9
  // neighbours' pairs for pixel `index`; spreads -1 when no neighbour has
  // a pair. `window` is a 9 x 9 scratch array.
  FBTuple FindBestAveragedFBTuple(const ROIArray2D<int32_t>& indexMap, BestPairList& list, int index,
                                  int32_t** window) const;
  // The largest group of slots by alpha (within 0.2 of a group's first),
  // cut to `count`; out is left as it is when the first slot is empty.
  static void ReorderBestFBTuples(BestPairList& list, std::vector<SamplePair*>& out, int count);
  FBTuple get_averaged_tuple(const std::vector<SamplePair*>& pairs) const;
  void RefineFBTuple(const FBTuple& tuple, UnknownPixel& pixel) const;
  static void RefineFBTuple(const uint8_t* color, const FBTuple& tuple, UnknownPixel& pixel);
  void DoSampleRefinement(const ROIArray2D<int32_t>& indexMap, BestPairList& list, int index, int32_t** window);
  // Work task 2 of one worker. Always 1; a worker whose list or window
  // cannot be had leaves its pixels unusable (alpha -1) and raises
  // m_bMattingMemoryFailed.
  int Proc_SampleRefinement(TParam_Matting* param);
  void SampleRefinement();
  // Runs `task` on every matting worker and waits for all; a worker
  // without a running thread (or with no pool at all) has its share done
  // on the calling thread.
  void RunMattingTask(ThreadTaskType task, int (SoftMasking::*proc)(TParam_Matting*));

  // ---- matting: local smoothing and final values ----
  void LocalSmoothing();
  // Work task 3 of one worker. Always 1; without its scratch storage the
  // worker leaves its pixels unsolved and raises m_bMattingMemoryFailed.
  int Proc_LocalSmoothing(TParam_Matting* param);
  bool DoLocalSmoothing(const QvImage* trimap, QvImage* confidence, const ROIArray2D<int32_t>& indexMap,
                        FBRefinedTuple* tuples, QvPoint* points, int32_t* indices, int index, int32_t** matrix);
  void GetRefineTuples(const QvImage* trimap, const ROIArray2D<int32_t>& indexMap, int index, FBRefinedTuple* tuples,
                       QvPoint* points, int32_t* indices, int& count, int32_t** matrix) const;
  bool ComputeFinalFB(const QvImage* trimap, const ROIArray2D<int32_t>& indexMap, int index, uint8_t* background,
                      const FBRefinedTuple* tuples, const QvPoint* points, const int& count);
  void ComputeFinalConfidence(const QvImage* trimap, const ROIArray2D<int32_t>& indexMap, int index,
                              const uint8_t* background, const FBRefinedTuple* tuples, const QvPoint* points,
                              const int& count, float& confidence) const;
  bool ComputeFinalAlpha(const QvImage* trimap, const ROIArray2D<int32_t>& indexMap, int index,
                         const uint8_t* background, const float& confidence, const FBRefinedTuple* tuples,
                         const QvPoint* points, const int32_t* indices, const int& count);
  FBRefinedTuple get_refined_tuple(const QvImage* trimap, QvPoint position, int entry) const;
  FBRefinedTuple get_refined_tuple(const QvImage* image, const QvImage* trimap, QvPoint position, int entry) const;
  float get_neighbor_weight(const FBRefinedTuple& centre, QvPoint centrePosition, const FBRefinedTuple& neighbour,
                            QvPoint position) const;
  static bool set_refined_color(const uint8_t* candidate, const uint8_t* fallback, float limit, uint8_t* out);
  // The Gaussian table's weight of an offset; 0 beyond its half sizes.
  float SpatialWeight(int dx, int dy) const;

  // ---- matting: pair measures ----
  float EvaluateFBPair(const QvImage* unused1, const QvImage* sampleImage, const QvImage* unused2,
                       const float& unused3, const UnknownPixel& pixel, const QvPoint& foreground,
                       const QvPoint& background, float unused4) const;
  float EvaluateFBPairOnlyColor(const UnknownPixel& pixel, const uint8_t* F, const uint8_t* B) const;
  // sqrt(mean error) / 255 over the pixel and those of its eight neighbours
  // inside the image whose own error is at most 300.
  float get_averaged_chromatic_distortion(const QvPoint& point, const uint8_t* F, const uint8_t* B) const;
  static float get_averaged_chromatic_distortion(const QvImage* image, const QvPoint& point, const uint8_t* F,
                                                 const uint8_t* B);
  float get_foreground_probability(const UnknownPixel& pixel, const uint8_t* F, const uint8_t* B, float pf) const;
  static float get_foreground_probability(const QvImage* image, const UnknownPixel& pixel, const uint8_t* F,
                                          const uint8_t* B, float pf);
  float get_geodesic_distance(const QvImage* image, const QvPoint& from, const QvPoint& to) const;
  float get_background_distance_ratio(const QvImage* image, const float& scale, const UnknownPixel& pixel,
                                      const SampleList& foreground, const SampleList& background) const;
  float get_block_variance(const QvImage* gray, const int32_t* integral, const int32_t* sqIntegral,
                           const QvPoint& point, int radius) const;
  static void get_image_gradient(const QvImage* image, const QvPoint& point, int16_t* gx, int16_t* gy);
  static float image_distance(const QvPoint& p, const QvPoint& q, bool root);
  static float compute_sample_pair_measure(const uint8_t* F, const uint8_t* B, float a, float b, float c, float d);
  static bool compare_less(float a, float b) { return a < b; }
  static bool compare_greater(float a, float b) { return a > b; }
  // Alpha of colour I between B (0) and F (1), clamped to 0 ... 1; 0 for F = B.
  static float EstimateAlpha(const uint8_t* I, const uint8_t* F, const uint8_t* B);
  // Sum over the channels of (I - C)^2, C the composite of (F, B) at I's
  // estimated alpha, each channel rounded half away and clamped to 0 ... 255.
  static int CompositeError(const uint8_t* I, const uint8_t* F, const uint8_t* B);

  // ---- workspace, regions and the run ----
  // Rebuilds every working image from the source, its alpha and the
  // marks (RasterizeStrokes) at m_sizeWorkspace; the targets, when given, lend
  // their pixels to the foreground and the alpha. E_OUTOFMEMORY when an
  // image, sample image or integral table cannot be had.
  HRESULT InitWorkspaceBuffer(QvImage* foregroundTarget, QvImage* alphaTarget);
  // The sample images, grey plane and integral tables of the workspace
  // (sides of at most 1000). E_OUTOFMEMORY when one cannot be had.
  HRESULT BuildSampleImages();
  void PrepareSampleImageForMatting(QvSize unused1, const QvImage* unused2);
  // The source size capped at 1000 a side; ratio (when asked) against the
  // size passed in, exactly 1 when they are equal.
  void GetMattingSampleSize(QvSize& size, float* ratio) const;
  // The painted unknown pixels of `region` grown by 9 (clipped), in row
  // order, with their index map; adds to m_nLastUnknownCount.
  void MattingInitialize(const QvImage* trimap, const QvImage* replacement, QvImage* unused1, QvImage* unused2,
                         const QvRect& region);
  void ReleaseInternal();
  void UpdateWorkspaceInvalidROI();
  // Bounding box of the pixels of the image's roi that pass the test;
  // zeros when none does.
  static QvRect GetInvalidROI(const QvImage& image, bool (*test)(uint8_t));
  // Bounding box of the invalid-marked trimap bytes inside `rect`.
  QvRect InvalidBoundingBox(const QvRect& rect) const;
  // The largest positive intersection of `rect` with a held solved
  // rectangle, the oldest on ties; zeros when none.
  QvRect LargestOverlap(const QvRect& rect) const;
  void GetFinerROIs(const QvRect& rect, std::vector<QvRect>& out) const;
  // The trimap fill from the stroke map and the workspace alpha (resized
  // to the trimap when sizes differ) on the initialisation workers.
  void FillMattingTrimap(QvImage* strokeMap, const StrokeValueSet& values, QvImage* trimap);
  int DoStrokes(const QvRect& rect);
  void AlphaMatting(const QvImage* trimap, QvImage* unused, QvImage* alpha, QvImage* confidence,
                    const QvRect& region);
  static void* Thread_AlphaMatting(void* slot);
  void FillUnsolvedUnknowns(const QvImage* unused, const QvRect& region);
  void FillResultImages(const QvImage* trimap, QvImage* alpha, QvImage* confidence, const QvRect& region);
  void PostProcessingOfMatting();
  // The guided filter's part of the post-processing: the alpha filtered
  // inside m_rectResultValid, and where the area (one channel, workspace
  // size) is 255, the foreground pulled towards the image where the filter
  // raised the alpha a lot and the filtered alpha taken. False, nothing
  // changed, when its images cannot be had.
  bool RefineAlphaByGuidedFilter(const QvImage* area);
  // Run's check: E_FAIL for a scale that is not a positive number or a
  // state other than 1, 2 and 6; else state 1 becomes 2, the scale and the
  // view rectangle are stored, S_OK.
  HRESULT AcceptRun(const float& fScale, const int& nX, const int& nY, const int& nWidth, const int& nHeight);
  // The part of Run after the state check: the workspace level for the
  // scale, the workspace rebuilt, the view rectangle matted and recorded.
  // Leaves state 5 after a built workspace; E_OUTOFMEMORY when the build
  // failed (state untouched), else S_OK.
  HRESULT MatteView(const float& fScale, const int& nX, const int& nY, const int& nWidth, const int& nHeight);
  static void SplitStrokeROI(const QvRect& rect, int tile, std::vector<QvRect>& out);
  static void split_rois(const QvRect& rect, int tileWidth, int tileHeight, std::vector<QvRect>& out);
  static void divide_into_n(unsigned total, unsigned parts, std::vector<int>& out);
  void RecordValidROI(const QvRect& rect);
  QvRect GetMaxValidROI(const QvRect& rect) const;
  void InitWorkThreads();
  void UnInitWorkThreads();

  // ---- members ----
  int32_t m_nMattingStage = 0;
  int32_t m_nRoiCount = 0;
  int32_t m_nRoiDone = 0;
  bool m_bMattingDone = false;
  QvImage* m_pSourceAlpha = nullptr;
  QvImage* m_pWorkAlpha = nullptr;
  QvImage* m_pWorkForeground = nullptr;
  QvImage* m_pWorkImage = nullptr;
  QvImage* m_pWorkStrokeMap = nullptr;
  QvSize m_sizeWorkspace{0, 0};
  int32_t m_nStrokePointCount = 0;
  QvImage* m_pSourceImage = nullptr;  // header over the caller's pixels
  QvImage* m_pWorkTrimapView = nullptr;
  QvRect m_rectInvalid{0, 0, 0, 0};
  int32_t m_nExpandStep = 0;
  std::deque<QvRect> m_validRois;
  QvImage* m_pWorkTrimap = nullptr;
  QvSize m_sizeSource{0, 0};
  QvImage* m_pSampleImage = nullptr;
  QvImage* m_pSampleGray = nullptr;
  QvImage* m_pSampleTrimap = nullptr;
  int32_t* m_pSampleIntegral = nullptr;
  int32_t* m_pSampleSqIntegral = nullptr;
  QvSize m_sizeSample{0, 0};
  int32_t m_nIntegralWidth = 0;
  int32_t m_nIntegralHeight = 0;
  float m_fSampleToWorkScale = 0.0f;
  float m_fSampleToSourceScale = 0.0f;
  int32_t m_nState = 0;
  MaskingStrokeList m_strokes;
  float m_fLastRunTime = -1.0f;
  int32_t m_nLastUnknownCount = -1;
  int32_t m_nLastInvalidCount = -1;
  int32_t m_nThreadCount = 1;
  PThreadControl* m_pWorkThreads = nullptr;
  MattingWorkerSlot* m_pWorkParams = nullptr;
  PThreadControl* m_pInitThreads = nullptr;
  InitWorkerSlot* m_pInitParams = nullptr;
  int32_t m_nSampleSearchLength = 0;
  int32_t m_nSampleSearchSteps = 0;
  std::vector<QualityLevel> m_qualityLevels;
  std::unique_ptr<GaussianTable> m_pGaussianTable;
  ColorDistanceFarWeightTable m_farWeightTable;
  bool m_bPostProcessing = true;
  bool m_bLocalSmoothing = false;
  bool m_bGuidedFiltering = true;
  bool m_bExactGraySimulation = false;
  QvRect m_rectResultValid{0, 0, 0, 0};
  bool m_bNoForeground = false;
  bool m_bNoBackground = false;
  float m_fViewScale = 0.0f;
  KT_Rect m_rectView;
  // A StartStroke that could not add its stroke: the points that follow
  // belong to no stroke and are dropped.
  bool m_bStrokeRefused = false;
  // The unknown pixels of the region being matted and the workspace index
  // of each (-1 where none).
  std::vector<UnknownPixel> m_unknownPixels;
  ROIArray2D<int32_t> m_unknownIndexMap;
  // Representative colours of the whole image, built by Initialize.
  KeptList m_keptForeground;
  KeptList m_keptBackground;
  // Raised by a matting worker that could not get its working storage.
  std::atomic<bool> m_bMattingMemoryFailed{false};
  // Raised when a temporary of the workspace set-up could not be had.
  bool m_bWorkspaceMemoryFailed = false;
#if VX_SOFT_MASKING_STROKE_MASK
  // The caller's stroke mask of the last accepted Run (not owned).
  QvImage* m_pStrokeMask = nullptr;
#endif
  // Held by the slots that read or change the object's state for their
  // whole run: a second caller is refused with E_FAIL, one call at a time.
  engutil::PCritSec m_csBusy;
};

}  // namespace VX_SELECTION_NS
