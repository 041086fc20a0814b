// The version-4 denoiser as the engine object sees it: a source, four
// strengths in 0 ... 255, a run (StartProcess, on the object's denoise
// worker) and a delivery into the caller's buffer. Until the denoiser
// itself is built, the engine file links DenoiseManagerStandIn.cpp, which
// takes every source and value but delivers nothing (GetDenoiseImage
// answers false); tests link a form of their own.
//
// The unit grid and the seam blend (DenoiseManagerGrid.cpp, in the engine's
// source set): a run cuts the W x H YV12 picture (sizes rounded up to 16)
// into overlapping units whose area stays within nUnitSize, runs the stages
// on each unit and cross-fades every overlap with Q15 weights.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/frame/EngineSettings.h"
#include "photo/include/DenoiseRecords.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class DenoiseManager {
 public:
  DenoiseManager();
  ~DenoiseManager();
  DenoiseManager(const DenoiseManager&) = delete;
  DenoiseManager& operator=(const DenoiseManager&) = delete;

  // Whether the source was taken.
  bool SetSourceImage(const DenoiseImage& image);
  bool SetSourceImageChunk(const DenoiseImageChunk& image);
  // Denoises the current source into the result; nothing when the result
  // is current.
  void StartProcess();
  // Nothing in this version.
  void StopProcess();
  // The result into the caller's record; mode 1 clears the output and
  // answers false.
  bool GetDenoiseImage(DenoiseImage& image, int32_t nMode);
  void SetDenoiseLumaStrength(int32_t nValue);
  void SetDenoiseChromaStrength(int32_t nValue);
  void SetDenoiseLumaDetail(int32_t nValue);
  void SetDenoiseChromaDetail(int32_t nValue);
  // 200 ... 2047 megabytes.
  void SetDenoiseMaxMemoryUsageMB(int32_t nMegabytes);
  void ReleaseBuffer();
  int32_t GetWienerMaskStrength() const;
  int32_t GetUnitSize() const;

  // The master settings. nUnitSize follows nMaxMemoryUsageMB unless the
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
  // The source's size and its size rounded up to a multiple of 16.
  void TakeSourceSize(int32_t nWidth, int32_t nHeight);

  void* m_pState = nullptr;  // the linked form's own
  DenoiseParameter m_parameter;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nAlignedWidth = 0;
  int32_t m_nAlignedHeight = 0;
  int16_t* m_pLumaEdgeWeight = nullptr;
  int16_t* m_pLumaCornerWeight = nullptr;
  int16_t* m_pChromaEdgeWeight = nullptr;
  int16_t* m_pChromaCornerWeight = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
