// The brush magic selection object (IID_MAGIC_SELECTION), with
// IMagicSelectionEx as its second base. Initialize binds it to one source
// image: the picture is reduced to the working scale (at most 800 x 800),
// the object's workers are started, the edge maps are built and the
// grab-cut segmenter is bound to the working colour image. The stroke
// operations run on the caller's thread and hand row bands of their simple
// image operations to the workers (MagicSelectionBands.cpp), returning only
// after every worker is done, so no worker is busy between two calls.
//
// Sizes: W x H the source, SW x SH the working size; working images are
// 8-bit, one channel, SW x SH unless a field says otherwise. Full-resolution
// stroke labels are packed 2 bits a pixel, (W + 3) / 4 bytes a row.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "selection/magicselect/BoundaryPath.h"
#include "selection/edges/EdgeTools.h"
#include "selection/graphcut/BrushGrabcut.h"
#include "selection/magicselect/ScatterAdaptiveBuffer.h"
#include "selection/image/SelectionImage.h"
#include "selection/include/KeltoInterfaces.h"

namespace kelto {

using engutil::PCritSec;
using engutil::QvPoint2D32f;

class MagicSelection;

// The work a worker does on its next start; any other value makes it
// signal completion without work.
enum MSThreadTaskType : int32_t {
  MS_TASK_NONE = 0,
  MS_TASK_EROSION = 1,
  MS_TASK_DILATION = 2,
  MS_TASK_SMOOTH = 3,
  MS_TASK_REFINE_BOUNDARY_X = 4,
  MS_TASK_REFINE_BOUNDARY_Y = 5,
  MS_TASK_MASKED_COPY = 6,
  MS_TASK_MASKED_SET = 7,
  MS_TASK_CHECK_ALPHA_MATTING = 8,
  MS_TASK_PREPARE_THICK_EDGE_MAP = 9,
  MS_TASK_PREPARE_EDGE_MAP = 10,
  MS_TASK_PREPARE_EDGE_MAPS = 11,
};

// One task slot per worker. The caller fills nTaskType and pTaskParam
// before the start; the worker writes `failure` only inside its cycle,
// which the caller reads after that cycle's completion.
struct MSThreadParam {
  int32_t nIndex = -1;  // -1 until the worker is started
  MagicSelection* pOwner = nullptr;
  int32_t nTaskType = MS_TASK_NONE;
  void* pTaskParam = nullptr;  // null when idle
  std::exception_ptr failure;  // what the last task threw, else null
};

// Row-band task records; every pointer points at the band's first row.
struct MS_TParam_Erosion {
  const Ipp8u* pSrc;
  int nSrcStep;
  Ipp8u* pDst;
  int nDstStep;
  IppiSize roiSize;  // width, band rows
  int nKernel;
};
typedef MS_TParam_Erosion MS_TParam_Dilation;

struct MS_TParam_Smooth {
  const Ipp8u* pSrc;
  int nSrcStep;
  Ipp8u* pDst;
  int nDstStep;
  IppiSize roiSize;
  int nKernel;
  bool bThresholdLow;   // below 128 becomes 0
  bool bThresholdHigh;  // above 127 becomes 255
};

struct MS_TParam_MaskedCopy {
  const Ipp8u* pSrc;
  int nSrcStep;
  Ipp8u* pDst;
  int nDstStep;
  IppiSize roiSize;
  const Ipp8u* pMask;
  int nMaskStep;
};

struct MS_TParam_MaskedSet {
  Ipp8u nValue;
  Ipp8u* pDst;
  int nDstStep;
  IppiSize roiSize;
  const Ipp8u* pMask;
  int nMaskStep;
};

struct MS_TParam_CheckAlphaMatting {
  const QvImage* pImage;
  int nX;
  int nY;
  int nWidth;
  int nHeight;
  int* pResult;  // 1 when the band holds a value other than 0 and 255
};

// The thick-edge workers' shared record (task 9). The arrays hold one entry
// per block, null on entry; each entry is written only by the worker that
// took its block. The queue holds the blocks still to do and is read and
// written under the owner's m_lock only.
struct MS_TParam_PrepareThickEdgeMap {
  const QvRect* pBlocks;
  EncodedBinaryMap** pEdgeMaps;  // the weak Canny edges of the enlarged block
  EncodedBinaryMap** pBandMaps;  // the band of the enlarged block
  std::deque<int>* pQueue;
};

// The encoded edge map's workers' shared record (task 10). Blocks do not
// overlap, so each worker writes only its blocks' pixels of the edge map and
// the strips. The queue and `failed` are read and written under the owner's
// m_lock only; once a block has failed nobody takes another.
struct MS_TParam_PrepareEdgeMap {
  const QvImage* pGrey;
  const QvRect* pBlocks;
  std::deque<int>* pQueue;
  bool* pFailed;
};

// The band builder's maps of each block (the weak edges and the band of the
// enlarged block, or null), owned until merged.
struct ThickEdgeBlockMaps {
  explicit ThickEdgeBlockMaps(int count) : edges(size_t(count), nullptr), bands(size_t(count), nullptr) {}
  ~ThickEdgeBlockMaps() {
    for (EncodedBinaryMap* m : edges) delete m;
    for (EncodedBinaryMap* m : bands) delete m;
  }
  ThickEdgeBlockMaps(const ThickEdgeBlockMaps&) = delete;
  ThickEdgeBlockMaps& operator=(const ThickEdgeBlockMaps&) = delete;
  std::vector<EncodedBinaryMap*> edges;
  std::vector<EncodedBinaryMap*> bands;
};

// Both edge builders of a binding on the same workers (task 11): a worker
// that gets one of the `nBandSlots` band places takes band blocks until none
// is left, then every worker takes edge-map blocks. `pBandFailed` and
// `nBandSlots` are read and written under the owner's m_lock.
struct MS_TParam_PrepareEdgeMaps {
  MS_TParam_PrepareThickEdgeMap* pBands;
  MS_TParam_PrepareEdgeMap* pEdges;
  bool* pBandFailed;
  int nBandSlots;
};

// One thread's scratch for the encoded edge map's blocks, kept from block
// to block.
struct EdgeBlockScratch {
  CannyEdgeDetector detector;
  std::vector<unsigned char> codes;       // the direction codes of a block
  std::vector<unsigned char> transposed;  // the column pass's transposed block
};

// The edge snapping's strips (tasks 4 and 5). X: `nHeight` rows of a mask
// whose row stride is its width. Y: the size's columns of a mask with its
// own stride, transposed into pTransposed (row stride = size.height). The
// edge map, the protect map (non-zero: the transition there stays; null:
// nothing protected) and the image position are at the strip's first pixel.
struct MS_TParam_RefineBoundaryX {
  Ipp8u* pMask;
  int nWidth;
  int nHeight;
  int nSearchRadius;
  int nMinimumGap;
  const Ipp8u* pEdgeMap;
  int nEdgeMapStep;
  int nImageX;
  int nImageY;
  const Ipp8u* pProtect;
  int nProtectStep;
};

struct MS_TParam_RefineBoundaryY {
  Ipp8u* pMask;
  int nMaskStep;
  Ipp8u* pTransposed;
  IppiSize size;
  int nSearchRadius;
  int nMinimumGap;
  const Ipp8u* pEdgeMap;
  int nEdgeMapStep;
  int nImageX;
  int nImageY;
  const Ipp8u* pProtect;
  int nProtectStep;
};

// The working set of one corner window of c x c pixels, c = 2 nRadius + 1:
// six planes (row stride c) and the fill's buffer, carved in this order
// from one block. The weight is 0 on the window's border and 255 from
// L = max(1, floor(2 nRadius / 3)) pixels inside it.
struct RefineCornerStructure {
  int nRadius = 0;
  Ipp8u* pGray = nullptr;
  Ipp8u* pAlpha = nullptr;
  Ipp8u* pResult = nullptr;
  Ipp8u* pInverseWeight = nullptr;
  Ipp8u* pWeight = nullptr;
  Ipp8u* pFilter = nullptr;
  Ipp8u* pFloodFill = nullptr;

  // 6 c^2 plus the fill's buffer for c x c; 0 for a radius below 1.
  int GetTotalBufferSize() const;
  // False for a null block or a radius below 1.
  bool Initialize(Ipp8u* block);
};

// One entry of the action history: a drag of one brush kind and radius.
// The action owns its points; a copy allocates nPointCapacity points,
// zero-filled, and copies the first nPointCount.
struct StrokeAction {
  bool bForeground = true;
  int32_t nRadius = 0;
  QvPoint* pPoints = nullptr;
  int32_t nPointCount = 0;
  int32_t nPointCapacity = 0;

  StrokeAction() = default;
  ~StrokeAction() { delete[] pPoints; }
  StrokeAction(const StrokeAction& other);
  StrokeAction& operator=(const StrokeAction& other);
};

// How a stroke mask merges into the packed map: where the mask is 255 the
// label becomes nPaintLabel unless it is nKeepLabel (255: nothing merged at
// all); where it is 128 a label equal to nEraseLabel becomes 3.
struct StrokeValueConfig {
  unsigned char nPaintLabel;
  unsigned char nEraseLabel;
  unsigned char nKeepLabel;
};

// The object's byte blocks: 16-byte aligned, null for 0 bytes or when the
// memory cannot be had; FreeBytes frees with free() and nulls the pointer.
unsigned char* AllocateBytes(size_t bytes);
void FreeBytes(unsigned char*& p);

class MagicSelection : public IMagicSelection, public IMagicSelectionEx {
 public:
  // Reads the worker count and the processor's tick rate; starts nothing.
  // std::bad_alloc when the segmenter cannot be made.
  MagicSelection();
  ~MagicSelection() override;
  MagicSelection(const MagicSelection&) = delete;
  MagicSelection& operator=(const MagicSelection&) = delete;

  // Through either base: *out is nulled first; IID_MAGIC_SELECTION gives the
  // IMagicSelection view, IID_MAGIC_SELECTION_EX the IMagicSelectionEx view,
  // anything else E_FAIL; a null out: E_FAIL.
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override;

  // Both forms start from FreeResources, so they also rebind a bound
  // object; on failure everything is released and the object is unbound.
  HRESULT Initialize(const KT_Image& image, bool bSelectAlpha) override;
  HRESULT Initialize(const KT_SplitImage& image) override;
  // Unbinds and releases; the history stays until the next Initialize.
  HRESULT Uninitialize() override;
  HRESULT MagicSelect(const SelectionStroke& stroke, KT_AlphaImage& mask, bool& bChanged) override;
  HRESULT ClearStrokeHistory() override;
  HRESULT GetCurrentTimeStamp(int64_t& nTimeStamp) override;
  HRESULT Undo(int nStep) override;
  HRESULT Redo(int nStep) override;
  HRESULT UpdateAlphaImage(KT_AlphaImage& mask, const SelectionStroke* strokes, int nRecorded,
                           int nTotal) override;

  HRESULT NotifyBatchTest() override;
  HRESULT SetAggressiveSelectionMode(bool bEnable) override;
  HRESULT SetDoThickEdgeExtension(bool bEnable) override;
  // Takes effect at the next Initialize.
  HRESULT SetExactGraySimulation(bool bEnable) override;
  HRESULT DumpThickEdgeExtensionMap(const char* path) override;
  HRESULT SetEnableNewAlgorithm(bool bEnable) override;

  // ---- binding ----
  // The source check, PrepareSourceImage, then InitializeModule.
  bool DoInitialize(const KT_Image& image);
  bool DoInitialize(const KT_SplitImage& image);
  bool InitializeModule();
  bool PrepareSourceImage(const KT_Image& image);
  bool PrepareSourceImage(const KT_SplitImage& image);
  bool PrepareScaleImage();
  // A full-resolution grey image of the source; `owned` tells whether the
  // caller must release it (false when it is the source image itself).
  QvImage* PrepareSourceGreyImage(bool& owned);
  // ---- the edge maps (MagicSelectionEdge.cpp) ----
  // The encoded edge map (bit 7 a thinned edge pixel, bits 0-6 the
  // direction code) and the gradient magnitude strips of the W x H grey
  // image; false when grey is null or memory runs out (what was built
  // stays until FreeResources).
  bool PrepareEdgeMap(const QvImage* grey);
  // The gradient strips of W x H, freed first; false (no strip) when one
  // cannot be had.
  bool PrepareGradientStrips();
  // The blocks both edge builders work in (new[]; the caller deletes[]).
  void DetermineEdgeDetectBlocks(int& count, QvRect*& blocks) const;
  // The 0/255 thick-edge band map of the source, or null (no source, a
  // block that failed, no block with bands, or no memory).
  QvImage* CreateThickEdgeMap();
  // Runs the thick-edge task over every block on the workers; true
  // when no block is left undone.
  bool MultiThreadPrepareThickEdgeMap(const QvRect* blocks, int count, EncodedBinaryMap** edgeMaps,
                                      EncodedBinaryMap** bandMaps);
  void Proc_PrepareThickEdgeMap(MS_TParam_PrepareThickEdgeMap* p);
  // The encoded edge map's task (10): blocks from the queue until none is
  // left or one has failed.
  void Proc_PrepareEdgeMap(MS_TParam_PrepareEdgeMap* p);
  // The binding's edge structures at once: PrepareEdgeMap's result, with
  // the band map of CreateThickEdgeMap (or null) in `thick`; both built on
  // the same workers (task 11).
  bool PrepareEdgeMaps(const QvImage* grey, QvImage*& thick);
  void Proc_PrepareEdgeMaps(MS_TParam_PrepareEdgeMaps* p);
  static bool InitializeOrientTable();
  // Staircase and lone-pixel clean-up of an encoded map: clears bit 7 only.
  void RemoveRedundantEncodedEdgePixels(QvImage* map);
  // The clean-up of a 0/255 band map; leaves only 0 and 255.
  void AdjustBoundaryMap(QvImage* map) const;
  // The direction codes of m_pEdgeMap as grey levels (caller releases).
  QvImage* CreateEdgeOrientDumpImage() const;
  // The colour of the image (3 or more interleaved channels) under the
  // mask's 255 pixels: per channel the mean of the bins holding at least
  // half the highest count, and the deviation about it, packed channel 0 in
  // the low byte. False (both -1) without such pixels or with a sum of 0.
  bool DetectEdgeColor(const QvImage* image, const QvImage* mask, int& colour, int& tolerance) const;
  // Clears the mask's 255 pixels whose colour leaves the tolerance in a
  // channel.
  void RemoveFakeEdge(const QvImage* image, QvImage* mask, int colour, int tolerance) const;
  // The geometry of the edge builders, in 64-bit products of W x H: the
  // band kernel K, the seed dilation kernel k1, the gradient strip count
  // and the thinning radius R of an upscale factor.
  static int ThickEdgeBandKernel(int width, int height);
  static int ThickEdgeSeedKernel(int width, int height);
  static int GradientStripCount(int width, int height);
  static int ThinningRadius(float invScale);
  // The direction code 0 ... 11 of a pixel's Sobel derivatives.
  static unsigned char DirectionCode(int dX, int dY);
  static unsigned char mp_dxdy_orient_table[64][64];

  // ---- component erasers of 0/255 maps (whole map, roi ignored); false
  // only when their scratch cannot be had ----
  // 8-connected components of fewer than `area` pixels that touch no border.
  bool RemoveIsolate(QvImage* map, int area) const;
  // 4-connected components whose box is below `size` in width and height.
  bool RemoveIsolateBlock(QvImage* map, int size) const;
  bool InitWorkThreads();
  void UnInitWorkThreads();
  // Starts workers 0 ... n - 1 on the tasks put into their slots, waits for
  // each in index order and clears the slots' records; rethrows the first
  // failure of a task after every worker has finished.
  void DoMultiThreadProcess(int n);
  void FreeResources();
  void ReleaseLocalBuffers();
  void PrepareDumpInformation();
  // Debug renderers (the caller owns the image): black, label 1 green and
  // label 2 red, of the packed map at W x H and of m_pStrokeMap at SW x SH.
  QvImage* CreateSourceStrokeDumpImage() const;
  QvImage* CreateStrokeDumpImage() const;
  // The body of every worker; `param` is its MSThreadParam.
  static void* Thread_MagicSelection(void* param);

  // ---- the local buffer pool ----
  // Serves the request from m_scatterBuffer; LocalBufferBadAlloc for an
  // empty or malformed request (a negative size), a limit that is not
  // positive, or memory that cannot be had (the pool is then empty).
  void RequestScatterAdaptiveBuffer(ScatterBufferStructure<unsigned char>& request, int32_t limit);
  // One piece of `size` bytes at the start of a pool array; sizes that are
  // negative or above INT32_MAX are refused the same way.
  unsigned char* RequestAdaptiveBuffer(int64_t size);

  // ---- row-band operations (8-bit, one channel) ----
  int MultiThreadCheckAlphaMatting(const QvImage* alpha, const QvRect& rect);
  bool CheckAlphaMatting(const Ipp8u* data, int step, const QvSize& size, const QvRect& rect) const;
  bool CheckAlphaMatting(const QvImage* image, const QvRect& rect) const;
  void MultiThreadMaskedSet(Ipp8u value, Ipp8u* dst, int dstStep, const IppiSize& size, const Ipp8u* mask,
                            int maskStep);
  void MultiThreadMaskedCopy(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, const IppiSize& size,
                             const Ipp8u* mask, int maskStep);
  void MultiThreadErode(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, const IppiSize& size, int kernel,
                        AdaptiveBuffer<unsigned char>& buffer);
  void MultiThreadDilate(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, const IppiSize& size,
                         int kernel, AdaptiveBuffer<unsigned char>& buffer);
  void MultiThreadSmooth(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, const IppiSize& size,
                         int kernel, bool low, bool high);
  static bool Proc_Erosion(MS_TParam_Erosion* p);
  static bool Proc_Dilation(MS_TParam_Dilation* p);
  static bool Proc_Smooth(MS_TParam_Smooth* p);
  static bool Proc_MaskedCopy(MS_TParam_MaskedCopy* p);
  static bool Proc_MaskedSet(MS_TParam_MaskedSet* p);
  static bool Proc_CheckAlphaMatting(MS_TParam_CheckAlphaMatting* p);

  // ---- stroke maps and the action history ----
  // Paints the stroke into both maps and records it: a new action, or the
  // next point of the last one when the stroke continues the recorded drag
  // and nothing is redoable. LocalBufferBadAlloc passes to the caller.
  void RecordStroke(const SelectionStroke& stroke, const QvRect& sourceSquare, const QvRect& workingSquare);
  // Whether the stroke point is to be processed; remembers it when so.
  bool UpdatePreviousStroke(const SelectionStroke& stroke, bool skip);
  void ApplyActionOnStrokeMap(const StrokeAction& action);
  void DrawCircleStrokeOnPackedSourceMap(const QvRect& square, unsigned char paint, unsigned char erase);
  void DrawLineStrokeOnPackedSourceMap(const QvPoint& from, const QvRect& square, unsigned char paint,
                                       unsigned char erase);
  void DrawCircleStrokeOnScaleMap(const QvRect& square, unsigned char paint, unsigned char erase);
  void DrawLineStrokeOnScaleMap(const QvPoint& from, const QvRect& square, unsigned char paint,
                                unsigned char erase);
  // Merges a mask of rect's size (rows of rect.width bytes) into the packed
  // map; rect.x a multiple of 4.
  void AddStrokeToPackedMap(const QvRect& rect, const unsigned char* mask, const StrokeValueConfig& config);
  void AddNewStrokeToActionHistory(const SelectionStroke& stroke);
  void AppendStrokeToActionHistory(const SelectionStroke& stroke);
  // The actions undone or redone; LocalBufferBadAlloc passes through.
  int UndoStrokeMap(int n);
  int RedoStrokeMap(int n);
  void SaveBackupStrokeMap(int position);
  void SaveCacheStrokeMap(int position);
  void LoadBackupStrokeMap();
  void LoadCacheStrokeMap();
  void ClearStrokeMap();
  void ClearBackupStrokeMap();
  void ClearCacheStrokeMap();
  void ClearPreviousStrokeRecord();
  void DoClearStrokeHistory();
  // Labels 1 and 2 of the rectangle as 255 and 0 in `image` (source size).
  void ApplyStrokeHistory(QvImage* image, const QvRect& rect) const;
  // 128 with label 1 as 255 and label 2 as 0; the caller releases it.
  QvImage* CreateSourceStrokeImageROI(QvRect rect) const;
  // 128 with label 2 as 0, then the stroke's dab (255 foreground, 0 not).
  QvImage* CreateLatestSourceStrokeImageROI(QvRect rect, const SelectionStroke& stroke) const;
  // The label of source pixel (x, y), inside the image; the bytes of a
  // packed map.
  int PackedLabel(int x, int y) const;
  size_t PackedBytes() const;
  // The source and working squares of a stroke point of radius r.
  int PaintRadius(int r) const;
  QvRect SourceSquare(int x, int y, int r) const;
  QvRect WorkingSquare(int x, int y, int r) const;
  // The time throttle: whether a stroke stamped `stamp` is taken.
  bool IsTakenAfterThrottle(const SelectionStroke& stroke) const;

  // ---- one brush sample ----
  // Radius and source range of a sample; the mask's size and stride.
  bool IsStrokeValid(const SelectionStroke& stroke) const;
  bool IsAlphaImageValid(const KT_AlphaImage& mask) const;
  // The 100 ms gap; remembers the stamp of a sample it takes.
  bool IsProcessOperation(const SelectionStroke& stroke);
  // False when `stroke` continues the drag of `previous` on the last action.
  bool IsAddNewStroke(const SelectionStroke& previous, const SelectionStroke& stroke) const;
  // Records the sample and chooses the regions; false when no cut is due.
  bool AnalyzeStroke(const SelectionStroke& stroke, unsigned char* pixels, int stride, bool& needUpdate);
  void DetermineScaleRoiRect(const QvRect& brush);
  // GraphCutError when the segmenter refuses a step.
  void DoGraphCut();
  void UpdateAlphaMap(unsigned char* pixels, int stride, const SelectionStroke& stroke, bool needUpdate);
  QvRect ComputeSegmentRoiRect() const;
  QvRect EnlargeResultRoiRect(const QvRect& box) const;
  void CombineCurrentSelection(const QvRect& rect);
  // The working-area fraction a region may cover: 15 x 2^20 source pixels.
  float AreaBudget() const;
  static int ResizePixel_8u_C1R(const Ipp8u* src, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* dst,
                                int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation);

  // ---- alpha upsampling ----
  void UpsampleAlphaMap(QvImage* alpha, const QvRect& R, const QvRect& F);
  void UpsampleForForegroundSelection(QvImage* alpha, const QvRect& R, const QvRect& F, int E);
  void UpsampleForBackgroundSelection(QvImage* alpha, const QvRect& R, const QvRect& F, int E);
  // The band kernel E for an upscale factor, and the release kernel K of
  // the current full-resolution segment region.
  static int BandKernel(float invScale);
  int ReleaseKernel() const;
  // The body both directions share.
  void UpsampleSelection(QvImage* alpha, const QvRect& R, const QvRect& F, int E, bool foreground);

  // ---- spot and isolated-region clean-up (MagicSelectionCleanup.cpp) ----
  // Only the 4-connected region of the cut holding the stroke centre stays.
  void RemoveIsolatedRegions();
  // Removes small islands and fills small holes of m_pScaleAlpha inside
  // roi (working scale), records the removed spots (dilated 3 x 3) in the
  // spot map m_pLocalScaleBuffer and grows `changed` by what it touched.
  // LocalBufferBadAlloc when scratch cannot be had.
  void RemoveSpotRegions(const QvRect& roi, QvRect& changed);
  // Relabels `from` to `to` in every 4-connected region touching roi's
  // border; nothing for a null map or scratch or an invalid roi.
  void FloodFillFromBoundary(QvImage* map, const QvRect& roi, unsigned char from, unsigned char to,
                             unsigned char* scratch);
  // Mean squared colour difference of m_pScaleImage across the pairs of
  // neighbours labelled inside / outside within box; 0 without pairs.
  float ComputeBoundaryDifference(const QvImage* labels, const QvRect& box, unsigned char inside,
                                  unsigned char outside) const;
  // Marks 255 in the spot map every pixel of `label` in the component's box.
  static void RecordSpotRegion(unsigned char* spots, int spotStride, const unsigned char* labels, int labelStride,
                               const IppiConnectedComp& component, unsigned char label);
  // Undoes every change of this update in roi (full resolution) that no
  // 8-connected path of changes links to a change in the stroke's square.
  void RestoreUnrelatedAlphaChange(QvImage* alpha, const QvRect& roi, const SelectionStroke& stroke);

  // ---- the plain-region fill (MagicSelectionFill.cpp) ----
  // After a foreground stroke, selects the small plain holes around the
  // update (full resolution roi); only sets alpha pixels to 255.
  // LocalBufferBadAlloc when its scratch cannot be had.
  void FillPlainRegion(QvImage* alpha, const QvRect& roi, const SelectionStroke& stroke);
  // The full-resolution region examined: roi grown towards the nearer
  // image sides by multiples of the stroke radius, cut to the image.
  QvRect DetermineFillPlainRegionROI(const QvRect& roi, const SelectionStroke& stroke) const;
  // Whether m_pStrokeMap holds `label` in rect (relative to workRoi's
  // origin): anywhere for a null mask, else where mask is maskValue.
  bool IsHaveStrokeLabel(unsigned char label, const QvRect& workRoi, const unsigned char* mask, int maskStride,
                         const IppiRect& rect, unsigned char maskValue) const;
  // Whether some pixel of rect has other = value and mask non-zero.
  bool IsOverlapWithMask(const unsigned char* mask, int maskStride, const unsigned char* other, int otherStride,
                         const IppiRect& rect, unsigned char value) const;
  // The share of comp's pixels labelled `label` whose colour equals seed.
  float ComputeFillCoverRatio(const unsigned char* mask, int maskStride, const unsigned char* colour,
                              int colourStride, const IppiConnectedComp& comp, unsigned char label,
                              const unsigned char* seed) const;

  // ---- boundary refinement (MagicSelectionRefine.cpp) ----
  // A working image of the refinement that cannot be made.
  struct QvImageBadAlloc {
    const char* message = "QvImage Bad Allocation";
  };
  // Adds to the alpha inside roi (x a multiple of 4) the thick-edge band
  // pieces a foreground stroke touches and fills holes under 20 pixels;
  // touched tells whether the stroke's disc met a band. Null alpha or an
  // invalid roi: nothing. LocalBufferBadAlloc or QvImageBadAlloc with the
  // alpha as it was.
  void RefineThickEdge(QvImage* alpha, const QvRect& roi, const SelectionStroke& stroke, bool& touched);
  // The body of RefineThickEdge on a region of `size` (alpha and the band
  // map at its first pixel, alpha with row stride size.width). Throws
  // before it changes the alpha when a working image or the dilation
  // buffer cannot be had.
  void DoThickEdgeRefinement(const QvImage* strokeImage, bool& touched, const unsigned char* band, int bandStride,
                             unsigned char* alpha, const IppiSize& size);
  // The k x k dilation of the selection a touched band piece must lie in:
  // max(13, the odd square root of W x H / 4000).
  static int ThickEdgeDilationKernel(int width, int height);
  // `was` (w x h, row stride w, a copy of `now` taken earlier) becomes 255
  // where it was below 255 and `now` is 255, else 0.
  static void MarkNewlyFull(const unsigned char* now, int stride, unsigned char* was, int w, int h);
  // Moves every 0/255 transition of the mask (row stride = size.width)
  // onto the strongest nearby edge, rows first, then columns; `transposed`
  // is size.width x size.height bytes of scratch. Returns when both passes
  // are done. Nothing for a null mask, edge map or scratch.
  void MultiThreadRefineBoundary(unsigned char* mask, unsigned char* transposed, const IppiSize& size, int radius,
                                 int gap, const unsigned char* edgeMap, int edgeMapStride, int imageX, int imageY,
                                 const unsigned char* protect, int protectStride);
  // The strips a pass of `length` rows (or columns) is cut into: one per
  // 50, at most one per worker.
  int RefineBoundaryStripCount(int length) const;
  bool Proc_RefineBoundaryX(MS_TParam_RefineBoundaryX* p);
  bool Proc_RefineBoundaryY(MS_TParam_RefineBoundaryY* p);
  // |dX| + |dY| of the source at (x, y) from the first gradient strip that
  // holds it; 0 outside every strip.
  int GradientMagnitudeAt(int x, int y) const;
  // Row y of the first gradient strip holding that row, when it also holds
  // columns x0 ... x1 - 1: `values[x - left]` is then the magnitude at
  // (x, y). Null values when it does not (the caller asks per pixel).
  struct GradientRowView {
    const short* values = nullptr;
    int left = 0;
  };
  GradientRowView GradientRow(int y, int x0, int x1) const;
  // Box mean of k x k (k odd) binarised at 128; bordered is scratch of
  // (width + k - 1) x (height + k - 1) bytes. Nothing for null pointers or
  // an empty size.
  void SmoothAlphaMap(unsigned char* alpha, unsigned char* bordered, const IppiSize& size, int k);
  // Clears target (a region of `size`) where the cut's result inside roi
  // (working scale) is solidly set or the stroke map holds `label`; mask
  // and scratch are size.width x size.height bytes (row stride
  // size.width), mask receiving the release map. LocalBufferBadAlloc when
  // its buffer cannot be had.
  void AdjustBoundaryMaskByGraphCutInfo(unsigned char* target, int targetStride, const IppiSize& size,
                                        unsigned char* mask, unsigned char* scratch, const QvRect& roi,
                                        unsigned char label);
  void RefineSegmentationResult();

  // ---- region boundary refinement (MagicSelectionRegion.cpp) ----
  // Snaps and smooths the alpha's boundary inside the changed part
  // (m_upsampleRoi, relative to roi) of the update region roi, keeping the
  // pixels the protect map m_pLocalSourceBuffer shields. LocalBufferBadAlloc
  // before the alpha is touched when its scratch cannot be had.
  void RefineRegionBoundary(QvImage* alpha, const QvRect& roi);
  // The search radius for an upscale factor: max(5, round(2 x factor)).
  static int RegionSearchRadius(float invScale);

  // The outline map's paths (TraceBoundaryPaths) of a size.width x
  // size.height map; scratch of (width + 2) x (height + 2) bytes.
  void FindBoundaryPaths(std::vector<BoundaryPath>& paths, const unsigned char* map, unsigned char* scratch,
                         const QvSize& size) const;

  // ---- corner refinement (MagicSelectionCorner.cpp) ----
  // Finds the corners of the outline of the fully selected area inside the
  // changed part of the update region roi and re-cuts a window around
  // each from the source's grey levels. LocalBufferBadAlloc before the
  // alpha is touched when its scratch cannot be had.
  void RefineCornerBoundary(QvImage* alpha, const QvRect& roi);
  // Per path point the weighted mean squared distance (pixels^2) of the
  // path from the chord between the points a before and a after it; points
  // has room for a entries before index 0 and a after the last. False for
  // null arrays, a < 1 or a path shorter than 2a + 1.
  bool ComputeCornerStrength(const BoundaryPath& path, QvPoint2D32f* points, float* strengths, int a) const;
  // The corners of a path from its strengths, at least a points apart,
  // moved towards the apex of their bends; appended to corners.
  bool FindCornerPoints(const BoundaryPath& path, const QvPoint2D32f* points, const float* strengths,
                        std::vector<QvPoint>& corners, int a) const;
  // Re-segments the window around corner (image coordinates) when it is
  // inside the image, free of thick edges, hard, and two separable grey
  // classes; otherwise leaves it.
  void RefineCorner(QvImage* alpha, const QvPoint& corner, RefineCornerStructure& structure);

  // ---- fields, in their fixed order ----
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nScaleWidth = 0;
  int m_nScaleHeight = 0;
  bool m_bInitialized = false;
  bool m_bForegroundStroke = true;
  bool m_bSoftAlphaInRoi = false;
  bool m_bDoThickEdgeExtension = true;
  bool m_bPlanarSource = false;
  bool m_bExactGraySimulation = false;
  bool m_bEdgeDominant = false;
  bool m_bSelectAlpha = false;
  bool m_bEnableNewAlgorithm = false;
  float m_fScaleX = 1.0f;
  float m_fScaleY = 1.0f;
  float m_fInvScaleX = 1.0f;
  float m_fInvScaleY = 1.0f;
  QvImage* m_pSourceImage = nullptr;
  QvImage* m_pSourcePlaneR = nullptr;
  QvImage* m_pSourcePlaneG = nullptr;
  QvImage* m_pSourcePlaneB = nullptr;
  QvImage* m_pScaleImage = nullptr;  // 3 channels B, G, R
  QvImage* m_pSegmentImage = nullptr;
  QvImage* m_pScaleAlpha = nullptr;
  QvImage* m_pScaleWorkMask = nullptr;
  QvImage* m_pStrokeMap = nullptr;
  QvImage* m_pThickEdgeMap = nullptr;
  unsigned char* m_pPackedSourceMap = nullptr;
  int m_nPackedMapStride = 0;
  QvImage* m_pEdgeMap = nullptr;
  ScatterArray<short> m_gradientMagnitude;
  unsigned char* m_pOrientBuffer = nullptr;
  QvImage* m_pBlockEdgeImage = nullptr;
  CannyEdgeDetector m_cannyDetector;
  unsigned char* m_pLocalScaleBuffer = nullptr;
  unsigned char* m_pLocalSourceBuffer = nullptr;
  unsigned char* m_pLocalBuffer3 = nullptr;
  unsigned char* m_pThickEdgeBackup = nullptr;
  QvImage* m_pOriginalAlphaRoi = nullptr;
  Grabcut m_grabcut;
  int m_nGrabcutIterations = 2;
  ScatterAdaptiveBuffer<unsigned char> m_scatterBuffer;
  QvRect m_sourceSegmentRoi{0, 0, 0, 0};
  QvRect m_segmentRoi{0, 0, 0, 0};
  QvRect m_scaleRoi{0, 0, 0, 0};
  int m_strokeCenterX = 0;
  int m_strokeCenterY = 0;
  QvRect m_brushRoi{0, 0, 0, 0};
  QvRect m_upsampleRoi{0, 0, 0, 0};
  SelectionStroke m_lastStroke;
  SelectionStroke m_recordStroke;
  int64_t m_nCpuFrequency = 0;  // processor ticks a millisecond; 0 when unknown
  int64_t m_nLastProcessTime = INT64_MIN;  // INT64_MIN: none
  FILE* m_pDumpFile = nullptr;
  std::vector<StrokeAction> m_actionHistory;
  int m_nActionPosition = 0;
  QvImage* m_pBackupStrokeMap = nullptr;
  unsigned char* m_pBackupPackedMap = nullptr;
  int m_nBackupPosition = 0;
  QvImage* m_pCacheStrokeMap = nullptr;
  unsigned char* m_pCachePackedMap = nullptr;
  int m_nCachePosition = 0;
  int m_nThreadCount = 1;
  PThreadControl* m_pThreads = nullptr;
  MSThreadParam* m_pThreadParams = nullptr;
  PCritSec m_lock;
  // Held by every slot but QueryInterface, GetCurrentTimeStamp (the clock
  // alone) and NotifyBatchTest for its whole run: a second caller is
  // refused with E_FAIL. Apart from m_lock, which the workers take.
  PCritSec m_csBusy;

 private:
  // The slots' work, run while the call holds m_csBusy.
  HRESULT InitializeUnguarded(const KT_Image& image, bool bSelectAlpha);
  HRESULT InitializeUnguarded(const KT_SplitImage& image);
  HRESULT UninitializeUnguarded();
  HRESULT MagicSelectUnguarded(const SelectionStroke& stroke, KT_AlphaImage& mask, bool& bChanged);
  HRESULT ClearStrokeHistoryUnguarded();
  HRESULT UndoUnguarded(int nStep);
  HRESULT RedoUnguarded(int nStep);
  HRESULT UpdateAlphaImageUnguarded(KT_AlphaImage& mask, const SelectionStroke* strokes, int nRecorded, int nTotal);
  HRESULT SetAggressiveSelectionModeUnguarded(bool bEnable);
  HRESULT SetDoThickEdgeExtensionUnguarded(bool bEnable);
  HRESULT SetExactGraySimulationUnguarded(bool bEnable);
  HRESULT DumpThickEdgeExtensionMapUnguarded(const char* path);
  HRESULT SetEnableNewAlgorithmUnguarded(bool bEnable);
  HRESULT FinishInitialize(bool ok);
  void ClearHistory();
  // After a failed replay: the maps rebuilt from cleared maps for the
  // unchanged position, or, when that fails too, the whole history cleared,
  // so that maps, history and position agree.
  void RecoverStrokeMaps();
  // Unpacks the box's rows, merges the mask (rows of box.width bytes) and
  // packs them back; box.x and box.width multiples of 4.
  void MergeIntoPacked(const QvRect& box, const unsigned char* mask, const StrokeValueConfig& config);
  // Canny, direction codes, magnitudes, thinning and encoding of one block.
  bool PrepareEdgeMapBlock(const QvImage* grey, const QvRect& block, EdgeBlockScratch& scratch);
  // PrepareEdgeMap's checks, thresholds, edge map and strips; and its end
  // (the clean-up when every block was built).
  bool StartEdgeMap(const QvImage* grey);
  bool FinishEdgeMap(bool ran, const std::deque<int>& queue, bool failed);
  // The band map from the blocks' maps (each taken and deleted), or null.
  QvImage* MergeThickEdgeBlocks(const QvRect* blocks, int count, ThickEdgeBlockMaps& maps);
  // The source's derivatives over the rectangle into the detector, sized
  // for it.
  bool ThickEdgeDerivatives(CannyEdgeDetector& detector, const QvRect& rect) const;
  // The colour-gradient test of AdjustBoundaryMap at a source pixel.
  bool StrongColourGradient(int x, int y) const;
  // A scratch 8-bit image of the box size over a pool piece, zeroed.
  QvImage* ScratchMask(int width, int height);

  // Erosion or dilation in row bands with the seams redone.
  void MultiThreadMorphology(bool dilate, const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep,
                             const IppiSize& size, int kernel, AdaptiveBuffer<unsigned char>& buffer);
  // Band count n from h / rowsPerBand (at least 1), capped at the workers;
  // 1 when no worker runs.
  int BandCount(int h, int rowsPerBand) const;
};

}  // namespace kelto
