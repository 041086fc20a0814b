// The engine object's blur slots: bokeh, the focus weight maps, the
// circular, zoom and motion blurs, and their two switches. Each forwards to
// its manager and answers the manager's result; no lock and no log line
// (one caller at a time, as the core's render thread calls). The facade's
// only refusals are the ones at their sites below, each keeping a manager
// from reading or writing outside the caller's memory. Memory running out
// inside a manager answers E_OUTOFMEMORY. The three releases and the
// switches answer S_OK whatever the manager does. Records arrive by value:
// the radial manager is handed this call's own copy, so nothing it changes
// in the record reaches the caller.
#include "engutil/core/RecordChecks.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Every radial picture is BGRA with 16 bits a channel.
constexpr int64_t kBlurPixelBytes = 8;
// A radial blur keeps its own pictures of the source's size (the polar
// pictures, the turned and blurred copies of the motion blur): at least 16
// bytes a pixel.
constexpr uint64_t kBlurWorkingBytesPerPixel = 16;

// A radial source's rows must hold their pixels: at a narrower stride the
// manager's rows overlap and its last row is read past the caller's
// buffer, so such a record is refused with the kind's answer for a record
// it refuses (`shortRows`). A working set past the machine's memory answers
// E_OUTOFMEMORY before anything is sized: the platform hands out such
// pictures row by row and ends the process when they are touched, where
// the interface answers E_OUTOFMEMORY. Records without pixels are the
// manager's to refuse.
HRESULT SourceRefusal(const void* pixels, int64_t width, int64_t height, int64_t stride, bool rowTable,
                      HRESULT shortRows) {
  if (!pixels || width <= 0 || height <= 0) return S_OK;
  if (!rowTable && !engutil::StrideHoldsRow(width, kBlurPixelBytes, stride)) return shortRows;
  return engutil::WorkingSetFits(width, height, kBlurWorkingBytesPerPixel) ? S_OK : E_OUTOFMEMORY;
}
// Circular and zoom sources refuse a record with E_FAIL, motion sources
// with E_INVALIDARG.
HRESULT SourceRefusal(const RadialBlurImage& image, HRESULT shortRows) {
  return SourceRefusal(image.pData, image.nWidth, image.nHeight, image.nStride, false, shortRows);
}
HRESULT SourceRefusal(const RadialBlurImageChunk& image) {
  return SourceRefusal(image.ppRows, image.nWidth, image.nHeight, 0, true, S_OK);
}

// A circular or zoom result's rows start at the rectangle's first pixel and
// hold the rectangle's width: a narrower stride would have the manager
// write past the caller's buffer, so the record is refused with E_FAIL, the
// answer these kinds give a record they refuse. (The motion blur's manager
// makes this check itself.)
HRESULT ResultRefusal(const RadialBlurImage& image) {
  if (!image.pData || image.right <= image.left) return S_OK;
  const uint64_t wide = uint64_t(image.right) - uint64_t(image.left);
  return wide <= uint64_t(INT32_MAX) && engutil::StrideHoldsRow(int64_t(wide), kBlurPixelBytes, image.nStride)
             ? S_OK
             : E_FAIL;
}

// The memory manager's unused blocks go back to the system after a
// release: the core releases after every render with a blur, and pooled
// they would lie under the next renders, tens of MB. The answer stays the
// release's S_OK.
void GiveBackPooledBlocks() { engutil::g_memory_manager.FreeUnused(); }

}  // namespace

HRESULT Ambrel::SetBokehImage(BokehImage image) {
  return GuardedSlot([&] {
    return m_BokehManager.SetBokehImage(image);
  });
}

HRESULT Ambrel::GetBokehImage(BokehImage image, BokehProcessMode eMode, BokehShape eShape, int32_t nStrength) {
  return GuardedSlot([&] {
    return m_BokehManager.GetBokehImage(image, eMode, eShape, nStrength);
  });
}

HRESULT Ambrel::SetBokehImageChunk(BokehImageChunk image) {
  return GuardedSlot([&] {
    return m_BokehManager.SetBokehImageChunk(image);
  });
}

HRESULT Ambrel::GetBokehImageChunk(BokehImageChunk image, BokehProcessMode eMode, BokehShape eShape,
                                   int32_t nStrength) {
  return GuardedSlot([&] {
    return m_BokehManager.GetBokehImageChunk(image, eMode, eShape, nStrength);
  });
}

HRESULT Ambrel::ReleaseBokehBuffers() {
  return GuardedSetter([&] {
    m_BokehManager.ReleaseBuffer();
    GiveBackPooledBlocks();
  });
}

HRESULT Ambrel::GetCircleFocusWeightImage(FocusWeightImage image, int32_t nReferenceWidth, int32_t nReferenceHeight,
                                          const CircleFocusParameter& parameter) {
  // A null place for the parameter would be read by the manager: refused
  // with E_POINTER before anything is touched.
  if (engutil::IsNullPlace(&parameter)) return E_POINTER;
  return GuardedSlot([&] {
    return m_FocusEffectManager.GetCircleFocusWeightImage(image, nReferenceWidth, nReferenceHeight, parameter);
  });
}

HRESULT Ambrel::GetLinearFocusWeightImage(FocusWeightImage image, int32_t nReferenceWidth, int32_t nReferenceHeight,
                                          const LinearFocusParameter& parameter) {
  // As for the circle focus.
  if (engutil::IsNullPlace(&parameter)) return E_POINTER;
  return GuardedSlot([&] {
    return m_FocusEffectManager.GetLinearFocusWeightImage(image, nReferenceWidth, nReferenceHeight, parameter);
  });
}

HRESULT Ambrel::ReleaseFocusEffectBuffers() {
  return GuardedSetter([&] {
    m_FocusEffectManager.ReleaseBuffer();
    GiveBackPooledBlocks();
  });
}

HRESULT Ambrel::SetCircularBlurImage(RadialBlurImage image, float fCenterX, float fCenterY) {
  return GuardedSlot([&] {
    if (const HRESULT refused = SourceRefusal(image, E_FAIL); refused != S_OK) return refused;
    return m_RadialBlurManager.SetCircularBlurImage(image, fCenterX, fCenterY);
  });
}

HRESULT Ambrel::SetCircularBlurImageChunk(RadialBlurImageChunk image, float fCenterX, float fCenterY) {
  return GuardedSlot([&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetCircularBlurImageChunk(image, fCenterX, fCenterY);
  });
}

HRESULT Ambrel::GetCircularBlurImage(RadialBlurImage image, float fStrength, float fBlurDirection) {
  return GuardedSlot([&] {
    if (const HRESULT refused = ResultRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.GetCircularBlurImage(image, fStrength, fBlurDirection);
  });
}

HRESULT Ambrel::GetCircularBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fBlurDirection) {
  return GuardedSlot([&] { return m_RadialBlurManager.GetCircularBlurImageChunk(image, fStrength, fBlurDirection); });
}

HRESULT Ambrel::SetZoomBlurImage(RadialBlurImage image, float fCenterX, float fCenterY) {
  return GuardedSlot([&] {
    if (const HRESULT refused = SourceRefusal(image, E_FAIL); refused != S_OK) return refused;
    return m_RadialBlurManager.SetZoomBlurImage(image, fCenterX, fCenterY);
  });
}

HRESULT Ambrel::SetZoomBlurImageChunk(RadialBlurImageChunk image, float fCenterX, float fCenterY) {
  return GuardedSlot([&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetZoomBlurImageChunk(image, fCenterX, fCenterY);
  });
}

HRESULT Ambrel::GetZoomBlurImage(RadialBlurImage image, float fStrength, float fBlurDirection) {
  return GuardedSlot([&] {
    if (const HRESULT refused = ResultRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.GetZoomBlurImage(image, fStrength, fBlurDirection);
  });
}

HRESULT Ambrel::GetZoomBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fBlurDirection) {
  return GuardedSlot([&] { return m_RadialBlurManager.GetZoomBlurImageChunk(image, fStrength, fBlurDirection); });
}

HRESULT Ambrel::SetMotionBlurImage(RadialBlurImage image, uint32_t nLength, float fDirection) {
  return GuardedSlot([&] {
    if (const HRESULT refused = SourceRefusal(image, E_INVALIDARG); refused != S_OK) return refused;
    return m_RadialBlurManager.SetMotionBlurImage(image, nLength, fDirection);
  });
}

HRESULT Ambrel::SetMotionBlurImageChunk(RadialBlurImageChunk image, uint32_t nLength, float fDirection) {
  return GuardedSlot([&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetMotionBlurImageChunk(image, nLength, fDirection);
  });
}

HRESULT Ambrel::SetMotionBlurImage(RadialBlurImage image, float fStrength, float fDirection) {
  return GuardedSlot([&] {
    if (const HRESULT refused = SourceRefusal(image, E_INVALIDARG); refused != S_OK) return refused;
    return m_RadialBlurManager.SetMotionBlurImage(image, fStrength, fDirection);
  });
}

HRESULT Ambrel::SetMotionBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fDirection) {
  return GuardedSlot([&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetMotionBlurImageChunk(image, fStrength, fDirection);
  });
}

HRESULT Ambrel::SetMotionBlurImage(RadialBlurImage image, float fStrength, float fDirection, int32_t nWholeWidth,
                                   int32_t nWholeHeight) {
  return GuardedSlot([&] {
    if (const HRESULT refused = SourceRefusal(image, E_INVALIDARG); refused != S_OK) return refused;
    return m_RadialBlurManager.SetMotionBlurImage(image, fStrength, fDirection, nWholeWidth, nWholeHeight);
  });
}

HRESULT Ambrel::SetMotionBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fDirection,
                                        int32_t nWholeWidth, int32_t nWholeHeight) {
  return GuardedSlot([&] {
    if (const HRESULT refused = SourceRefusal(image); refused != S_OK) return refused;
    return m_RadialBlurManager.SetMotionBlurImageChunk(image, fStrength, fDirection, nWholeWidth, nWholeHeight);
  });
}

HRESULT Ambrel::GetMotionBlurImage(RadialBlurImage image) {
  return GuardedSlot([&] {
    return m_RadialBlurManager.GetMotionBlurImage(image);
  });
}

HRESULT Ambrel::GetMotionBlurImageChunk(RadialBlurImageChunk image) {
  return GuardedSlot([&] { return m_RadialBlurManager.GetMotionBlurImageChunk(image); });
}

HRESULT Ambrel::ReleaseRadialBlurBuffers() {
  return GuardedSetter([&] {
    m_RadialBlurManager.ReleaseBuffer();
    GiveBackPooledBlocks();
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
