// Morphology on 8-bit one-channel images (masks of 0 and 255 in practice):
// clipped square-window maxima and minima, dilation, erosion, closing and
// opening on the calling thread; hole filling and the boundary gradient as
// directed sweeps over 16 x 16 tiles, and the interior distance measure
// over the boundary gradient. A hole fill without a limit reaches the state
// the sweeps stop at another way: on an image of 0 and 255 by a flood of
// the 0 pixels joined to the edge, else by one raster and one reverse raster
// scan and then a queue of the pixels still changing, on the calling thread.
//
// One tool serves the size given to Initialize; every operation works in
// place on a caller's image of that size (row y at data + stride * y). The
// operations work on a padded copy whose rows are the aligned width apart,
// or on the caller's buffer itself when it already has that layout (stride
// equal to the aligned width, height a multiple of 16, 16-byte aligned). The
// window filters write only the image's own columns; the sweep operations
// pad the working image, so a buffer worked in place has its bytes between
// the width and the aligned width overwritten.
//
// The grey fill and the gradient run their passes on one worker per hardware
// thread, as a wavefront over 256 x 256-pixel macro-blocks: a worker takes
// every K-th macro-block row and waits, per macro-block, for the one before
// it in the sweep direction. The result does not depend on K. A tool serves
// one operation at a time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engutil/threads/PThreadTool.h"
#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class MorphologyTool;

// What the workers run in the next pass (MorphologyTool::m_nPass).
enum MorphologyPass : int32_t {
  MORPH_BOUND_GRADIENT_TL = 1,
  MORPH_BOUND_GRADIENT_BR = 2,
  MORPH_FILL_HOLE_TL = 3,
  MORPH_FILL_HOLE_BR = 4,
};

// Worker k's record. nIndex and pTool are set once; the calling thread
// rewrites the rest before every pass, and a field a pass does not use keeps
// what it held.
struct MorphologyThreadParam {
  int32_t nIndex;
  MorphologyTool* pTool;
  int32_t nStride;    // aligned width: row stride of pData and pResult
  int32_t nHeight;    // aligned height
  int32_t nTileSize;  // 16
  int32_t nStep;      // gradient passes only; its low 8 bits are the step
  uint8_t* pData;
  uint8_t* pTopRow;
  uint8_t* pLeftColumn;
  uint8_t* pBottomRow;
  uint8_t* pRightColumn;
  PEvent** ppBlockEvent;
  uint8_t* pResult;  // grey fill passes only
};

// The tool's buffers, from the allocator the engine's settings name
// (settings::kMorphologyMalloc): posix_memalign at 16 bytes, or the photo
// engines' pooled allocator, which throws std::bad_alloc when it fails.
uint8_t* AllocMorphologyBlock(size_t bytes);
void ReleaseMorphologyBlock(uint8_t* block);
struct AlignedFree {
  void operator()(uint8_t* block) const { ReleaseMorphologyBlock(block); }
};
using AlignedBytes = std::unique_ptr<uint8_t[], AlignedFree>;

// One 3 x 3 minimum in place over a mask of width x height bytes, rows
// `stride` apart, as the region clones' inner-contour entries take it. A
// null mask, a side outside 1 ... INT32_MAX or a stride shorter than a row
// is left as it is (true); false when the tool's buffers could not be had.
bool ErodeMaskOnce(uint8_t* mask, int64_t width, int64_t height, int64_t stride);

class MorphologyTool {
 public:
  // Binds one shell per worker to MorphologyToolMultiCore (one per hardware
  // thread, or the count settings::kDefaultPoolThreadCount gives); no
  // thread starts before the first pass.
  MorphologyTool();
  ~MorphologyTool();
  MorphologyTool(const MorphologyTool&) = delete;
  MorphologyTool& operator=(const MorphologyTool&) = delete;

  // Sets the size and (re)allocates the carries, uncleared.
  void Initialize(int32_t width, int32_t height);
  // Initialize, then a new working copy for a hole fill with every byte 255
  // (null when it cannot be allocated or the size is not positive).
  void InitializeFillHole(int32_t width, int32_t height);
  // Initialize, then the next grey fill (FillHole, or CloseFillHole not
  // binary) starts from 255 where `mask` is above 0 and 0 elsewhere in
  // place of 255 everywhere; the padding beyond the size starts at 255.
  // That fill uses the start up; a mask that is null or whose stride is
  // below the width gives none.
  void InitializeFillHole(int32_t width, int32_t height, const uint8_t* mask, int32_t stride);
  // The size alone, for the window operations: no carries, so a hole fill
  // or gradient after it leaves the image as it was.
  void InitializeClosing(int32_t width, int32_t height);
  // Not owned. The workers run as items of the pool; a pass then uses at
  // most as many workers as the pool has threads, since a worker waiting for
  // the macro-block row before it keeps its pool thread.
  void SetThreadPool(PThreadPool* pool);

  // The working image for the caller's image: the working copy itself when
  // given it, the caller's buffer when it has the working layout, else a new
  // padded copy (null when it cannot be allocated).
  uint8_t* GetAlignBuffer(uint8_t* data, int32_t stride);
  // Copies the working copy back into the caller's rows and frees it;
  // nothing in the two cases where GetAlignBuffer returned `data`.
  void FreeAndCopyResult(uint8_t* data, int32_t stride);

  // Clipped square windows. Source and destination may be one buffer; the
  // scratch holds stride * height bytes and is another one. Only columns
  // 0 ... width - 1 are written.
  void LocalMaxFilter3x3(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height, int32_t width,
                         int32_t stride);
  void LocalMinFilter3x3(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height, int32_t width,
                         int32_t stride);
  // On an image one pixel wide or high these give the 3 x 3 result.
  void LocalMaxFilter5x5(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height, int32_t width,
                         int32_t stride);
  void LocalMinFilter5x5(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height, int32_t width,
                         int32_t stride);

  // The operations below answer false when a buffer they need (the
  // working copy, the scratch, the fill buffers or the tool's carries)
  // could not be had, the failure printed and the image left as it was, so
  // that a caller does not take the unchanged mask for the operation's
  // result; true otherwise, also when there was nothing to do.

  // Maximum (minimum) over the clipped (2 radius + 1)^2 window; Close is
  // Dilate then Erode on one working copy.
  bool Dilate(uint8_t* data, int32_t stride, int32_t radius);
  bool Erode(uint8_t* data, int32_t stride, int32_t radius);
  bool Close(uint8_t* data, int32_t stride, int32_t radius);

  // Each pixel becomes the lowest level m at which a 4-connected path of
  // pixels no brighter than m joins it to the image border, after at most
  // maxIterations iterations (2147483647: until nothing changes). A limit
  // of 0 or less runs none: the image takes the fill's start, 255
  // everywhere (or the start InitializeFillHole gave).
  bool FillHole(uint8_t* data, int32_t stride, int32_t maxIterations);
  // The same for masks of 0 and 255 on the calling thread, bitwise (other
  // values are filled bit plane by bit plane).
  bool FillHoleBinary(uint8_t* data, int32_t stride, int32_t maxIterations);
  // Dilates by radius, fills (a limit of 0 or less as in FillHole), erodes.
  bool CloseFillHole(uint8_t* data, int32_t stride, int32_t radius, int32_t maxIterations, bool binary);
  // Each pixel becomes max over q of (value(q) - step * city-block
  // distance), not below 0; only the low 8 bits of step count.
  bool BoundGradient(uint8_t* data, int32_t stride, int32_t step);
  // Erosion, then dilation, each of side 2 radius + 1 (the dilation only
  // after an erosion that ran).
  bool Open(uint8_t* data, int32_t stride, int32_t radius);

  // The interior distance of a mask of the tool's size. `map` (16-bit
  // samples, `mapStride` samples apart) gets per pixel the sum of the rounds'
  // ramps, 0 ... 255 (with settings::kMorphologyGradientWholeDistance the
  // sum without that limit, so each pixel keeps its whole distance);
  // afterwards total - minimum + 1 is the largest city-block distance from a
  // set pixel to the nearest unset one. Each round measures 254 further; a
  // mask whose every pixel is set ends at total 32766 with minimum 0.
  // std::bad_alloc when the plane cannot be had.
  void GradientMap(const uint8_t* mask, int32_t maskStride, int16_t* map, int32_t mapStride, int32_t* total,
                   int32_t* minimum);

  // How many of the worker shells each operation posts, kept within 1 ...
  // the shells made (made here when there are none yet).
  void SetUsedThreadNumber(int32_t count);

  // Tile kernels on 16 x 16 tiles of buffers m_nAlignWidth apart; the carry
  // pointers address the 16 bytes of the tile's pixel columns and rows.
  void FillHole16x16TopLeft(const uint8_t* src, uint8_t* result, uint8_t* topRow, uint8_t* leftColumn);
  void FillHole16x16BottomRight(const uint8_t* src, uint8_t* result, uint8_t* bottomRow, uint8_t* rightColumn);
  void FillHoleBinary16x16TopLeft(const uint8_t* src, uint8_t* result, uint8_t* topRow, uint8_t* leftColumn);
  void FillHoleBinary16x16BottomRight(const uint8_t* src, uint8_t* result, uint8_t* bottomRow,
                                      uint8_t* rightColumn);
  void BoundGradient16x16TopLeft(uint8_t* tile, uint8_t* topRow, uint8_t* leftColumn, int32_t step);
  void BoundGradient16x16BottomRight(uint8_t* tile, uint8_t* bottomRow, uint8_t* rightColumn, int32_t step);

  // tileRows x tileCols tiles from the one given: top-left in raster order,
  // bottom-right in reverse raster order.
  void FillHole16nx16mTopLeft(const uint8_t* src, uint8_t* result, uint8_t* topRow, uint8_t* leftColumn,
                              int32_t stride, int32_t tileRows, int32_t tileCols);
  void FillHole16nx16mBottomRight(const uint8_t* src, uint8_t* result, uint8_t* bottomRow, uint8_t* rightColumn,
                                  int32_t stride, int32_t tileRows, int32_t tileCols);
  void BoundGradient16nx16mTopLeft(uint8_t* tile, uint8_t* topRow, uint8_t* leftColumn, int32_t stride,
                                   int32_t step, int32_t tileRows, int32_t tileCols);
  void BoundGradient16nx16mBottomRight(uint8_t* tile, uint8_t* bottomRow, uint8_t* rightColumn, int32_t stride,
                                       int32_t step, int32_t tileRows, int32_t tileCols);

  // The event grid for an image of width x height pixels, every event
  // manual-reset and clear.
  void InitializeMacroBlock(int32_t width, int32_t height);
  void ResetMacroBlockEvent();
  void ReleaseMacroBlockEvent();
  // Sets up the workers when there are none.
  void InitialThread();
  // The worker function; `param` is the worker's record.
  static void* MorphologyToolMultiCore(void* param);

  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nAlignWidth = 0;
  int32_t m_nAlignHeight = 0;
  // The working copy, or the plane InitializeFillHole made; else null.
  AlignedBytes m_pAlignBuffer;
  AlignedBytes m_pLeftColumn;   // m_nAlignHeight bytes each
  AlignedBytes m_pRightColumn;
  AlignedBytes m_pTopRow;       // m_nAlignWidth bytes each
  AlignedBytes m_pBottomRow;
  // The start of the next grey fill (m_nAlignWidth x m_nAlignHeight), or null.
  AlignedBytes m_pFillStart;
  int32_t m_nPass = 0;
  int32_t m_nThreadCount = 0;
  std::unique_ptr<MorphologyThreadParam[]> m_pThreadParam;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;
  PThreadPool* m_pThreadPool = nullptr;
  int32_t m_nBlockRows = 0;
  int32_t m_nBlockCols = 0;
  std::unique_ptr<PEvent*[]> m_ppBlockEvent;
  // The workers signalled for the current pass: every one, or on a shared
  // pool no more than the pool's threads.
  int32_t m_nPassThreadCount = 0;

 private:
  // The size and aligned size; the carries and a fill's start are dropped.
  void m_fnSetSize(int32_t width, int32_t height);
  bool m_fnWorkedInPlace(const uint8_t* data, int32_t stride) const;
  // An image the size set up can be worked on: pixels, a size, a stride of
  // at least the width.
  bool m_fnUsable(const uint8_t* data, int32_t stride) const;
  // Frees a working copy that is neither the caller's image nor handed to it,
  // copying it back first when `copyBack`: the image's columns, or with
  // `padded` (the sweep operations) and settings::kMorphologyCopiesBackStride
  // every byte of the stride up to the aligned width, so that the caller's
  // padding holds each row's last pixel as in place.
  void m_fnReleaseWorkingImage(uint8_t* data, int32_t stride, bool copyBack, bool padded = false);
  void m_fnPadWorkingImage(uint8_t* work);
  void m_fnLoadCarries(const uint8_t* source);
  void m_fnRunPass(int32_t pass, uint8_t* data, uint8_t* result, int32_t step);
  // radius / 2 passes of the 5 x 5 filter and one 3 x 3 pass for an odd
  // radius, on the working image.
  void m_fnMaxFilters(uint8_t* work, uint8_t* scratch, int32_t radius);
  void m_fnMinFilters(uint8_t* work, uint8_t* scratch, int32_t radius);
  bool m_fnWindowOperation(uint8_t* data, int32_t stride, int32_t dilateRadius, int32_t erodeRadius);

  struct FillBuffers {
    AlignedBytes result;
    AlignedBytes previous;
  };
  bool m_fnAllocFillBuffers(FillBuffers& buffers);
  // The sweeps' carry rows and columns, which Initialize may have failed to get.
  bool m_fnHasCarries() const { return m_pLeftColumn && m_pRightColumn && m_pTopRow && m_pBottomRow; }
  // Pads the working image and replaces it with its fill.
  void m_fnFillWorkingImage(uint8_t* work, int32_t maxIterations, bool binary, FillBuffers& buffers);
  bool m_fnFillOperation(uint8_t* data, int32_t stride, int32_t maxIterations, bool binary);

  // GradientMap's rounds, in each form: rounds measure until the total
  // reaches kLastRoundBelow; the last adds 254 more.
  static constexpr int32_t kLastRoundBelow = 32513;
  // Set mask pixels give ramp 0 and map 0, the others ramp 255 and map 1.
  void m_fnSeedGradient(const uint8_t* mask, int32_t maskStride, uint8_t* ramp, int16_t* map,
                        int32_t mapStride) const;
  // One round: each pixel's min(ramp, 254) added to its map value (limited
  // to 255 when `limit`), its ramp 255 again where it was reached. Answers
  // the smallest amount added (255 for no pixel).
  int32_t m_fnAddGradientRound(uint8_t* ramp, int16_t* map, int32_t mapStride, bool limit) const;
  // GradientMap's two forms on a ramp plane of mapStride x height bytes.
  void m_fnLimitedGradientMap(const uint8_t* mask, int32_t maskStride, uint8_t* ramp, int16_t* map,
                              int32_t mapStride, int32_t* total, int32_t* minimum);
  void m_fnWholeGradientMap(const uint8_t* mask, int32_t maskStride, uint8_t* ramp, int16_t* map,
                            int32_t mapStride, int32_t* total, int32_t* minimum);

  int32_t m_nShellCount = 0;  // the shells made, once SetUsedThreadNumber ran
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
