// The fill manager's operations: the records and their checks, the mask's
// classification, the choice of the fill variant, the protected rectangles,
// cancel, and the Get calls around one request (FillManagerRequest.cpp).
// The memory check, progress, the tuning record and the timing sums are
// shared with the other engine versions (FillManagerShared.cpp).
#include "photo/fill/FillManager.h"

#include "photo/fill/FillManagerBuffers.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

#include "photo/frame/AmbrelSlot.h"
#include "photo/frame/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

using namespace fillbuffers;

uint64_t NowMilliseconds() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

FillManager::FillManager() = default;

FillManager::~FillManager() { ReleaseBuffer(); }

void FillManager::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_MeanValueFill.SetThreadPool(pool);
  m_Morphology.SetThreadPool(pool);
  m_Refinement.SetThreadPool(pool);
}

bool FillManager::SetFillImage(FillImage image) {
  AmbrelLog("FillManager::SetFillImage FillImage(image width:%d, height:%d, stride:%d, format:%d, buffer:0x%08X)",
            image.nWidth, image.nHeight, image.nStride, image.nFormat, LogAddress(image.pBuffer));
  const bool valid = SideValid(image.nWidth) && SideValid(image.nHeight) && image.pBuffer && image.nStride > 0;
  m_stImage = valid ? image : FillImage{};
  if (valid) m_bChunkImage = false;
  return PictureSet(valid, image.nWidth, image.nHeight, "FillManager::SetFillImage invalid!");
}

bool FillManager::SetFillImageChunk(FillImageChunk image) {
  AmbrelLog("FillManager::SetFillImageChunk FillImage(image width:%d, height:%d, format:%d, buffer:0x%08X)",
            image.nWidth, image.nHeight, image.nFormat, LogAddress(image.ppRows));
  const bool valid = SideValid(image.nWidth) && SideValid(image.nHeight) && image.ppRows;
  m_stImageChunk = valid ? image : FillImageChunk{};
  if (valid) m_bChunkImage = true;
  return PictureSet(valid, image.nWidth, image.nHeight, "FillManager::SetFillImageChunk invalid!");
}

// What every picture setter does after its checks.
bool FillManager::PictureSet(bool valid, int32_t width, int32_t height, const char* refusal) {
  if (!valid) {
    m_nAlignedWidth = m_nAlignedHeight = 0;
    AmbrelLog("%s", refusal);
    return false;
  }
  m_nAlignedWidth = Align16(width);
  m_nAlignedHeight = Align16(height);
  m_stMask = FillMask{};
  m_nMaskStatus = 0;
  m_Refinement.ResetProtectedRectangle();
  return true;
}

bool FillManager::SetFillMask(FillMask mask) {
  AmbrelLog("FillManager::SetFillMask(mask width:%d, height:%d, stride:%d, buffer:0x%08X)", mask.nWidth,
            mask.nHeight, mask.nStride, LogAddress(mask.pBuffer));
  m_stMask = FillMask{};
  if (!SideValid(mask.nWidth) || !SideValid(mask.nHeight) || !mask.pBuffer || mask.nStride <= 0) {
    AmbrelLog("FillManager::SetFillMask invalid!");
    return false;
  }
  if (mask.nWidth != PictureWidth() || mask.nHeight != PictureHeight()) {
    AmbrelLog("FillManager::SetFillMask invalid with source!");
    return false;
  }
  const int64_t covered = CalculateMaskArea(mask.pBuffer, mask.nWidth, mask.nHeight, mask.nStride);
  const int64_t dilated = CalculateDilatedMaskArea(mask.pBuffer, mask.nWidth, mask.nHeight, mask.nStride);
  const int64_t total = int64_t(mask.nWidth) * mask.nHeight;
  if (dilated >= total)
    m_nMaskStatus = 3;
  else if (covered >= total / 4)
    m_nMaskStatus = 4;
  else
    m_nMaskStatus = covered > 0 ? 1 : 2;
  if (covered == 0 || covered >= total || dilated >= total) {
    AmbrelLog("FillManager::SetFillMask invalid mask area!");
    return false;
  }
  m_stMask = mask;
  m_nRegionNumber = 0;
  m_nRegionIndex = 0;
  m_fBorderMaskRatio = GetBorderMaskRatio();
  return true;
}

void FillManager::SetCancelState(bool state) {
  m_bCancel = state;
  m_RegionExplorer.SetCancelState(state);
  m_MeanValueFill.SetCancelState(state);
  m_Refinement.SetCancelState(state);
}

void FillManager::ClearCancel() { SetCancelState(false); }

bool FillManager::SetProtectedRectangle(RECT* rects, int32_t count) {
  if (!rects && count > 0) {
    AmbrelLog("Invalid Rectangle Input (ptr: %x, count: %d)", LogAddress(rects), count);
    return false;
  }
  const int64_t width = PictureWidth(), height = PictureHeight();
  for (int32_t i = 0; i < count; ++i) {
    RECT r = rects[i];
    auto log = [&](char check) {
      AmbrelLog("(%c) Invalid Rect index: %d, rect (%" PRId64 ", %" PRId64 ", %" PRId64 ", %" PRId64
                "), image size: (%d, %d)",
                check, i, int64_t(r.left), int64_t(r.right), int64_t(r.top), int64_t(r.bottom), int(width),
                int(height));
    };
    if (r.left < 0 || r.top < 0) {
      log('a');
      r.left = std::max<int64_t>(r.left, 0);
      r.top = std::max<int64_t>(r.top, 0);
    }
    if (r.right > width || r.bottom > height) {
      log('b');
      r.right = std::min<int64_t>(r.right, width);
      r.bottom = std::min<int64_t>(r.bottom, height);
    }
    if (r.left > r.right || r.top > r.bottom) {
      log('c');
      if (r.left > r.right) std::swap(r.left, r.right);
      if (r.top > r.bottom) std::swap(r.top, r.bottom);
    }
    // The sides are within 0 ... 32767 now, so the product is exact.
    if ((r.right - r.left) * (r.bottom - r.top) >= width * height) {
      log('d');
      return false;
    }
    rects[i] = r;
  }
  m_Refinement.SetProtectedRectangle(rects, count);
  return true;
}

void FillManager::DetermineFillAlgorithm(int32_t seed) {
  int32_t algorithm = m_stFillParameter.nFillAlgorithm;
  if (m_fBorderMaskRatio > 0.5f)
    algorithm = FILL_ALGORITHM_GLOBAL;
  else if (seed % 3 >= 0)
    algorithm = seed % 3;
  m_stFillParameter.nFillAlgorithm = algorithm;
  m_Refinement.SetFillAlgorithm(AmbrelFillAlgorithm(algorithm));
}

HRESULT FillManager::GetFillImage(FillImage& output, int32_t seed, int32_t& suggested) {
  const uint64_t start = NowMilliseconds();
  ClearCancel();
  AmbrelLog("FillManager::GetFillImage FillImage(width:%d, height:%d, stride:%d, format:%d, seed:%d)",
            output.nWidth, output.nHeight, output.nStride, output.nFormat, seed);
  // An output narrower or lower than the picture, or of a format that
  // cannot be written, is refused before any work.
  if (!HasPicture() || !m_stMask.pBuffer || !output.pBuffer || output.nWidth < PictureWidth() ||
      output.nHeight < PictureHeight() || (output.nFormat != 0 && output.nFormat != 1))
    return E_INVALIDARG;
  const HRESULT checked = RunRequest(seed, suggested, start);
  if (checked != S_OK) return checked;
  if (!m_bCancel && m_stFillParameter.nSkipColorConversion == 0) {
    const int32_t w = PictureWidth(), h = PictureHeight(), p = m_nPaddedWidth;
    if (output.nFormat == 0)
      m_ColorConvert.ConvertPlanarRGBToBGRA32WithMask(output.pBuffer, output.nStride, m_stMask.pBuffer,
                                                      m_stMask.nStride, PlaneOrigin(0), PlaneOrigin(1),
                                                      PlaneOrigin(2), w, h, p);
    else
      m_ColorConvert.ConvertPlanarRGBToBGRA64WithMask(reinterpret_cast<uint16_t*>(output.pBuffer), output.nStride,
                                                      m_stMask.pBuffer, m_stMask.nStride, PlaneOrigin(0),
                                                      PlaneOrigin(1), PlaneOrigin(2), w, h, p);
  }
  ReleaseBuffer();
  return m_bCancel ? kAborted : S_OK;
}

HRESULT FillManager::GetFillImageChunk(FillImageChunk& output, int32_t seed, int32_t& suggested) {
  const uint64_t start = NowMilliseconds();
  ClearCancel();
  AmbrelLog("FillManager::FillImageChunk FillImage(width:%d, height:%d, format:%d, seed:%d)", output.nWidth,
            output.nHeight, output.nFormat, seed);
  if (!HasPicture() || !m_stMask.pBuffer || !output.ppRows || output.nWidth < PictureWidth() ||
      output.nHeight < PictureHeight() || (output.nFormat != 0 && output.nFormat != 1)) {
    AmbrelLog("FillManager::FillImageChunk invalid!");
    return E_INVALIDARG;
  }
  const HRESULT checked = RunRequest(seed, suggested, start);
  if (checked == E_OUTOFMEMORY) AmbrelLog("FillManager::FillImageChunk memory allocation fail!");
  if (checked != S_OK) return checked;
  if (!m_bCancel && m_stFillParameter.nSkipColorConversion == 0) {
    const int32_t w = PictureWidth(), h = PictureHeight(), p = m_nPaddedWidth;
    if (output.nFormat == 0)
      m_ColorConvert.ConvertPlanarRGBToBGRA32ChunkWithMask(output.ppRows, m_stMask.pBuffer, m_stMask.nStride,
                                                           PlaneOrigin(0), PlaneOrigin(1), PlaneOrigin(2), w, h, p);
    else
      m_ColorConvert.ConvertPlanarRGBToBGRA64ChunkWithMask(reinterpret_cast<uint16_t* const*>(output.ppRows),
                                                           m_stMask.pBuffer, m_stMask.nStride, PlaneOrigin(0),
                                                           PlaneOrigin(1), PlaneOrigin(2), w, h, p);
  }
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
