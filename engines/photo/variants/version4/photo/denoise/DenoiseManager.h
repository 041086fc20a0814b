// The version-4 denoiser as the engine object sees it: a source, four
// strengths in 0 ... 255, a run (StartProcess, on the object's denoise
// worker or inside a delivery) and deliveries of rectangles of the held
// result into the caller's buffer.
//
// The run converts the source to one YV12 picture (sizes rounded up to 16),
// cuts it into overlapping units whose area stays within nUnitSize, runs
// the chain on each unit (the multi-scale denoiser shell, the local
// contrast match of U and V, the source mixer) and cross-fades every
// overlap into the result with Q15 weights (DenoiseManagerGrid.cpp). The
// result is held for every rectangle until the source or a setting changes.
//
// Memory. A run reads the failure mark of its own memory scope, never the
// engine's process-wide flag: a run that runs out of memory (or finds no
// unit shape under the limit) leaves the manager failed, and every delivery
// answers black and false until a new source, a changed setting or
// ReleaseBuffer clears it. Failures elsewhere in the engine do not reach it.
//
// One thread at a time: the engine object keeps setters, sources and
// releases away from a run.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/include/DenoiseRecords.h"
#include "photo/base/EngineSettings.h"

struct TqRect;

namespace photo {
inline namespace VX_PHOTO_NS {

class DenoiseManager {
 public:
  DenoiseManager();
  ~DenoiseManager();
  DenoiseManager(const DenoiseManager&) = delete;
  DenoiseManager& operator=(const DenoiseManager&) = delete;

  // Drop every buffer and take the record (the pixels stay the caller's
  // until the next source or release); always true. The strength tables
  // follow the picture's resize ratio and ISO speed.
  bool SetSourceImage(const DenoiseImage& image);
  bool SetSourceImageChunk(const DenoiseImageChunk& image);
  // Denoises the current source into the result; nothing when the result
  // is current, the manager failed, both strengths are 0 or no source is
  // set.
  void StartProcess();
  // Nothing: a run cannot be interrupted.
  void StopProcess();
  // The rectangle of the result that the record places (start_x, start_y,
  // width, height) into its buffer, stride and format, running the denoise
  // when no result is held. False with the rectangle black in mode 1, with
  // both strengths 0, for a rectangle outside the source, without source
  // pixels or output buffer, for a source or output whose stride is shorter
  // than its row or whose format has no known size, without a chroma
  // strength for an output in another format than the source (whose chroma
  // it takes), and after a failed run; false with nothing written for an
  // empty rectangle.
  bool GetDenoiseImage(DenoiseImage& image, int32_t nMode);
  // Each drops the result and tells the stages only when the value changes.
  void SetDenoiseLumaStrength(int32_t nValue);
  void SetDenoiseChromaStrength(int32_t nValue);
  void SetDenoiseLumaDetail(int32_t nValue);
  void SetDenoiseChromaDetail(int32_t nValue);
  // The unit size (unless bManualStrength) and the memory manager's cap,
  // min(MB as unsigned 64 bits, 18446744073709) x 1,000,000 bytes: a
  // negative value leaves it practically uncapped, 0 uncapped.
  void SetDenoiseMaxMemoryUsageMB(int32_t nMegabytes);
  // Frees the source copy, the result and the weight tables; the source
  // record and the settings stay.
  void ReleaseBuffer();
  bool NeedReprocess() const { return m_pResultYV12 == nullptr; }
  void SetNeedReprocess();
  // Clears width x bytes-per-pixel bytes of each of height rows (at most
  // stride bytes of each); nothing for a null buffer or a stride of 0 or
  // less.
  static void FillBlack(uint8_t* pData, int32_t nWidth, int32_t nHeight, int32_t nStride,
                        DenoisePixelFormat eFormat);
  // Starts the stages' pool when it has no threads yet and hands it to
  // every stage.
  void InitlialThreadPool();
  int32_t GetWienerMaskStrength() const;
  void GetWienerMaskStrength(int32_t& nStrength) const { nStrength = GetWienerMaskStrength(); }
  void GetMultiScaleStrength(float& fLumaHighband, float& fChromaHighband, float& fLumaLowerband,
                             float& fChromaLowerband) const;
  int32_t GetUnitSize() const;
  // Debug entry points of this version: they do nothing.
  void SetDenoiseDebugImage(const DenoiseImage&) {}
  void GetDenoiseDebugImage(DenoiseImage&, DenoiseDebugImage) {}
  void GetDenoiseHistogram(float*, const TqRect&) {}

  // Runs that did work since construction, the unit shape of the last one
  // (-1, -1 when none fitted), and whether the last run failed.
  int32_t GetRunCount() const { return m_nRunCount; }
  void GetLastGridSize(int32_t& nGridWidth, int32_t& nGridHeight) const {
    nGridWidth = m_nLastGridWidth;
    nGridHeight = m_nLastGridHeight;
  }
  bool RunFailed() const { return m_bRunFailed; }

  // The master settings; each call drops the result and hands the record
  // to every stage. nUnitSize follows nMaxMemoryUsageMB unless the
  // record's bManualStrength is set.
  void SetDenoiseParameter(const DenoiseParameter& parameter);
  void SetDenoiseInternalParameter(const DenoiseInternalParameter& parameter);
  const DenoiseParameter& GetDenoiseParameter() const { return m_parameter; }

  // megabytes x 29000 - 1290000 pixels, 2147483647 for 0. Formed in 64 bits
  // and held in [INT32_MIN, INT32_MAX]: limits above 74,095 MB give the
  // largest unit; limits under 45 MB give a size no unit fits.
  static int32_t ComputeUnitSizeByMaxMemoryUsage(int32_t nMegabytes);
  void GetUnitSize(int32_t& nSize) const { nSize = m_parameter.internalParameter.nUnitSize; }
  // The unit shape of least overlap whose area fits nUnitSize: sides that
  // are multiples of 256 or the picture's own; -1, -1 when none fits.
  void GetBestGridSize(int32_t* pGridWidth, int32_t* pGridHeight) const;

  // One unit of the walk: its place and size in the picture, the columns and
  // rows at its start that are already final (skipped by the blend), and
  // its overlap with the units left of and above it.
  struct UnitPlacement {
    int32_t nX, nY, nWidth, nHeight;
    int32_t nSkipX, nSkipY;
    int32_t nOverlapX, nOverlapY;
  };
  // The units of a gridWidth x gridHeight grid in walk order (row by row);
  // the last column and row are anchored at the right and bottom edges.
  std::vector<UnitPlacement> GetUnitPlacements(int32_t nGridWidth, int32_t nGridHeight) const;

  // The four Q15 tables for overlaps of lumaOverlap and chromaOverlap
  // pixels; nothing when either is 0 or less. Throws std::bad_alloc.
  void InitializeWeightTable(int32_t nLumaOverlap, int32_t nChromaOverlap);
  void UninitializeWeightTable();
  const int16_t* GetLumaEdgeWeight() const { return m_pLumaEdgeWeight; }
  const int16_t* GetLumaCornerWeight() const { return m_pLumaCornerWeight; }
  const int16_t* GetChromaEdgeWeight() const { return m_pChromaEdgeWeight; }
  const int16_t* GetChromaCornerWeight() const { return m_pChromaCornerWeight; }

  // The seam blend of one plane of one unit: the top overlapY rows and the
  // left overlapX columns become (w * src + (32768 - w) * dst + 16384) >> 15
  // (corner weights where both apply, edge weights by row above, by column
  // left), the rest is copied. The tables are read only where an overlap
  // is not 0.
  static void CopyAndBlend(const uint8_t* pSrc, uint8_t* pDst, int32_t nWidth, int32_t nHeight, int32_t nSrcStride,
                           int32_t nDstStride, int32_t nOverlapX, int32_t nOverlapY, const int16_t* pEdgeWeight,
                           const int16_t* pCornerWeight);

  // The stages of one unit: the unit's own planes (the stages write their
  // result there) and the source at the unit's place (stride W).
  using UnitStages = std::function<void(DenoiseImageYUV& unit, const DenoiseImageYUV& source)>;
  // Runs the stages over the grid of the settings (bUseGrid clear: one
  // unit) from the source YV12 picture into the result, both W x H. False,
  // with the result untouched, when no unit shape fits nUnitSize. Throws
  // std::bad_alloc when the tables or the unit buffers cannot be had.
  bool ProcessUnits(uint8_t* pSourceYV12, uint8_t* pResultYV12, const UnitStages& stages);

  int32_t GetAlignedWidth() const { return m_nAlignedWidth; }
  int32_t GetAlignedHeight() const { return m_nAlignedHeight; }

 private:
  // The stage objects, the converters and the pool (DenoiseManager.cpp).
  struct Chain;

  // The source's size and its size rounded up to a multiple of 16.
  void TakeSourceSize(int32_t nWidth, int32_t nHeight);
  bool HasSourcePixels() const;
  void Run();
  void FreeSource();
  void FreeResult();
  // A setting changed: the result goes, a failed run is forgotten.
  void Changed();
  // The record to the mixer and the shell, and with bChroma to the local
  // contrast match.
  void HandParameter(bool bChroma);

  Chain* m_pChain = nullptr;  // the linked form's own
  bool m_bChunk = false;
  DenoiseImage m_sourceImage{};
  DenoiseImageChunk m_sourceChunk{};
  DenoiseParameter m_parameter;
  uint8_t* m_pSourceYV12 = nullptr;
  uint8_t* m_pResultYV12 = nullptr;
  DenoiseImageYUV m_resultYUV;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nAlignedWidth = 0;
  int32_t m_nAlignedHeight = 0;
  bool m_bRunFailed = false;
  int32_t m_nRunCount = 0;
  int32_t m_nLastGridWidth = -1;
  int32_t m_nLastGridHeight = -1;
  int16_t* m_pLumaEdgeWeight = nullptr;
  int16_t* m_pLumaCornerWeight = nullptr;
  int16_t* m_pChromaEdgeWeight = nullptr;
  int16_t* m_pChromaCornerWeight = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
