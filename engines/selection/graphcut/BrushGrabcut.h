// The brush's graph-cut segmenter. It is bound once to a 24-bit BGR working
// image (Initialize) and keeps, between strokes, a private copy of it, its
// colour planes, the neighbour colour-difference integral, gradient and edge
// planes, the colour models, the trimap and segmentation, the max-flow
// graph, one grow-only scratch buffer and a pool of worker threads that
// lives as long as the object.
//
// Per stroke: SetBrushInfo, Prepare, the trimap, the run, then
// GetSegmentationResult. One caller thread at a time; the workers only run
// between a dispatch and its end, so no worker is busy between two calls.
//
// Planes: W x H pixels stored in rows of alignedWidth (W rounded up to 16)
// elements, alignedHeight (H rounded up to 16) rows unless a plane says
// otherwise, 16-byte aligned from posix_memalign, freed with free. Elements
// beyond column W - 1 or row H - 1 carry no meaning.
//
// The public forms of the stroke operations wrap a body of the same name
// with Do in front in a catch-all that frees the scratch buffer and answers
// false; a missing scratch buffer is LocalBufferBadAlloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "selection/edges/EdgeTools.h"
#include "selection/graphcut/ColorCluster.h"
#include "selection/graphcut/GaussianMixture.h"
#include "selection/graphcut/Graph3.h"
#include "selection/image/SelectionImage.h"

namespace kelto {

using engutil::PThreadControl;

// Thrown when the scratch buffer cannot be had; the public wrappers turn it
// into false.
struct LocalBufferBadAlloc {
  const char* message = "Bad Allocation for Local Buffer";
};

class Grabcut;

// The brush's label map as the segmenter reads it (not owned): pixel (x, y)
// of the segmenter's image is data[y * step + x]; labels 1 foreground, 2
// background, 3 no stroke. A null data means no map.
struct StrokeMap {
  const unsigned char* data;
  int32_t step;
  bool swapLabels;  // 1 and 2 exchange and every other value becomes 3
};

// Start argument of one worker.
struct GrabcutThreadParam {
  int32_t index;  // 0 ... threadCount - 1
  Grabcut* owner;
};

class Grabcut {
 public:
  // Smoothness weights of one pixel toward its up-left, up, up-right and
  // right neighbours at the current neighbour distance.
  struct EdgeEnergy {
    float upLeft;
    float up;
    float upRight;
    float right;
  };

  // Task codes of a worker dispatch (threadTask); any other value runs
  // nothing.
  static constexpr int32_t kTaskAssignComponents = 1;
  static constexpr int32_t kTaskSmoothness = 2;
  static constexpr int32_t kTaskDecayRays = 3;

  static constexpr size_t kGmmTableBytes = 11520;  // 16 entries x 180 floats

  // Starts one worker per hardware thread ("machdep.cpu.thread_count",
  // at least one). std::bad_alloc when the members cannot be had; no
  // worker is left running then.
  Grabcut();
  ~Grabcut();
  Grabcut(const Grabcut&) = delete;
  Grabcut& operator=(const Grabcut&) = delete;

  // Binds a W x H image of 3-byte B, G, R pixels, `step` bytes a row.
  // False (and nothing bound) for a null image, a size that is not positive
  // or whose padded pixel count passes 2^31 - 1, a step below 3 W, a buffer that
  // cannot be had or edge maps that cannot be built.
  bool Initialize(unsigned char* image, int32_t width, int32_t height, int32_t step);
  bool DoInitialize(unsigned char* image, int32_t width, int32_t height, int32_t step);
  // Releases everything bound to the image; sizes, steps and the workers
  // stay. Safe on an object that holds nothing.
  void Uninitialize();

  void SetBrushInfo(int32_t x, int32_t y, int32_t radius);
  // Resets the maps (segment 1, trimap 0, components 0), the colour models,
  // the rectangles and the run parameters; the brush settings, edgeDominant
  // and the scratch buffer stay. False when a colour model cannot be made.
  bool Prepare(int32_t initialStep);
  void DoPrepare(int32_t initialStep);

  // ---- the run ----
  // One stroke's segmentation over `rect` (null: the whole image) with at
  // most `iterations` coarse-to-fine passes; segmentMap ends 255 foreground,
  // 0 background. False (scratch released) when anything failed.
  bool ProcessGrabcut(int32_t iterations, const QvRect* rect);
  void DoProcessGrabcut(int32_t iterations, const QvRect* rect);
  // Foreground and background of one colour in a stroke area crossed by
  // clear edges over flat ground.
  bool IsLocalEdgeDominant();
  // Moves each 0/255 transition of processedRect at most one pixel onto the
  // strongest colour step, ties to the background side.
  void RefineSegmentBoundary();
  // 5 x 5 median of segmentMap over processedRect grown by 3, replicated
  // pixels at the image border.
  void DoFastMedianFilter();
  // 0 to 255 and every other value below 255 to 0, then (outside boundary
  // mode) the refinement and the median.
  void ApplyMatting();
  // One more pass; the number of pixels whose segment changed.
  int32_t RefineOnce();
  // One refinement pass on the current trimap; the rectangle is not used.
  // `done` tells whether usable models let it run.
  bool ProcessGrabcutOnBoundary(const QvRect& rect, bool& done);
  bool DoProcessGrabcutOnBoundary(const QvRect& rect);
  // segmentMap where the trimap is 3 inside `rect` into `out` at (rect.x,
  // rect.y), `outStep` bytes a row; nothing for a null out.
  bool GetSegmentationResultOnBoundary(const QvRect& rect, unsigned char* out, int32_t outStep);
  void DoGetSegmentationResultOnBoundary(const QvRect& rect, unsigned char* out, int32_t outStep);

  // min(height, H) rows of min(width, W) bytes of segmentMap into `out`,
  // `step` bytes a row; nothing for a null destination or an unbound object.
  void GetSegmentationResult(unsigned char* out, int32_t width, int32_t height, int32_t step) const;

  bool IsEdgeDominant() const { return edgeDominant; }
  void SetAggressiveSelectionMode(bool enable) { aggressiveSelectionMode = enable; }
  // Stored only: no operation reads it.
  void SetEnableNewAlgorithm(bool enable) { enableNewAlgorithm = enable; }

  void ReleaseLocalBuffers() { localBuffer.Release(); }
  // localBuffer holds at least `size` bytes afterwards (contents neither
  // kept nor cleared), else LocalBufferBadAlloc.
  void RequestAdaptiveBuffer(int64_t size);

  // ---- the trimap from the strokes ----
  // Labels of the stroke rectangle from the map, then (when `expand`) the
  // colour and edge widening of `stroke`, undone when the widened area's
  // share of the image exceeds maxAreaRatio; records strokeRect, brushRect
  // and expandedRect. True for a null map (nothing written); false only
  // when the widening failed (the trimap keeps what it had written).
  bool SetTrimapData(QvRect& stroke, QvRect& brush, const StrokeMap& map, bool expand, float maxAreaRatio);
  void DoSetTrimapData(QvRect& stroke, QvRect& brush, const StrokeMap& map, bool expand, float maxAreaRatio);
  bool ExpandUnknownRegion(QvRect& rect, const StrokeMap& map);
  void DoExpandUnknownRegion(QvRect& rect, const StrokeMap& map);
  // Widens each side of `rect` (at least 20 x 20) by where the colour just
  // inside it continues outside, labelling the added strips from the map.
  void ExpandUnknownRegionByColor(QvRect& rect, const StrokeMap& map);
  // Labels the areas around `rect` (at least 9 x 9) that thick edges close
  // off from the search region's border, and grows `rect` over every
  // labelled pixel of that region.
  void ExpandUnknownRegionByEdge(QvRect& rect, const StrokeMap& map);
  // Mean of `count` colours taken `step` elements apart after two rounds of
  // clipping at one standard deviation; true when at least half of the
  // samples lie within 7 / 255 of it in every channel. `mean` (when not
  // null) is written in every case, (0, 0, 0) for no usable sample.
  static bool ComputeMeanColor(const float* b, const float* g, const float* r, int32_t count, int32_t step,
                               float* mean);
  // Label transfer over `rect`.
  void SetExpandUnknownRegion(QvRect& rect, const StrokeMap& map);
  // The trimap from a finished segmentation of `rect` (0 foreground) and a
  // boundary image (0 on the boundary): an unknown band along the inner
  // border of the foreground, ringed by hard labels. True for a null image.
  bool SetSegmentAndBoundaryTrimapImage(const unsigned char* segment, int32_t segmentStep,
                                        const unsigned char* boundary, int32_t boundaryStep, const QvRect& rect,
                                        bool excludeNearBoundary);
  void DoSetSegmentAndBoundaryTrimapImage(const unsigned char* segment, int32_t segmentStep,
                                          const unsigned char* boundary, int32_t boundaryStep, const QvRect& rect,
                                          bool excludeNearBoundary);

  // ---- the trimap at the levels of a run ----
  // trimapRect and enlargedTrimapRect from the labelled grid samples; the
  // width of trimapRect (0, both rectangles empty, when none is labelled).
  int32_t ComputeTrimapRoiRect();
  // A background ring just outside the labelled area and the border
  // adjustment, or, when every pixel is labelled, background strips along
  // the borders but the one nearest the foreground.
  void SetTrimapBoundary();
  void AdjustTrimapOnImageBoundary();
  // Unknown pixels of `rect` unlike the brush model become background where
  // they form regions of at least a tenth of the rectangle.
  void AdjustTrimapByBrushColor(const QvRect& rect);
  // Narrows the unknown band to the boundary of the coarser segmentation.
  void UpdateTrimap();

  // Grey, gradient and edge planes of sourceImage; false on any failure
  // (the planes made so far stay until Uninitialize).
  bool PrepareEdgeMap();
  // (h + v) / 2 per pixel, h and v the larger neighbour differences across
  // and down; nothing for an image narrower or lower than 2 pixels.
  void ComputeGradientStrength(const QvImage* grey, unsigned char* out, int32_t outStep) const;
  // Of every seven-pixel window (starts 3 apart) of each row, then of each
  // column, the edge pixels whose derivative across the line dominates keep
  // only the one with the greatest gradient sum above 0 (the first of
  // equals). Nothing for a size below 7 x 7.
  static void ThinEdgesAlongGradient(unsigned char* edges, int32_t edgeStride, const int16_t* absX,
                                     const int16_t* absY, int32_t derivativeStride, const int16_t* sum,
                                     int32_t sumStride, int32_t w, int32_t h);
  // 255 at the top-left pixel of every complete factor x factor block of
  // edgeMap holding an edge, every other byte of the alignedWidth x H plane
  // 0; nothing for a null plane or a factor below 1.
  void ComputeSubsampleEdgeMap(unsigned char* out, int32_t factor) const;

  // Sums the 512 bins and shows nothing.
  void DbgShowColorHistogram(const char* title, int32_t index, const char* text,
                             int32_t (*histogram)[8][8]) const;
  // Diagnostic pictures, owned by the caller; null when they cannot be made
  // or nothing is bound.
  QvImage* CreateColorWeightDumpImage() const;
  QvImage* CreateSmoothWeightDumpImage() const;
  QvImage* CreateTrimapDumpImage() const;

  // Body of every worker: waits for starts, runs its share of threadTask
  // and reports each finish, until told to stop.
  static void* GrabcutMultiCore(void* param);
  // Sets threadTask, starts every worker in index order and waits for each;
  // false when a worker's share failed. A worker whose thread could not be
  // started has its share run on the calling thread.
  bool DispatchThreadTask(int32_t task);
  // One worker's share of threadTask.
  void RunThreadTask(const GrabcutThreadParam& param);

  // ---- colour models ----
  // An 8 x 8 x 8 colour histogram, B/32, G/32, R/32.
  using ColorHistogram = int32_t[8][8][8];
  // The pixels of processRect by label: 1 to the foreground, 0 and 2 to the
  // background, 3 to neither. True when both received a pixel.
  bool MakeColorHistogram(ColorHistogram* foreground, ColorHistogram* background) const;
  // The label-1 pixels of brushRect; true when there was one.
  bool MakeBrushColorHistogram(ColorHistogram* histogram) const;
  // Seeds both models' weights and means from the histograms' clusters;
  // gmmReady false (models untouched) without foreground or background.
  void InitializeGmm();
  // Divides the list's main cluster in two when its grid samples form two
  // well separated colours; at most maxCount clusters remain.
  bool SplitMainForegroundCluster(ColorClusterList& list, int32_t maxCount);
  // brushGmm from the label-1 pixels of brushRect, or none.
  void InitializeBrushGmm();
  // One more assignment and update of an existing brush model.
  float LearnBrushGmm();
  // Both models' parameters for four pixels at a time (layout in
  // AssignModelRow).
  void CreateGmmTable();
  // Best components into componentIndex and the members' sums of both
  // models over processRect at expectationStep.
  void DoExpectationStep();
  // Both models from their sums, then the background adjustment.
  void DoMaximizationStep();
  void LearnGmm();
  // Best component of every pixel of one row from begin to end, four at a
  // time through gmmTable, by the row's segment labels (0 foreground model,
  // otherwise background); planes and rows point at the row's start.
  void AssignModelRow(const float* b, const float* g, const float* r, const unsigned char* labels,
                      unsigned char* out, int32_t begin, int32_t end) const;
  // The same one pixel at a time (lane 0 of the label's entry).
  void AssignModelRowPlain(const float* b, const float* g, const float* r, const unsigned char* labels,
                           unsigned char* out, int32_t begin, int32_t end) const;

  // ---- graph weights ----
  // Smoothness weights of the visited pixels of row y (columns begin,
  // begin + gridStep, ... below end) toward neighbours levelStep away; a
  // member whose neighbour is outside the image is left as it was. `edges`
  // is the edge row of the grid step (null: no edge pixels); the other
  // pointers are at the row's start.
  void ComputeSmoothnessRow(const float* b, const float* g, const float* r, const unsigned char* edges,
                            const int16_t* gx, const int16_t* gy, const int16_t* gs, EdgeEnergy* out, int32_t y,
                            int32_t begin, int32_t end) const;
  // localBeta over enlargedTrimapRect from colorDiffIntegral; 0 when empty.
  void ComputeLocalBeta();
  // Share of edge pixels (255) of edgeMap in strokeRect.
  void ComputeLocalEdgeRatio();
  // Caps the diagonals by their axial neighbours, then erodes every member
  // along node rows and node columns of trimapRect. std::bad_alloc when the
  // temporary row cannot be had.
  void EnhanceEdgeInSmoothness();
  // The decay's full value: half the mean background cost of the unknown
  // stroke-free grid pixels when the models overlap much, else the largest
  // such cost, at most 10.
  float GetDecayMapUpperBound() const;
  // One ray from the brush centre to (x, y) into decayMap; its cost.
  int32_t UpdateDecayMapFromBrushCenterTo(int32_t x, int32_t y);
  // The rays of one worker's share of the trimapRect border; its largest
  // cost into its sideMaxCost slot.
  void UpdateDecayTempMapMT(int32_t share);
  // decayMap, decayRange and decayWeightMap for a first pass.
  void GenerateDecayMap();
  // Whether the location correction applies this pass.
  bool IsAdjustWeightByLocation() const;
  // The costs of an unknown pixel: the colour costs, then, outside a
  // refinement pass, the location correction (when `adjustByLocation`) and
  // the brush correction.
  void ComputeUnknownCosts(int32_t x, int32_t y, bool adjustByLocation, float& backgroundCost,
                           float& foregroundCost) const;
  // The graph of the current pass over trimapRect.
  void InitializeGraph();
  // Terminal weights and links of the spare border cells the pad flags
  // reserve; nothing in a run calls them.
  void SetGraphBoundaryNodeWeight(int32_t columns, int32_t rows, float backgroundCost, float foregroundCost);
  void SetGraphBoundaryEdgeWeight(int32_t columns, int32_t rows, float diagonalWeight, float axialWeight,
                                  int32_t columnDepth, int32_t rowDepth);

  // ---- model checks ----
  // Weakens background components whose colour matches a strong foreground
  // component and sets colorWeightScale for a one-colour background.
  void AdjustBackgroundColorModel(const GMM* foreground, GMM* background);
  // Lowers background cluster counts (never below 1); the kept fraction of
  // the background total. `compact` drops clusters under 2 % of the largest.
  float AdjustBackgroundColorCluster(const ColorClusterList& foreground, ColorClusterList& background,
                                     bool compact) const;
  // One tight colour: the first component of weight above 0.98 has
  // variances of at most 0.0015 and covariances of at most 0.0003.
  static bool IsSingleColorGMM(const GMM* model);
  // Several distinct colours among the components of weight above 0.05.
  static bool IsMultipleColorGMM(const GMM* model);
  // The quality record over the stroke pixels of trimapRect.
  void CheckGMMQuality();

  // The background and foreground costs of a pixel's colour: -ln of the
  // models' likelihoods (the background one times colorWeightScale), +inf
  // for a likelihood of 0 or a missing model.
  void ComputeColorCosts(int32_t x, int32_t y, float& backgroundCost, float& foregroundCost) const;
  // colorDiffIntegral and beta from the colour planes: every pair of
  // 8-neighbours of the W x H image counted once.
  void ComputeBeta();

  // ---- fields, in their fixed order ----
  unsigned char* sourceImage = nullptr;  // alignedHeight rows of sourceStep bytes
  float* planeR = nullptr;
  float* planeG = nullptr;
  float* planeB = nullptr;
  float* colorDiffIntegral = nullptr;  // new[]; (W + 1) x (H + 1), row stride W + 1
  unsigned char* segmentMap = nullptr;  // run: 0 fore, 1 back; result: 255 fore, 0 back
  unsigned char* savedSegmentMap = nullptr;
  unsigned char* strokeTrimap = nullptr;
  unsigned char* trimap = nullptr;  // 0 none, 1 fore, 2 back, 3 unknown
  unsigned char* workMask = nullptr;
  unsigned char* edgeMap = nullptr;         // alignedWidth x H, 255 edge
  unsigned char* edgeMapHalf = nullptr;     // alignedWidth x H
  unsigned char* edgeMapQuarter = nullptr;  // alignedWidth x H
  unsigned char* thickEdgeMap = nullptr;    // alignedWidth x H
  int16_t* gradientX = nullptr;             // alignedWidth x H
  int16_t* gradientY = nullptr;
  int16_t* gradientSum = nullptr;
  int32_t maxGradientSum = 0;
  int32_t* decayMap = nullptr;     // W x H x 16 bytes
  float* decayWeightMap = nullptr;  // W x H x 16 bytes
  int32_t decayRange = 0;
  int32_t sideMaxCost[4] = {0, 0, 0, 0};
  unsigned char* gradientStrength = nullptr;  // alignedWidth x H
  unsigned char* componentIndex = nullptr;
  EdgeEnergy* edgeEnergy = nullptr;  // alignedWidth x alignedHeight records
  int32_t width = 0;
  int32_t height = 0;
  int32_t alignedWidth = 0;
  int32_t alignedHeight = 0;
  int32_t sourceStep = 0;
  int32_t gridStep = 0;
  int32_t pyramidStep = 0;
  int32_t levelStep = 0;
  GMM* foregroundGmm = nullptr;  // segment value 0
  GMM* backgroundGmm = nullptr;  // segment value 1
  GMM* brushGmm = nullptr;
  QvRect processRect{0, 0, 0, 0};
  int32_t expectationStep = 1;
  bool gmmReady = false;
  bool boundaryMode = false;
  bool foregroundSplit = false;
  bool aggressiveSelectionMode = true;
  bool edgeDominant = false;
  bool noBackgroundStrokeSample = true;
  float fgStrokeBgEnergyMax = 0.0f;
  float fgStrokeBgEnergyMin = 0.0f;
  float fgStrokeFgEnergyMax = 0.0f;
  float fgStrokeFgEnergyMin = 0.0f;
  float bgStrokeBgEnergyMax = 0.0f;
  float bgStrokeBgEnergyMin = 0.0f;
  float bgStrokeFgEnergyMax = 0.0f;
  float bgStrokeFgEnergyMin = 0.0f;
  float energyOverlapMin = 0.0f;
  float energyOverlapMax = 0.0f;
  bool modelsSeparate = false;
  bool enableNewAlgorithm = false;
  Graph3 graph;
  int32_t graphPadLeft = 0;
  int32_t graphPadTop = 0;
  int32_t graphPadRight = 0;
  int32_t graphPadBottom = 0;
  int32_t refinementPass = 0;
  float beta = 0.0f;
  float localBeta = 0.0f;
  float localEdgeRatio = 0.0f;
  float colorWeightScale = 1.0f;
  int32_t smoothnessWeight = 0;
  int32_t hardLabelCost = 0;
  ExpTableLookup expTable;
  QvRect strokeRect{0, 0, 0, 0};
  QvRect expandedRect{0, 0, 0, 0};
  QvRect enlargedTrimapRect{0, 0, 0, 0};
  QvRect trimapRect{0, 0, 0, 0};
  QvRect processedRect{0, 0, 0, 0};
  QvRect brushRect{0, 0, 0, 0};
  int32_t brushCenterX = 0;
  int32_t brushCenterY = 0;
  int32_t brushRadius = 0;
  int32_t brushRadiusSquared = 0;
  AdaptiveBuffer<unsigned char> localBuffer;
  float* gmmTable = nullptr;  // kGmmTableBytes, 16-byte aligned
  QvImage* greyImage = nullptr;          // only inside PrepareEdgeMap
  QvImage* smoothedGreyImage = nullptr;  // only inside PrepareEdgeMap
  CannyEdgeDetector edgeDetector;
  int32_t threadTask = 0;
  int32_t threadCount = 1;
  GrabcutThreadParam* threadParams = nullptr;  // new[]
  PThreadControl* threads = nullptr;           // new[]

 private:
  // Learn, build, cut and read out; the number of changed pixels.
  int64_t RunPass();
  // The cut into segmentMap over trimapRect: hard labels, grid points from
  // their nodes, the rest from the grid point up and to the left.
  int64_t ReadOut();
  // One ray with the caller's walker (each worker has its own).
  int32_t DecayRay(GetLinePoints_Bresenham& walker, int32_t x, int32_t y);
  // A failed worker share: the run must not go on with what it left.
  void Dispatch(int32_t task) {
    if (!DispatchThreadTask(task)) throw std::bad_alloc();
  }
  void StopThreads();
  // Whether `r` lies inside the W x H image (and a plane is bound).
  bool InsideImage(const QvRect& r) const;
  // The map's labels over `rect` into trimap, segmentMap following.
  void TransferLabels(const QvRect& rect, const StrokeMap& map);
  // trimap at plane index i, and segmentMap 1 for label 2, else 0.
  void WriteLabel(size_t i, unsigned char label) {
    trimap[i] = label;
    segmentMap[i] = label == 2 ? 1 : 0;
  }
  // The steps of SetTrimapData; `guarded` catches what the widening throws.
  bool TrimapDataSteps(QvRect& stroke, QvRect& brush, const StrokeMap& map, bool expand, float maxAreaRatio,
                       bool guarded);
  // Frees the plane and nulls it, then gives it a new block of `count`
  // elements; false (the pointer null) when the size overflows or memory
  // runs out. Freeing first means a failure part-way through a rebinding
  // leaves nothing that a later free would release twice.
  template <class T>
  static bool ReplacePlane(T*& plane, size_t count) {
    FreePlane(plane);
    if (count == 0 || count > SIZE_MAX / sizeof(T)) return false;
    void* block = nullptr;
    if (posix_memalign(&block, 16, count * sizeof(T)) != 0) return false;
    plane = static_cast<T*>(block);
    return true;
  }
  template <class T>
  static void FreePlane(T*& plane) {
    free(plane);
    plane = nullptr;
  }
  // alignedWidth x H and alignedWidth x alignedHeight elements.
  size_t EdgePlaneCount() const { return size_t(alignedWidth) * size_t(height); }
  size_t PlaneCount() const { return size_t(alignedWidth) * size_t(alignedHeight); }
};

}  // namespace kelto
