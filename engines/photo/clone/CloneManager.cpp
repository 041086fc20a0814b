#include "photo/clone/CloneManager.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "engutil/core/Common.h"
#include "engutil/core/RecordChecks.h"
#include "photo/clone/CloneSettings.h"
#include "photo/clone/PatchForms.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

bool NonEmpty(const RECT& r) { return r.left < r.right && r.top < r.bottom; }

// The signed 64-bit test: the patch reaches into the image on both axes.
bool Overlaps(const RECT& patch, const RECT& image) {
  return patch.right > image.left && patch.left < image.right && patch.bottom > image.top && patch.top < image.bottom;
}

// A rectangle's side when it fits 32 bits, else -1.
int64_t Side(int64_t low, int64_t high) {
  const uint64_t side = uint64_t(high) - uint64_t(low);
  return side <= uint64_t(std::numeric_limits<int32_t>::max()) ? int64_t(side) : -1;
}

// Rows `nStride` apart that hold a row of the patch (the patch is not
// empty). Beyond the checks of its records, the manager refuses a source or
// mask whose rows are narrower than the patch (E_INVALIDARG, as for any
// malformed record): the patch tool walks the patch at the record's stride
// and would read past the caller's buffer. A format the patch tool does not
// read (0 bytes a pixel) has nothing walked. A side past 32 bits is left to
// the Get, which works in 32-bit sides and refuses it there.
template <typename Image>
bool RowsHold(const Image& image) {
  const int64_t wide = Side(image.rcPatch.left, image.rcPatch.right);
  const int32_t unit = PatchForm<Image>::UnitBytes(image.ePixelFormat);
  return unit == 0 || wide < 0 || engutil::StrideHoldsRow(wide, unit, image.nStride);
}
bool RowsHold(const CloneMask& mask) {
  const int64_t wide = Side(mask.rcMask.left, mask.rcMask.right);
  return wide < 0 || engutil::StrideHoldsRow(wide, 1, mask.nStride);
}

template <typename Image>
void ClearPatch(Image& image, int32_t width, int32_t height);

template <>
void ClearPatch(CloneImage& image, int32_t width, int32_t height) {
  CloneManager::FillBlack(image.pBuffer, width, height, image.nStride, image.ePixelFormat);
}
template <>
void ClearPatch(CloneImagePlanarRGB& image, int32_t width, int32_t height) {
  CloneManager::FillBlackPlanar(image.pBufferR, image.pBufferG, image.pBufferB, width, height, image.nStride,
                                image.ePixelFormat);
}

void ClearRows(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t unitBytes) {
  if (pixels == nullptr || width <= 0 || height <= 0 || unitBytes == 0) return;
  for (int32_t y = 0; y < height; ++y) std::memset(pixels + int64_t(y) * stride, 0, size_t(width) * size_t(unitBytes));
}

// The call line of a Get: the two rectangles and the mode, each value as a
// 32-bit integer.
void LogGet(const char* name, const RECT& patch, const RECT& mask, CloneBlendingMode mode) {
  if (g_ambrel_config.nDumpInfo == 0) return;
  engutil::tq_dprintf("CloneManager::%s patch(%d, %d, %d, %d) mask(%d, %d, %d, %d) mode(%d)", name,
                      int32_t(patch.left), int32_t(patch.top), int32_t(patch.right), int32_t(patch.bottom),
                      int32_t(mask.left), int32_t(mask.top), int32_t(mask.right), int32_t(mask.bottom),
                      int32_t(mode));
}

bool Process(PatchTool& tool, bool removal, CloneImage source, CloneImage& image, CloneMask& mask,
             CloneBlendingMode mode) {
  return removal ? tool.ProcessObjectRemoval(source, image, mask, mode) : tool.ProcessClone(source, image, mask, mode);
}
bool Process(PatchTool& tool, bool removal, CloneImagePlanarRGB source, CloneImagePlanarRGB& image, CloneMask& mask,
             CloneBlendingMode mode) {
  return removal ? tool.ProcessObjectRemoval(source, image, mask, mode) : tool.ProcessClone(source, image, mask, mode);
}

}  // namespace

HRESULT CloneManager::SetImageSize(int32_t width, int32_t height) {
  if (width < 1 || width > 32767 || height < 1 || height > 32767) return E_INVALIDARG;
  return m_PatchTool.SetImageSize(width, height) ? S_OK : E_FAIL;
}

void CloneManager::ReleaseBuffer() {
  m_PatchTool.ReleaseBuffer();
  engutil::g_memory_manager.FreeUnused();
}

void CloneManager::SetCloneInternalParameter(CloneInternalParameter parameter) {
  m_PatchTool.SetCloneInternalParameter(parameter);
}

void CloneManager::m_fnSetImageReady(bool ready) {
  std::lock_guard<std::recursive_mutex> lock(m_ImageLock);
  m_bImageReady = ready;
}

void CloneManager::m_fnSetMaskReady(bool ready) {
  std::lock_guard<std::recursive_mutex> lock(m_MaskLock);
  m_bMaskReady = ready;
}

bool CloneManager::m_fnReady() {
  bool image = false, mask = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_ImageLock);
    image = m_bImageReady;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_MaskLock);
    mask = m_bMaskReady;
  }
  return image && mask;
}

template <typename Image>
HRESULT CloneManager::m_fnSetImage(const Image& image, Image& slot) {
  if (!NonEmpty(image.rcPatch) || !PatchForm<Image>::HasPlanes(image) || !RowsHold(image)) {
    m_fnSetImageReady(false);
    return E_INVALIDARG;
  }
  slot = image;
  m_fnSetImageReady(true);
  return S_OK;
}

template <typename Image>
HRESULT CloneManager::m_fnSetClone(const Image& image, const CloneMask& mask, Image& slot) {
  if (!NonEmpty(image.rcPatch) || !NonEmpty(mask.rcMask) || !PatchForm<Image>::HasPlanes(image) ||
      mask.pBuffer == nullptr || !RowsHold(image) || !RowsHold(mask)) {
    m_fnSetImageReady(false);
    m_fnSetMaskReady(false);
    return E_INVALIDARG;
  }
  slot = image;
  m_CloneMask = mask;
  if (!m_PatchTool.SetCloneMask(mask)) {
    m_fnSetImageReady(false);
    m_fnSetMaskReady(false);
    return E_FAIL;
  }
  m_fnSetImageReady(true);
  m_fnSetMaskReady(true);
  return S_OK;
}

HRESULT CloneManager::SetObjectRemovalImage(CloneImage image) { return m_fnSetImage(image, m_Image); }
HRESULT CloneManager::SetObjectRemovalImagePlanar(CloneImagePlanarRGB image) {
  return m_fnSetImage(image, m_ImagePlanar);
}
HRESULT CloneManager::SetCloneImage(CloneImage image, CloneMask mask) { return m_fnSetClone(image, mask, m_Image); }
HRESULT CloneManager::SetCloneImagePlanar(CloneImagePlanarRGB image, CloneMask mask) {
  return m_fnSetClone(image, mask, m_ImagePlanar);
}

HRESULT CloneManager::SetObjectRemovalMask(CloneMask mask) {
  if (!NonEmpty(mask.rcMask) || mask.pBuffer == nullptr || !RowsHold(mask)) {
    m_fnSetMaskReady(false);
    return E_INVALIDARG;
  }
  m_ObjectRemovalMask = mask;
  if (!m_PatchTool.SetObjectRemovalMask(mask)) {
    m_fnSetMaskReady(false);
    return E_FAIL;
  }
  m_fnSetMaskReady(true);
  return S_OK;
}

template <typename Image>
HRESULT CloneManager::m_fnGet(Image& image, CloneMask& mask, CloneBlendingMode mode, bool removal) {
  const char* name = removal ? "GetObjectRemovalImage" : "GetCloneImage";
  m_fnStartPool();
  constexpr bool planar = std::is_same_v<Image, CloneImagePlanarRGB>;
  if constexpr (settings::kCloneLogsEveryGet || planar) LogGet(name, image.rcPatch, mask.rcMask, mode);
  if (!NonEmpty(image.rcPatch) || !NonEmpty(mask.rcMask) || !Overlaps(image.rcPatch, image.rcImage) ||
      !RowsHold(mask))
    return E_INVALIDARG;
  // The patch is cleared and worked on in 32-bit sides, rows a stride apart
  // that must hold a row of the patch (a narrower one would have it written
  // past the caller's buffer: refused as a malformed record).
  const uint64_t wide = uint64_t(image.rcPatch.right) - uint64_t(image.rcPatch.left);
  const uint64_t high = uint64_t(image.rcPatch.bottom) - uint64_t(image.rcPatch.top);
  constexpr uint64_t kMaxSide = uint64_t(std::numeric_limits<int32_t>::max());
  if (wide > kMaxSide || high > kMaxSide ||
      int64_t(image.nStride) < int64_t(wide) * PatchForm<Image>::UnitBytes(image.ePixelFormat))
    return E_INVALIDARG;
  const int32_t width = PatchWidth(image.rcPatch), height = PatchHeight(image.rcPatch);
  const Image& source = [this]() -> const Image& {
    if constexpr (planar)
      return m_ImagePlanar;
    else
      return m_Image;
  }();
  const CloneMask& stored = removal ? m_ObjectRemovalMask : m_CloneMask;
  const bool ready = PatchForm<Image>::HasPlanes(source) && PatchForm<Image>::HasPlanes(image) &&
                     mask.pBuffer != nullptr && stored.pBuffer != nullptr && m_fnReady() &&
                     PatchWidth(source.rcPatch) != 0 && PatchHeight(source.rcPatch) != 0 && width != 0 &&
                     height != 0;
  if (!ready) {
    // The caller never shows stale pixels.
    ClearPatch(image, width, height);
    return E_FAIL;
  }
  const bool pasted = Process(m_PatchTool, removal, source, image, mask, mode);
  if (g_ambrel_config.nDumpInfo != 0) {
    if constexpr (settings::kCloneLogsEveryGet)
      engutil::tq_dprintf("CloneManager::%s completed", name);
    else if (planar && !removal && pasted)
      engutil::tq_dprintf("CloneManager::GetCloneImage completed");
  }
  // A paste the patch tool refused is answered as the failure it is, not
  // as S_OK: the caller would otherwise show a patch that was never made.
  return pasted ? S_OK : E_FAIL;
}

HRESULT CloneManager::GetObjectRemovalImage(CloneImage& image, CloneMask& mask, CloneBlendingMode mode) {
  return m_fnGet(image, mask, mode, true);
}
HRESULT CloneManager::GetObjectRemovalImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask,
                                                  CloneBlendingMode mode) {
  return m_fnGet(image, mask, mode, true);
}
HRESULT CloneManager::GetCloneImage(CloneImage& image, CloneMask& mask, CloneBlendingMode mode) {
  return m_fnGet(image, mask, mode, false);
}
HRESULT CloneManager::GetCloneImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask, CloneBlendingMode mode) {
  return m_fnGet(image, mask, mode, false);
}

void CloneManager::FillBlack(uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                             ClonePixelFormat format) {
  ClearRows(pixels, width, height, stride, PatchForm<CloneImage>::UnitBytes(format));
}

void CloneManager::FillBlackPlanar(uint8_t* red, uint8_t* green, uint8_t* blue, int32_t width, int32_t height,
                                   int32_t stride, ClonePixelFormat format) {
  if (red == nullptr || green == nullptr || blue == nullptr) return;
  const int32_t bytes = PatchForm<CloneImagePlanarRGB>::UnitBytes(format);
  for (uint8_t* plane : {red, green, blue}) ClearRows(plane, width, height, stride, bytes);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
