// The engine object's blur slots: bokeh, the focus weight maps, the
// circular, zoom and motion blurs, and their two switches. Each forwards to
// its manager and answers the manager's result, one call at a time
// (m_csBlurBusy); the facade checks only what must hold before a manager
// walks or sizes anything (null places, rows that hold their pixels,
// working sets the machine can hold, the modes and shapes that exist) and
// writes no log line. The three releases and the switches answer S_OK
// whatever the manager does; a release then gives the memory manager's
// unused blocks back to the system (the core releases after every render
// with a blur: pooled, tens of MB would lie under the next renders).
// Records arrive by value: the radial manager is handed this call's own
// copy, so nothing it changes in the record reaches the caller.
#include "engutil/core/RecordChecks.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Every blur picture is BGRA with 16 bits a channel.
constexpr int64_t kBlurPixelBytes = 8;
// A blur keeps its own copy of the source and planes of the same size
// besides (the pyramid, the gamma-corrected rows): at least 16 bytes a
// pixel.
constexpr uint64_t kBlurWorkingBytesPerPixel = 16;

// `shortRows` for rows of `width` pixels that do not fit their stride,
// E_OUTOFMEMORY for a source whose working set the machine cannot hold,
// else S_OK; records without pixels are the manager's to refuse.
HRESULT SourceRefusal(const void* pixels, int64_t width, int64_t height, int64_t stride, bool rowTable,
                      HRESULT shortRows = E_INVALIDARG) {
  if (!pixels || width <= 0 || height <= 0) return S_OK;
  if (!rowTable && !engutil::StrideHoldsRow(width, kBlurPixelBytes, stride)) return shortRows;
  return engutil::WorkingSetFits(width, height, kBlurWorkingBytesPerPixel) ? S_OK : E_OUTOFMEMORY;
}
// A bokeh source's short rows are one of its record's faults, which all
// answer E_FAIL.
HRESULT SourceRefusal(const BokehImage& image) {
  return SourceRefusal(image.pData, image.nWidth, image.nHeight, image.nStride, false, E_FAIL);
}
HRESULT SourceRefusal(const BokehImageChunk& image) {
  return SourceRefusal(image.ppRows, image.nWidth, image.nHeight, 0, true);
}
HRESULT SourceRefusal(const RadialBlurImage& image) {
  return SourceRefusal(image.pData, image.nWidth, image.nHeight, image.nStride, false);
}
HRESULT SourceRefusal(const RadialBlurImageChunk& image) {
  return SourceRefusal(image.ppRows, image.nWidth, image.nHeight, 0, true);
}

// A radial result's rows start at the rectangle's first pixel and hold the
// rectangle's width.
HRESULT ResultRefusal(const RadialBlurImage& image) {
  if (!image.pData || image.right <= image.left) return S_OK;
  const uint64_t wide = uint64_t(image.right) - uint64_t(image.left);
  return wide <= uint64_t(INT32_MAX) && engutil::StrideHoldsRow(int64_t(wide), kBlurPixelBytes, image.nStride)
             ? S_OK
             : E_INVALIDARG;
}

// Preview 0 and production 1; the four aperture shapes 0 to 3.
bool KnownBokeh(BokehProcessMode eMode, BokehShape eShape) {
  return (int32_t(eMode) == 0 || int32_t(eMode) == 1) && int32_t(eShape) >= 0 && int32_t(eShape) <= 3;
}

}  // namespace

HRESULT Ambrel::SetBokehImage(BokehImage image) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_BokehManager.SetBokehImage(image);
  });
}

HRESULT Ambrel::GetBokehImage(BokehImage image, BokehProcessMode eMode, BokehShape eShape, int32_t nStrength) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (!KnownBokeh(eMode, eShape)) return E_INVALIDARG;
    return m_BokehManager.GetBokehImage(image, eMode, eShape, nStrength);
  });
}

HRESULT Ambrel::SetBokehImageChunk(BokehImageChunk image) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_BokehManager.SetBokehImageChunk(image);
  });
}

HRESULT Ambrel::GetBokehImageChunk(BokehImageChunk image, BokehProcessMode eMode, BokehShape eShape,
                                   int32_t nStrength) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (!KnownBokeh(eMode, eShape)) return E_INVALIDARG;
    return m_BokehManager.GetBokehImageChunk(image, eMode, eShape, nStrength);
  });
}

HRESULT Ambrel::ReleaseBokehBuffers() {
  return GuardedSetter([&] {
    m_BokehManager.ReleaseBuffer();
    engutil::g_memory_manager.FreeUnused();
  });
}

HRESULT Ambrel::GetCircleFocusWeightImage(FocusWeightImage image, int32_t nReferenceWidth, int32_t nReferenceHeight,
                                          const CircleFocusParameter& parameter) {
  if (engutil::IsNullPlace(&parameter)) return E_POINTER;
  return ExclusiveSlot(m_csBlurBusy, [&] {
    return m_FocusEffectManager.GetCircleFocusWeightImage(image, nReferenceWidth, nReferenceHeight, parameter);
  });
}

HRESULT Ambrel::GetLinearFocusWeightImage(FocusWeightImage image, int32_t nReferenceWidth, int32_t nReferenceHeight,
                                          const LinearFocusParameter& parameter) {
  if (engutil::IsNullPlace(&parameter)) return E_POINTER;
  return ExclusiveSlot(m_csBlurBusy, [&] {
    return m_FocusEffectManager.GetLinearFocusWeightImage(image, nReferenceWidth, nReferenceHeight, parameter);
  });
}

HRESULT Ambrel::ReleaseFocusEffectBuffers() {
  return GuardedSetter([&] {
    m_FocusEffectManager.ReleaseBuffer();
    engutil::g_memory_manager.FreeUnused();
  });
}

HRESULT Ambrel::SetCircularBlurImage(RadialBlurImage image, float fCenterX, float fCenterY) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetCircularBlurImage(image, fCenterX, fCenterY);
  });
}

HRESULT Ambrel::SetCircularBlurImageChunk(RadialBlurImageChunk image, float fCenterX, float fCenterY) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetCircularBlurImageChunk(image, fCenterX, fCenterY);
  });
}

HRESULT Ambrel::GetCircularBlurImage(RadialBlurImage image, float fStrength, float fBlurDirection) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = ResultRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.GetCircularBlurImage(image, fStrength, fBlurDirection);
  });
}

HRESULT Ambrel::GetCircularBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fBlurDirection) {
  return ExclusiveSlot(m_csBlurBusy,
                       [&] { return m_RadialBlurManager.GetCircularBlurImageChunk(image, fStrength, fBlurDirection); });
}

HRESULT Ambrel::SetZoomBlurImage(RadialBlurImage image, float fCenterX, float fCenterY) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetZoomBlurImage(image, fCenterX, fCenterY);
  });
}

HRESULT Ambrel::SetZoomBlurImageChunk(RadialBlurImageChunk image, float fCenterX, float fCenterY) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetZoomBlurImageChunk(image, fCenterX, fCenterY);
  });
}

HRESULT Ambrel::GetZoomBlurImage(RadialBlurImage image, float fStrength, float fBlurDirection) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = ResultRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.GetZoomBlurImage(image, fStrength, fBlurDirection);
  });
}

HRESULT Ambrel::GetZoomBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fBlurDirection) {
  return ExclusiveSlot(m_csBlurBusy,
                       [&] { return m_RadialBlurManager.GetZoomBlurImageChunk(image, fStrength, fBlurDirection); });
}

HRESULT Ambrel::SetMotionBlurImage(RadialBlurImage image, uint32_t nLength, float fDirection) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetMotionBlurImage(image, nLength, fDirection);
  });
}

HRESULT Ambrel::SetMotionBlurImageChunk(RadialBlurImageChunk image, uint32_t nLength, float fDirection) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetMotionBlurImageChunk(image, nLength, fDirection);
  });
}

HRESULT Ambrel::SetMotionBlurImage(RadialBlurImage image, float fStrength, float fDirection) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetMotionBlurImage(image, fStrength, fDirection);
  });
}

HRESULT Ambrel::SetMotionBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fDirection) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetMotionBlurImageChunk(image, fStrength, fDirection);
  });
}

HRESULT Ambrel::SetMotionBlurImage(RadialBlurImage image, float fStrength, float fDirection, int32_t nWholeWidth,
                                   int32_t nWholeHeight) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetMotionBlurImage(image, fStrength, fDirection, nWholeWidth, nWholeHeight);
  });
}

HRESULT Ambrel::SetMotionBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fDirection,
                                        int32_t nWholeWidth, int32_t nWholeHeight) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetMotionBlurImageChunk(image, fStrength, fDirection, nWholeWidth, nWholeHeight);
  });
}

HRESULT Ambrel::GetMotionBlurImage(RadialBlurImage image) {
  return ExclusiveSlot(m_csBlurBusy, [&] {
    if (const HRESULT refused = ResultRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.GetMotionBlurImage(image);
  });
}

HRESULT Ambrel::GetMotionBlurImageChunk(RadialBlurImageChunk image) {
  return ExclusiveSlot(m_csBlurBusy, [&] { return m_RadialBlurManager.GetMotionBlurImageChunk(image); });
}

HRESULT Ambrel::ReleaseRadialBlurBuffers() {
  return GuardedSetter([&] {
    m_RadialBlurManager.ReleaseBuffer();
    engutil::g_memory_manager.FreeUnused();
  });
}

HRESULT Ambrel::SetBokehEnableNewAlgorithm(bool bEnable) {
  return GuardedSetter([&] { m_BokehManager.SetEnableNewAlgorithm(bEnable); });
}

HRESULT Ambrel::SetRadialBlurEnableBrightness(bool bEnable) {
  return GuardedSetter([&] { m_RadialBlurManager.SetRadialBlurEnableBrightness(bEnable); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
