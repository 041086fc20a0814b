// The glow step's contrast-limited local equalisation of a lightness plane
// (0..100), in two phases.
//
// Analysis (SetSource, once a picture): the whole picture is cut into square
// blocks of side max(width, height) / glowRadius; a last column or row
// keeps a remainder of up to half a block, a larger remainder is a block of
// its own. Each block takes a 2048-bin histogram over a window of twice its
// side centred on it, clips it at glowStrength times the mean count (scaled
// per bin by the balance), spreads the excess evenly and sums it into its
// tone curve. The analysed plane may be a reduced copy: block geometry is
// in whole-picture coordinates and windows are mapped into the copy.
//
// Application (Process, a tile at a time): a pixel goes through the curves
// of its own block and of its eight neighbours, mixed with the area map's
// weights (NormalizedAreaMap) and clamped to 0..100; at the picture border
// the missing neighbours are left out and the rest renormalised. A pixel's
// result depends only on its value and its place in the whole picture, so
// tiles need no margin and render as the whole does.
//
// Work runs on the adjuster's workers (one record and one shell a suggested
// thread): the analysis by block rows, the application's inner block rows
// by block rows; the first and last block rows then on the calling thread.
// One caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "photo/hdr/single/NormalizedAreaMap.h"
#include "photo/include/IHdr.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// One block of the grid: its rectangle in the whole picture (right and
// bottom exclusive), its centre, and two arrays of 2048 floats of its own
// (C allocator, alignment 32).
class LocalBlock {
 public:
  static constexpr int32_t kBins = 2048;
  // std::bad_alloc when an array cannot be had.
  LocalBlock();
  virtual ~LocalBlock();
  LocalBlock(const LocalBlock&) = delete;
  LocalBlock& operator=(const LocalBlock&) = delete;

  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
  int32_t centerX = 0;
  int32_t centerY = 0;
  float* histogram = nullptr;
  float* curve = nullptr;  // entry k: output lightness of input bin k
};

class BlockBasedAdjuster {
 public:
  struct ThreadParam {
    int32_t index = 0;
    BlockBasedAdjuster* owner = nullptr;
    const float* source = nullptr;
    float* destination = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t originX = 0;
    int32_t originY = 0;
  };

  enum Stage : int32_t { kStageNone = 0, kStageAnalysis = 1, kStageCenterRows = 2 };

  // Lightness bin of L in 0..100: round(L x 20.47), halves to even.
  static constexpr float kBinScale = 20.47f;

  // Makes the workers (where the engine sets them up lazily, the first
  // SetThreadPool does: HdrWorkers.h); std::bad_alloc when their records or
  // shells cannot be had.
  explicit BlockBasedAdjuster(uint64_t context = 0);
  virtual ~BlockBasedAdjuster();
  BlockBasedAdjuster(const BlockBasedAdjuster&) = delete;
  BlockBasedAdjuster& operator=(const BlockBasedAdjuster&) = delete;

  // Glow radius, strength / 20 and balance / 100; the curves are kept until
  // the next SetSource.
  void SetInternalParameter(HDRInternalParameter parameter);
  // Not owned; handed to every shell (lazily set up: stored, and given to
  // the workers it makes when there are none).
  void SetThreadPool(PThreadPool* pool);
  void InitializeThread();

  // The analysis of width x height samples (rows `stride` floats apart) of
  // a picture of sourceWidth x sourceHeight. Nothing when the glow radius is
  // not above 0. std::bad_alloc when the map or the grid cannot be had (the
  // new grid's blocks are gone by then, and so is the old grid).
  void SetSource(int32_t width, int32_t height, int32_t stride, const float* lightness, int32_t sourceWidth,
                 int32_t sourceHeight);
  // The application to the tile of width x height samples at (originX,
  // originY) of the whole picture; lightnessOut may be lightness. Before
  // any grid exists the tile is copied unchanged.
  void Process(int32_t width, int32_t height, int32_t stride, const float* lightness, float* lightnessOut,
               int32_t originX, int32_t originY);
  void GenerateResult(const float* lightness, float* lightnessOut, int32_t width, int32_t height, int32_t stride,
                      int32_t originX, int32_t originY);

  // A border block's pixels inside the tile as the weighted mean of the
  // curves of the blocks at `offsets` (block-index steps from `block`),
  // whose weights are the map slots `slots`. `mapStep` is not read.
  void HandleCornerResult(const LocalBlock* block, const float* lightness, float* lightnessOut, int32_t width,
                          int32_t height, int32_t stride, float binScale, float mapStep,
                          const std::vector<int32_t>& offsets, const std::vector<int32_t>& slots, int32_t originX,
                          int32_t originY) const;
  // Block rows first + 1, first + 1 + step, ... below blockRows - 1.
  void GenerateResultCenterRows(const float* lightness, float* lightnessOut, int32_t width, int32_t height,
                                int32_t stride, int32_t originX, int32_t originY, int32_t firstRow,
                                int32_t rowStep) const;
  // The analysis of block rows first, first + step, ...
  void InitialLocalBlocksAndGenerateMapping(const float* lightness, int32_t width, int32_t height, int32_t stride,
                                            int32_t sourceWidth, int32_t sourceHeight, int32_t firstRow,
                                            int32_t rowStep);
  // The analysis on every worker; the grid must exist.
  void InitialLocalBlocksAndGenerateMapping(const float* lightness, int32_t width, int32_t height, int32_t stride,
                                            int32_t sourceWidth, int32_t sourceHeight);

  // The workers' function on a ThreadParam. Answers null.
  static void* MultiCore(void* param);

  // The kernels on four pixels at a time (with a scalar tail), or one at a
  // time only; the same results.
  void SetVectorKernels(bool on) { vectorKernels = on; }

  int32_t GetGlowRadius() const { return glowRadius; }
  float GetGlowStrength() const { return glowStrength; }
  float GetGlowBalance() const { return glowBalance; }
  int32_t GetBlockSize() const { return blockSize; }
  int32_t GetBlockColumns() const { return blockColumns; }
  int32_t GetBlockRows() const { return blockRows; }
  int32_t GetThreadCount() const { return threadCount; }
  // The pool last handed down, and the one worker k's shell runs on.
  PThreadPool* GetThreadPool() const { return threadPool; }
  PThreadPool* GetShellPool(int32_t k) const { return threadShells[k].m_pThreadPool; }
  const LocalBlock* GetBlock(int32_t row, int32_t column) const {
    return blocks ? &blocks[size_t(row) * size_t(blockColumns) + size_t(column)] : nullptr;
  }
  const NormalizedAreaMap* GetAreaMap() const { return areaMap.get(); }
  const std::vector<int32_t>& GetRowOffsets() const { return rowOffsets; }
  const std::vector<int32_t>& GetColumnOffsets() const { return columnOffsets; }

 private:
  struct Neighbours;
  void RunStage(Stage job);
  void RunShare(const ThreadParam& param);
  void AnalyseBlock(LocalBlock& block, const float* lightness, int32_t width, int32_t height, int32_t stride,
                    int32_t sourceWidth, int32_t sourceHeight) const;
  // The pixels of `block` inside the tile by the rule `rule`.
  void ApplyBlock(const LocalBlock* block, const Neighbours& rule, const float* lightness, float* lightnessOut,
                  int32_t width, int32_t height, int32_t stride, int32_t originX, int32_t originY) const;
  void ApplyBlockRow(int32_t row, int32_t firstColumn, int32_t endColumn, const float* lightness,
                     float* lightnessOut, int32_t width, int32_t height, int32_t stride, int32_t originX,
                     int32_t originY) const;

  uint64_t ownerContext;
  int32_t glowRadius = 4;
  float glowStrength = 1.8f;
  float glowBalance = 0.0f;
  int32_t blockSize = 0;
  int32_t blockColumns = 0;
  int32_t blockRows = 0;
  std::unique_ptr<LocalBlock[]> blocks;
  std::unique_ptr<NormalizedAreaMap> areaMap;
  std::vector<int32_t> columnOffsets;
  std::vector<int32_t> rowOffsets;
  Stage stage = kStageNone;
  int32_t threadCount = 0;
  std::unique_ptr<ThreadParam[]> threadParams;
  // Destroyed before the records, the last shell first.
  std::unique_ptr<PThreadControlShell[]> threadShells;
  PThreadPool* threadPool = nullptr;
  bool vectorKernels = true;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
