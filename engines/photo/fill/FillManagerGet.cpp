// The Get calls of the fill manager around one request: the checks, the
// memory check, the request and the write-back under the mask. Version 5
// has its own form of this file.
#include <chrono>

#include "photo/fill/FillManager.h"
#include "photo/fill/FillManagerBuffers.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

uint64_t NowMilliseconds() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

HRESULT FillManager::GetFillImage(FillImage& output, int32_t seed, int32_t& suggested) {
  const uint64_t start = NowMilliseconds();
  ClearCancel();
  AmbrelLog("FillManager::GetFillImage FillImage(width:%d, height:%d, stride:%d, format:%d, seed:%d)",
            output.nWidth, output.nHeight, output.nStride, output.nFormat, seed);
  // An output narrower or lower than the picture is refused before any
  // work: the result is written over the picture's width x height pixels,
  // which would run past the caller's buffer.
  if (!HasPicture() || !m_stMask.pBuffer || !fillbuffers::RowsWalkable(output) || output.nWidth < PictureWidth() ||
      output.nHeight < PictureHeight())
    return E_INVALIDARG;
  const HRESULT checked = RunRequest(seed, suggested, start);
  if (checked != S_OK) return checked;
  if (!m_bCancel && m_stFillParameter.nSkipColorConversion == 0) WriteResult(output);
  ReleaseBuffer();
  return m_bCancel ? kAborted : S_OK;
}

HRESULT FillManager::GetFillImageChunk(FillImageChunk& output, int32_t seed, int32_t& suggested) {
  const uint64_t start = NowMilliseconds();
  ClearCancel();
  AmbrelLog("FillManager::FillImageChunk FillImage(width:%d, height:%d, format:%d, seed:%d)", output.nWidth,
            output.nHeight, output.nFormat, seed);
  if (!HasPicture() || !m_stMask.pBuffer || !output.ppRows || output.nWidth < PictureWidth() ||
      output.nHeight < PictureHeight() ||
      !fillbuffers::RowTableComplete(output.ppRows, PictureHeight())) {
    AmbrelLog("FillManager::FillImageChunk invalid!");
    return E_INVALIDARG;
  }
  const HRESULT checked = RunRequest(seed, suggested, start);
  if (checked == E_OUTOFMEMORY) AmbrelLog("FillManager::FillImageChunk memory allocation fail!");
  if (checked != S_OK) return checked;
  if (!m_bCancel && m_stFillParameter.nSkipColorConversion == 0) WriteResultChunk(output);
  ReleaseBuffer();
  return m_bCancel ? kAborted : S_OK;
}

// Steps 5 to 11 of a Get: the memory check, the variant, the buffers and
// the regions; the planes stay for the write-back.
HRESULT FillManager::RunRequest(int32_t seed, int32_t& suggested, uint64_t startTime) {
  const int32_t w = PictureWidth(), h = PictureHeight();
  const int32_t dilated = CalculateDilatedMaskArea(m_stMask.pBuffer, w, h, m_stMask.nStride);
  suggested = CheckMemoryAllocation(w, h, dilated);
  if (int64_t(suggested) != int64_t(w) * h) return E_OUTOFMEMORY;
  m_Refinement.SetFillSeed(seed);
  DetermineFillAlgorithm(seed);
  m_nPaddedWidth = m_nAlignedWidth + 2 * kPad;
  m_nPaddedHeight = m_nAlignedHeight + 2 * kPad;
  InitializeBuffer();
  uint8_t* const planes[3] = {PlaneOrigin(0), PlaneOrigin(1), PlaneOrigin(2)};
  ProcessImage(planes, w, h, seed, startTime);
  ReleaseWorkBuffers();
  return S_OK;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
