#include "photo/detection/SmartFocusManager.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engutil/core/Common.h"
#include "photo/colour/ColorConvert.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

struct AlignedBlockFree {
  void operator()(uint8_t* p) const { engutil::g_memory_manager.AlignedFree(p); }
};
using SmartFocusBlock = std::unique_ptr<uint8_t, AlignedBlockFree>;

SmartFocusBlock TakeSmartFocusBlock(int64_t bytes) {
  return SmartFocusBlock(static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(uint64_t(bytes), 32)));
}

int32_t RoundUpTo16(int32_t v) { return (v + 15) & ~15; }

// A usable buffer of width x height with rows of at least `rowBytes`. Besides
// the missing buffers and sizes that differ, a Get refuses (E_INVALIDARG)
// sizes below 1 and rows narrower than their pixels: the copies and
// resamplers walk width x height pixels at the record's stride, and such a
// record would have them read or write outside the caller's buffer.
bool Usable(const uint8_t* data, int32_t width, int32_t height, int32_t stride, int64_t rowBytes) {
  return data != nullptr && width > 0 && height > 0 && int64_t{stride} >= rowBytes;
}

}  // namespace

void SmartFocusManager::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_detector.SetThreadPool(pool);
}

HRESULT SmartFocusManager::SetSmartFocusImage(SmartFocusImage image, SmartFocusMask hint) {
  if (g_ambrel_config.nDumpInfo != 0)
    engutil::tq_dprintf("SmartFocusMananger::SetSmartFocusImage(%d, %d), stride: %d, pixel formate: %d, "
                        "Mask(%d, %d), stride: %d",
                        image.nWidth, image.nHeight, image.nStride, image.nFormat, hint.nWidth, hint.nHeight,
                        hint.nStride);
  if (image.pBuffer == nullptr || hint.pBuffer == nullptr) return E_INVALIDARG;
  m_image = image;
  m_hint = hint;
  return S_OK;
}

bool SmartFocusManager::HintIsEmpty() const {
  for (int32_t y = 0; y < m_hint.nHeight; ++y) {
    const uint8_t* row = m_hint.pBuffer + size_t(y) * m_hint.nStride;
    for (int32_t x = 0; x < m_hint.nWidth; ++x)
      if (row[x] != 0) return false;
  }
  return true;
}

void SmartFocusManager::ConvertRGB32ToRGBFloatImage() {
  const BYTEImage_RGB32& small = m_imageInfo.smallImage;
  FloatImage_RGB& planes = m_imageInfo.smallPlanes;
  const int32_t pixels = std::min(small.nStride / 4, planes.nStride);
  constexpr float kScale = 0.003921569f;
  for (int32_t y = 0; y < small.nHeight; ++y) {
    const uint8_t* src = small.pData + size_t(y) * small.nStride;
    const size_t row = size_t(y) * planes.nStride;
    for (int32_t x = 0; x < pixels; ++x) {
      planes.pBlue[row + x] = float(src[4 * x]) * kScale;
      planes.pGreen[row + x] = float(src[4 * x + 1]) * kScale;
      planes.pRed[row + x] = float(src[4 * x + 2]) * kScale;
    }
  }
}

void SmartFocusManager::PrepareBuffer() {
  m_imageInfo.Initialize(m_image.nWidth, m_image.nHeight);
  BYTEImage_RGB32& full = m_imageInfo.fullImage;
  BYTEImage_RGB32& small = m_imageInfo.smallImage;
  for (int32_t y = 0; y < m_image.nHeight; ++y)
    std::memcpy(full.pData + size_t(y) * full.nStride, m_image.pBuffer + size_t(y) * m_image.nStride,
                size_t(m_image.nWidth) * 4);
  {
    ResamplerSizeConvert reduce;
    reduce.SetThreadPool(m_pThreadPool);
    reduce.Initialize(full.nWidth, full.nHeight, full.nStride, small.nWidth, small.nHeight, small.nStride);
    reduce.Resize(full.pData, small.pData, RESIZE_SUPER_SAMPLING, 4);
  }
  {
    ColorConvert convert;
    convert.SetThreadPool(m_pThreadPool);
    convert.ConvertBGRToYV12(m_imageInfo.smallYV12.pData, small.nWidth, small.nHeight, RoundUpTo16(small.nWidth),
                             RoundUpTo16(small.nHeight), small.pData, small.nStride);
  }
  ConvertRGB32ToRGBFloatImage();
}

HRESULT SmartFocusManager::GetSmartFocusMask(SmartFocusMask& mask) {
  if (g_ambrel_config.nDumpInfo != 0)
    engutil::tq_dprintf("SmartFocusMananger::GetSmartFocusMask(%d, %d), stride: %d", mask.nWidth, mask.nHeight,
                        mask.nStride);
  if (!Usable(mask.pBuffer, mask.nWidth, mask.nHeight, mask.nStride, mask.nWidth) ||
      !Usable(m_image.pBuffer, m_image.nWidth, m_image.nHeight, m_image.nStride, int64_t{m_image.nWidth} * 4) ||
      !Usable(m_hint.pBuffer, m_hint.nWidth, m_hint.nHeight, m_hint.nStride, m_hint.nWidth))
    return E_INVALIDARG;
  if (mask.nWidth != m_image.nWidth || mask.nHeight != m_image.nHeight || m_hint.nWidth != mask.nWidth ||
      m_hint.nHeight != mask.nHeight)
    return E_INVALIDARG;

  const bool hinted = !HintIsEmpty();
  PrepareBuffer();
  const int32_t w = m_imageInfo.smallImage.nWidth, h = m_imageInfo.smallImage.nHeight, P = RoundUpTo16(w);
  SmartFocusBlock workingHint;
  if (hinted) {
    workingHint = TakeSmartFocusBlock(int64_t{h} * P);
    std::memset(workingHint.get(), 0, size_t(h) * P);
    ResamplerSizeConvert reduce;
    reduce.SetThreadPool(m_pThreadPool);
    reduce.Initialize(m_hint.nWidth, m_hint.nHeight, m_hint.nStride, w, h, P);
    reduce.Resize(m_hint.pBuffer, workingHint.get(), RESIZE_NEAREST, 1);
  }
  // The detector writes rows of the luma pitch, which is P as well.
  SmartFocusBlock workingMask = TakeSmartFocusBlock(int64_t{h} * P);
  m_detector.Initialize(&m_imageInfo);
  bool usedFaces = false;
  const ROIDetectResult result = m_detector.ProcessROI(workingMask.get(), &usedFaces, workingHint.get());
  // The detector writes the working mask only when it succeeds: enlarged
  // otherwise, the pool's stale bytes would reach the caller as a mask
  // reported as success. The failure is answered and the mask left as it was.
  if (!result.ok) return E_FAIL;

  ResamplerSizeConvert enlarge;
  enlarge.SetThreadPool(m_pThreadPool);
  enlarge.Initialize(w, h, P, mask.nWidth, mask.nHeight, mask.nStride);
  enlarge.Resize(workingMask.get(), mask.pBuffer, RESIZE_LANCZOS, 1);
  for (int32_t y = 0; y < mask.nHeight; ++y) {
    uint8_t* row = mask.pBuffer + size_t(y) * mask.nStride;
    for (int32_t x = 0; x < mask.nWidth; ++x) row[x] = row[x] > 128 ? 255 : 0;
  }
  return S_OK;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
