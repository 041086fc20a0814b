// Version 5's Get calls of the fill manager: the invalid-argument and memory
// failures logged for both forms, 90 % of the picture's area written as the
// suggested area before any work (a later allocation failure hands the
// caller that smaller size), and no start time passed on.
#include <cstdint>

#include "photo/fill/FillManager.h"
#include "photo/fill/FillManagerBuffers.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT FillManager::GetFillImage(FillImage& output, int32_t seed, int32_t& suggested) {
  ClearCancel();
  AmbrelLog("FillManager::GetFillImage FillImage(width:%d, height:%d, stride:%d, format:%d, seed:%d)",
            output.nWidth, output.nHeight, output.nStride, output.nFormat, seed);
  // An output smaller than the picture, or rows that do not hold their
  // pixels, would be written past its end (an output of a format the fill
  // does not write is not written).
  if (!HasPicture() || !m_stMask.pBuffer || !fillbuffers::RowsWalkable(output) || output.nWidth < PictureWidth() ||
      output.nHeight < PictureHeight()) {
    AmbrelLog("FillManager::GetFillImage invalid!");
    return E_INVALIDARG;
  }
  if (RunRequest(seed, suggested, 0) != S_OK) {
    AmbrelLog("FillManager::GetFillImage memory allocation fail!");
    return E_OUTOFMEMORY;
  }
  if (!m_bCancel && m_stFillParameter.nSkipColorConversion == 0) WriteResult(output);
  ReleaseBuffer();
  return m_bCancel ? kAborted : S_OK;
}

HRESULT FillManager::GetFillImageChunk(FillImageChunk& output, int32_t seed, int32_t& suggested) {
  ClearCancel();
  AmbrelLog("FillManager::FillImageChunk FillImage(width:%d, height:%d, format:%d, seed:%d)", output.nWidth,
            output.nHeight, output.nFormat, seed);
  if (!HasPicture() || !m_stMask.pBuffer || !output.ppRows || output.nWidth < PictureWidth() ||
      output.nHeight < PictureHeight() || fillbuffers::PixelBytes(output.nFormat) == 0 ||
      !fillbuffers::RowTableComplete(output.ppRows, PictureHeight())) {
    AmbrelLog("FillManager::FillImageChunk invalid!");
    return E_INVALIDARG;
  }
  if (RunRequest(seed, suggested, 0) != S_OK) {
    AmbrelLog("FillManager::FillImageChunk memory allocation fail!");
    return E_OUTOFMEMORY;
  }
  if (!m_bCancel && m_stFillParameter.nSkipColorConversion == 0) WriteResultChunk(output);
  ReleaseBuffer();
  return m_bCancel ? kAborted : S_OK;
}

// The memory check, the suggested area, the variant, the buffers and the
// regions; the planes stay for the write-back. Version 5 passes no start
// time (`startTime` is not read).
HRESULT FillManager::RunRequest(int32_t seed, int32_t& suggested, uint64_t) {
  const int32_t w = PictureWidth(), h = PictureHeight();
  const int32_t dilated = CalculateDilatedMaskArea(m_stMask.pBuffer, w, h, m_stMask.nStride);
  const int32_t fits = CheckMemoryAllocation(w, h, dilated);
  if (int64_t(fits) != int64_t(w) * h) {
    suggested = fits;
    return E_OUTOFMEMORY;
  }
  suggested = int32_t(double(int64_t(w) * h) * 0.9);
  m_Refinement.SetFillSeed(seed);
  DetermineFillAlgorithm(seed);
  m_nPaddedWidth = m_nAlignedWidth + 2 * kPad;
  m_nPaddedHeight = m_nAlignedHeight + 2 * kPad;
  InitializeBuffer();
  uint8_t* const planes[3] = {PlaneOrigin(0), PlaneOrigin(1), PlaneOrigin(2)};
  ProcessImage(planes, w, h, seed, 0);
  ReleaseWorkBuffers();
  return S_OK;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
