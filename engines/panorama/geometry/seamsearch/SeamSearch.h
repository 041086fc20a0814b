// The least-cost seam between two aligned, overlapping images. Over the
// overlap crop (W x H) the colour difference of the two images becomes a
// per-pixel cost; Dijkstra's method over a node grid with a closed one-cell
// frame gives 8-connected least-cost paths between end points, and the
// paths, closed contours and the second image's edge inside the first mask
// become a cut map (0 and 255 inside the overlap, 128 outside) whose
// enclosed regions are filled.
//
// Images: the colours 8-bit blue, green, red; masks, edges and the cut map
// 8-bit, one channel; every one W x H. Each image is read through its own
// row stride.
//
// Costs. Channel differences are |c1 - c2| / 255; the pixel difference is
// the sum of their squares, the block difference the sum of the squared
// 15 x 15 window means (window pixels outside the crop or the overlap count
// as the centre). A pixel's cost is the mean of the two, 0 below 0.002 and
// tripled above 0.5; edge pixels cost 100. A step between 8-neighbours
// costs round(255 (cost(a) + cost(b))); path costs saturate at 4294967294,
// one below "unreached", so that a long path over edge pixels never wraps
// round to look cheap. Of nodes reached at equal cost the one queued last
// is settled first, and a node keeps the first step that reached it at its
// least cost, so that ties between equal paths are decided the same way on
// every machine.
//
// The window sums are formed from the integer differences, so they do not
// depend on the order of the samples.
//
// Threads. Each search owns one worker per hardware thread (at least one)
// for the block difference; worker t takes rows t, t + T, ... and writes
// only those rows of the block-difference map, between the start and finish
// handshakes of Initialize. A search serves one caller thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"

namespace panorama {

using engutil::PThreadControl;
using engutil::QvImage;
using engutil::QvPoint;
using engutil::QvRect;

// One cell of the node grid.
struct DP_Node {
  int32_t x;       // image column; -1 for frame cells
  int32_t y;       // image row; -1 for frame cells
  int32_t grid_x;
  int32_t grid_y;
  uint8_t direction;  // index into g_neighbor_offset of the step that reached it; 9 = none
  uint8_t closed;     // 1 = settled or not passable
  uint32_t cost;      // from the start; kUnreachedCost = unreached
};
static_assert(sizeof(DP_Node) == 24, "DP_Node layout");
static_assert(offsetof(DP_Node, direction) == 16 && offsetof(DP_Node, cost) == 20, "DP_Node layout");

inline constexpr uint32_t kUnreachedCost = 4294967295u;
inline constexpr uint8_t kNoDirection = 9;

// The eight grid steps as (dx, dy), in the order the search tries them.
extern const int g_neighbor_offset[8][2];

// The step a node was reached by (an index into g_neighbor_offset).
enum Direction : uint8_t {
  DIR_UP_LEFT = 0,
  DIR_UP = 1,
  DIR_UP_RIGHT = 2,
  DIR_RIGHT = 3,
  DIR_LEFT = 4,
  DIR_DOWN_LEFT = 5,
  DIR_DOWN = 6,
  DIR_DOWN_RIGHT = 7,
};

class SeamSearch;

struct SeamSearchThreadParam {
  int32_t nIndex;
  SeamSearch* pOwner;
};

// The float maps (16-byte aligned).
struct SeamFloatFree {
  void operator()(float* map) const;
};
using SeamFloats = std::unique_ptr<float[], SeamFloatFree>;

class SeamSearch {
 public:
  // Starts the workers, which sleep until Initialize signals them.
  SeamSearch();
  ~SeamSearch();
  SeamSearch(const SeamSearch&) = delete;
  SeamSearch& operator=(const SeamSearch&) = delete;

  // Prepares the difference maps. Refused (false, nothing prepared) when an
  // image is missing or has no pixels, is not 8-bit with 3 (colours) or 1
  // (masks) channels, the four sizes differ, the two colour or the two mask
  // strides differ, a stride is below a row, or the node grid would have
  // 2^32 cells or more. Uninitialize comes before
  // the next Initialize. std::bad_alloc when a map cannot be had.
  bool Initialize(QvImage* color1, QvImage* mask1, QvImage* color2, QvImage* mask2);
  // Frees every map, the mask copies, the overlap and the debug image; the
  // workers stay.
  void Uninitialize();

  // Fills the cut map: the second edge AND the first mask, each open path
  // (its elements 0 and 1 the end points) and each closed contour painted
  // 255, the enclosed regions filled, 128 outside the overlap. 1 after a
  // valid set-up, also when an end point cannot be reached (its two end
  // points alone are painted); 0, nothing written, before Initialize or for
  // a cut map or edge that is not W x H with one 8-bit channel; 0 also when
  // the fill's buffers cannot be had (the map then holds no cut). A path with
  // fewer than two points or an end point outside the crop, and a contour
  // that is empty or whose start, end or right-most point lies outside, are
  // skipped.
  int ComputeCutMap(QvImage* cutMap, const std::vector<std::vector<QvPoint>>& paths,
                    const std::vector<std::vector<QvPoint>>& contours, QvImage* edge1, QvImage* edge2);
  // One path from start to end drawn over the scaled cost (three channels,
  // W x H). Nothing when not set up, an image does not fit or an end point
  // lies outside the crop.
  void ComputeAssignedPath(QvImage* output, QvPoint start, QvPoint end, QvImage* edge1, QvImage* edge2,
                           int intensityFactor);

  // The points strictly between start and end, from start to end, after
  // ComputePath(start); empty when end is unreached or is the start. The
  // result is the end node's cost.
  unsigned int GetPath(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end) const;
  // Dijkstra over the node grid from start (nothing for a start off the grid).
  void ComputePath(const QvPoint& start);
  void DealWithCirlcePath(QvImage* cutMap, const std::vector<QvPoint>& contour);
  void GetAssignedPathImage(const std::vector<QvPoint>& path, unsigned int cost, QvImage* output,
                            int intensityFactor, QvImage* edge1, QvImage* edge2);

  // The steps of the operations above.
  void AllocateNodes();
  void ResetNodes();
  void ReleaseNodes();
  void InitializeInflatedNodes();
  void SetInvalidNode();
  // Closes row y from column x to the right edge.
  void SetInvalidCirclePath(int32_t x, int32_t y);
  void AllocateCostMap();
  void ComputeCostMap(QvImage* edge1, QvImage* edge2);
  void ReleaseCostMap();
  uint32_t GetCost(const DP_Node* from, const DP_Node* to, Direction direction) const;
  void InitializeCutMap(QvImage* cutMap, QvImage* edge2);
  void DrawPathOnCutMap(QvImage* cutMap, const std::vector<QvPoint>& path);
  // False when the fill's buffers cannot be had.
  bool GetCutMap(QvImage* cutMap);
  void SetValidMap(QvImage* mask1, QvImage* mask2);
  void ComputePixelDifferenceMap(QvImage* color1, QvImage* color2);
  // The block difference on the workers.
  void ComputeBlockDifferenceMap();
  // Rows firstRow, firstRow + T, ... of the block difference.
  void Proc_ComputeBlockDiffMap(int32_t firstRow);
  static void* ComputeBlockDiffMultiCore(void* param);
  // Pixel and block difference on the calling thread.
  void ComputeDifferenceMap(QvImage* color1, QvImage* color2);
  bool IsInBoundary(int32_t x, int32_t y) const;
  bool IsPointInSearchRange(const QvPoint& point, const QvRect& rect) const;
  bool IsSearchRangeWithinImage(const QvRect& rect) const;
  // Bresenham points between consecutive points further apart than one pixel.
  void FixDiscontinuousPath(std::vector<QvPoint>& path) const;
  void SetDownsamleScale(int32_t step, float scale);
  void SetStepNumber(int32_t step, const char* folder);
  void InitializeDebugImage(QvImage* edge1, QvImage* edge2);
  void DrawPathOnDebugImage(const std::vector<QvPoint>& path);
  // Writes "final_image.png" into "<folder>step_<n>/" and frees the image.
  void DumpDebugImage();

  // The state, as the steps share it.
  std::unique_ptr<DP_Node[]> m_pNodes;
  int32_t m_nGridWidth = 0;
  int32_t m_nGridHeight = 0;
  int32_t m_nGridStride = 0;
  int32_t m_nGridOriginX = -1;
  int32_t m_nGridOriginY = -1;
  int32_t m_nGridExtentX = 0;
  int32_t m_nGridExtentY = 0;
  int32_t m_nDownsampleStep = 1;
  float m_fCoordinateScale = 1.0f;
  int32_t m_nCostMapRowLength = 0;
  QvRect m_searchRange{0, 0, 0, 0};
  std::unique_ptr<float[]> m_pCostMap;
  SeamFloats m_pPixelDiffMap;
  SeamFloats m_pBlockDiffMap;
  SeamFloats m_pBlueDiffMap;
  SeamFloats m_pGreenDiffMap;
  SeamFloats m_pRedDiffMap;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nMapRowLength = 0;  // floats per map row: the first mask's row stride
  int32_t m_nColorStride = 0;
  engutil::QvImagePtr m_pMask1;
  engutil::QvImagePtr m_pMask2;
  engutil::QvImagePtr m_pOverlapMap;
  int32_t m_nThreadCount = 0;
  std::unique_ptr<SeamSearchThreadParam[]> m_pThreadParams;
  std::unique_ptr<PThreadControl[]> m_pThreadControls;
  std::unique_ptr<bool[]> m_pThreadStarted;  // the worker's thread runs
  int32_t m_nStepNumber = 1;
  engutil::QvImagePtr m_pDebugImage;
  std::string m_debugFolder;

 private:
  bool m_fnInCrop(const QvPoint& p) const { return p.x >= 0 && p.y >= 0 && p.x < m_nWidth && p.y < m_nHeight; }
  bool m_fnFitsCrop(const QvImage* image, int channels) const;
  // Initialize prepared the maps and mask copies.
  bool m_fnPrepared() const { return m_pOverlapMap && m_pMask1 && m_pMask2 && m_pRedDiffMap; }
  void m_fnBlockDiffRows(int32_t firstRow, int32_t step);
  // |c1 - c2| per pixel as integers (blue, green, red) and a count of 1 on
  // the overlap, all four 0 elsewhere (W * H * 4), so that the window sums
  // are exact and need no order: the block difference is the same wherever
  // the window holds the same differences.
  std::vector<uint8_t> m_channelDiff;
  // The node of an image point, or null off the inner grid.
  DP_Node* m_fnNodeAt(const QvPoint& p) const;
  // The cost map, node grid and (for a cut map) the path painting set up
  // and torn down around one operation.
  void m_fnPrepareSearch(QvImage* edge1, QvImage* edge2);
  void m_fnEndSearch();
  // Dijkstra from start; with stopAt, only until that node is settled.
  void m_fnSearchFrom(const QvPoint& start, const DP_Node* stopAt);
  // The search to end, then GetPath with the end points added.
  std::vector<QvPoint> m_fnFullPath(const QvPoint& start, const QvPoint& end, unsigned int* cost);
};

}  // namespace panorama
