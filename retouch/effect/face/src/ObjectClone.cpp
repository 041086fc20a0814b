/*
 * Clones or removes an object by driving the clone engine, and pastes planar results into an
 * image. ApplyObjectAdjustment checks the planes, creates the engine on first use, then runs the
 * clone or the removal sequence on it. CalculateShiftRect maps an object's rectangle to its scaled
 * and shifted place in the image; ReviseMask goes the other way and finds the part of the
 * rectangle that lands inside. Both PasteObjectBuffer forms share one copy loop and differ in the
 * destination's layout. The engine and its loader stay in members until ReleaseClone.
 */
#include "retouch/effect/face/ObjectClone.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "retouch/effect/face/CloneEngine.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/loaders/ModuleInfo.h"

namespace {

RECT ToCloneRect(const tagVxRECT& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// The 16-bit planes of one region as the engine reads or fills them;
// strides in bytes from plane 0.
CloneImagePlanarRGB Planar(const tagVxRECT& region, const RECT& valid, tagPixelBuffer* pBGR) {
  CloneImagePlanarRGB image;
  image.rcPatch = ToCloneRect(region);
  image.rcImage = valid;
  // The engine gets one stride for three planes, so planes 1 and 2 must share plane 0's. Buffer
  // strides count 16-bit values: 1000 values are passed as 2000 bytes.
  image.nStride = pBGR[0].nStride * 2;
  image.ePixelFormat = PIXEL_FORMAT_16U;
  image.pBufferR = reinterpret_cast<uint8_t*>(pBGR[2].pBuffer);
  image.pBufferG = reinterpret_cast<uint8_t*>(pBGR[1].pBuffer);
  image.pBufferB = reinterpret_cast<uint8_t*>(pBGR[0].pBuffer);
  return image;
}

CloneMask MaskOf(const tagVxRECT& region, const tagBufferData& mask) {
  CloneMask m;
  m.rcMask = ToCloneRect(region);
  // Passed on unscaled, without the doubling the 16-bit planes need.
  m.nStride = mask.nStride;
  m.pBuffer = mask.pBuffer;
  return m;
}

// (int)ceilf(v), kept inside the int range where the cast would overflow.
int64_t CeilInt(float v) {
  // Double holds both int limits exactly; float would round 2147483647 up to 2147483648. NaN would
  // pass through the clamp, and converting it to an integer is undefined, so it becomes 0 first.
  // Infinities end at the limits. 2.1 gives 3 and -2.1 gives -2.
  const double c = std::ceil(static_cast<double>(v));
  if (std::isnan(c)) return 0;
  return static_cast<int64_t>(std::clamp(c, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

int64_t Width(const tagVxRECT& r) { return r.right - r.left; }
int64_t Height(const tagVxRECT& r) { return r.bottom - r.top; }

// A paste rectangle must lie inside the planes it reads and writes: the copy
// indexes them without further bounds.
bool InsidePlane(const tagVxRECT& r, const tagPixelBuffer& plane) {
  // Right and bottom are exclusive, so they may equal the plane's width and height.
  return r.left >= 0 && r.top >= 0 && r.right <= plane.nWidth && r.bottom <= plane.nHeight;
}

void LogPasteRects(const tagVxRECT& src, const tagVxRECT& dst) {
  DebugMsg("[PasteObjectBuffer] src: (%d, %d, %d, %d) (%d X %d)", static_cast<int>(src.left), static_cast<int>(src.top),
           static_cast<int>(src.right), static_cast<int>(src.bottom), static_cast<int>(Width(src)),
           static_cast<int>(Height(src)));
  DebugMsg("[PasteObjectBuffer] dst: (%d, %d, %d, %d) (%d X %d)", static_cast<int>(dst.left), static_cast<int>(dst.top),
           static_cast<int>(dst.right), static_cast<int>(dst.bottom), static_cast<int>(Width(dst)),
           static_cast<int>(Height(dst)));
}

// Both rectangles of one size; E_INVALIDARG after the two lines otherwise.
HRESULT CheckPasteSize(const tagVxRECT& dst, const tagVxRECT& src) {
  // The copy is one to one, without scaling, so only the sizes must agree; the positions may
  // differ.
  if (Width(dst) == Width(src) && Height(dst) == Height(src)) return S_OK;
  LogPasteRects(src, dst);
  return E_INVALIDARG;
}

// Calls value(k, x, y) -> destination for every value of plane k over the
// rectangles, converted for the destination's colour space.
template <class Destination>
HRESULT PastePlanes(COLOR_SPACE eDstSpace, const tagPixelBuffer* pSrc, const tagVxRECT& rectDst,
                    const tagVxRECT& rectSrc, Destination destination) {
  // A destination in any other colour space is left unwritten, and the answer is still S_OK.
  if (eDstSpace != sRGB_SPACE && eDstSpace != ROMMRGB_SPACE && eDstSpace != sRGB64_SPACE) return S_OK;
  // An sRGB destination takes the high byte of each 16-bit value, so 51400 is stored as 200. The
  // other two spaces take the value unchanged.
  const bool bHighByte = eDstSpace == sRGB_SPACE;
  const int64_t w = Width(rectSrc), h = Height(rectSrc);
  for (int k = 0; k < 3; ++k) {
    const tagPixelBuffer& plane = pSrc[k];
    for (int64_t i = 0; i < h; ++i) {
      // The stride counts values, not bytes, and the 64-bit row index makes the whole offset a
      // 64-bit product.
      const PIXEL* s = plane.pBuffer + (rectSrc.top + i) * plane.nStride + rectSrc.left;
      for (int64_t j = 0; j < w; ++j) {
        const PIXEL v = s[j];
        destination(k, rectDst.left + j, rectDst.top + i) = bHighByte ? static_cast<PIXEL>((v >> 8) & 0xff) : v;
      }
    }
  }
  return S_OK;
}

}  // namespace

// An unknown type gets the same mode as PREVIEW.
int CloneBlendingModeOf(int nBlendType) {
  switch (nBlendType) {
    case PRODUCTION: return 2;
    case PREVIEW: return 1;
    case NO_BLENDING: return 0;
    case EYE_BAG_PREVIEW: return 3;
    case EYE_BAG_PRODUCTION: return 4;
    default: return 1;
  }
}

HRESULT CVxObjectClone::ApplyObjectAdjustment(int nWidth, int nHeight, tagPixelBuffer* pSrcBufferBGR,
                                              const tagBufferData& srcMask, tagPixelBuffer* pDstBufferBGR,
                                              const tagBufferData& dstMask, const tagVxRECT& rectObject,
                                              const tagVxRECT& rectShift, int bRemoval, int nBlendType,
                                              int nVersion) {
  const int eMode = CloneBlendingModeOf(nBlendType);
  // Both sequences read the size from these members. They are replaced even when a check below
  // fails.
  m_nImageWidth = nWidth;
  m_nImageHeight = nHeight;
  _ChkPtrRtn_(pSrcBufferBGR);
  _ChkPtrRtn_(pDstBufferBGR);
  _ChkPtrRtn_(pSrcBufferBGR[0].pBuffer);
  _ChkPtrRtn_(pSrcBufferBGR[1].pBuffer);
  _ChkPtrRtn_(pSrcBufferBGR[2].pBuffer);
  _ChkPtrRtn_(pDstBufferBGR[0].pBuffer);
  _ChkPtrRtn_(pDstBufferBGR[1].pBuffer);
  _ChkPtrRtn_(pDstBufferBGR[2].pBuffer);
  // Without the engine nothing is cloned; that is not a result.
  _ChkHrRtn_(m_fnObtainClone(nVersion));
  if (!bRemoval) return m_fnClone(pSrcBufferBGR, srcMask, pDstBufferBGR, dstMask, rectObject, rectShift, eMode);
  return m_fnRemove(pSrcBufferBGR, srcMask, pDstBufferBGR, dstMask, rectObject, rectShift, eMode);
}

HRESULT CVxObjectClone::m_fnObtainClone(int nVersion) {
  // An engine already held is reused whatever nVersion says; another version takes effect only
  // after ReleaseClone.
  if (m_pObjectClone) return S_OK;
  std::shared_ptr<AmbrelLoader> pLoader = vxretouch::GetAmbrelLoader();
  _ChkPtrRtn_(pLoader);
  const HRESULT hr = pLoader->CreateClone(&m_pObjectClone, nVersion);
  // A success code without an engine counts as a failure too and is answered with E_POINTER.
  if (hr < 0 || !m_pObjectClone) {
    DebugMsg("[Assert] (*g_AmbrelLoaderPtr.Get()).CreateClone( &m_pObjectClone, nVersion ) , Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
    // Cleared so that the next call tries again instead of taking a leftover pointer for an
    // engine.
    m_pObjectClone = nullptr;
    return hr < 0 ? hr : E_POINTER;
  }
  // The loader is kept only once an engine exists. Holding it keeps it alive for as long as the
  // engine, which must be released through it.
  m_pLoader = std::move(pLoader);
  return S_OK;
}

// Each engine call's failure ends the sequence with its code: the engine
// fills the destination planes only when every call succeeded, and an
// answer of S_OK would have the generator paste planes never filled.
HRESULT CVxObjectClone::m_fnClone(tagPixelBuffer* pSrcBufferBGR, const tagBufferData& srcMask,
                                  tagPixelBuffer* pDstBufferBGR, const tagBufferData& dstMask,
                                  const tagVxRECT& rectObject, const tagVxRECT& rectShift, int eMode) {
  _ChkHrRtn_(m_pObjectClone->SetImageSize(m_nImageWidth, m_nImageHeight));
  // The source lies over rectObject and has an empty valid area; the result lies over rectShift
  // and is given the whole image as its valid area.
  const CloneImagePlanarRGB source = Planar(rectObject, RECT{}, pSrcBufferBGR);
  _ChkHrRtn_(m_pObjectClone->SetCloneImagePlanar(source, MaskOf(rectObject, srcMask)));
  CloneImagePlanarRGB result = Planar(rectShift, RECT{0, 0, m_nImageWidth, m_nImageHeight}, pDstBufferBGR);
  CloneMask resultMask = MaskOf(rectShift, dstMask);
  _ChkHrRtn_(m_pObjectClone->GetCloneImagePlanar(result, resultMask, static_cast<CloneBlendingMode>(eMode)));
  return S_OK;
}

// As the clone sequence: a failed engine call is the sequence's answer.
HRESULT CVxObjectClone::m_fnRemove(tagPixelBuffer* pSrcBufferBGR, const tagBufferData& srcMask,
                                   tagPixelBuffer* pDstBufferBGR, const tagBufferData& dstMask,
                                   const tagVxRECT& rectObject, const tagVxRECT& rectShift, int eMode) {
  _ChkHrRtn_(m_pObjectClone->SetImageSize(m_nImageWidth, m_nImageHeight));
  // The rectangles swap roles against the clone: pixels are read over rectShift and the result is
  // filled over rectObject. The masks follow, so dstMask goes in first as the removal mask and
  // srcMask accompanies the result.
  _ChkHrRtn_(m_pObjectClone->SetObjectRemovalImagePlanar(Planar(rectShift, RECT{}, pSrcBufferBGR)));
  _ChkHrRtn_(m_pObjectClone->SetObjectRemovalMask(MaskOf(rectObject, dstMask)));
  CloneImagePlanarRGB result = Planar(rectObject, RECT{0, 0, m_nImageWidth, m_nImageHeight}, pDstBufferBGR);
  CloneMask sourceMask = MaskOf(rectShift, srcMask);
  _ChkHrRtn_(m_pObjectClone->GetObjectRemovalImagePlanar(result, sourceMask, static_cast<CloneBlendingMode>(eMode)));
  return S_OK;
}

tagVxRECT CVxObjectClone::CalculateShiftRect(const tagVxRECT& base, int nWidth, int nHeight, int64_t dx, int64_t dy,
                                             float fScale) const {
  tagVxRECT r;
  // Whole-number arithmetic keeps an unscaled shift exact; float cannot hold every integer above
  // 16777216.
  if (fScale == 1.0f) {
    r = tagVxRECT{base.left + dx, base.top + dy, base.right + dx, base.bottom + dy};
  } else {
    // Scaling is about the centre, then shifted. Base 10 to 20 with scale 2 and dx 5 has centre 15
    // and gives 10 to 30. ReviseMask must use this same centre to undo the mapping.
    const int64_t cx = (base.left + base.right + 1) / 2, cy = (base.top + base.bottom + 1) / 2;
    const auto scaled = [fScale](int64_t d) { return CeilInt(static_cast<float>(d) * fScale); };
    r = tagVxRECT{dx + cx + scaled(base.left - cx), dy + cy + scaled(base.top - cy), dx + cx + scaled(base.right - cx),
                  dy + cy + scaled(base.bottom - cy)};
  }
  // Left and top stop one short of the size, right and bottom at the size. In an image 100 wide,
  // 120 to 140 becomes 99 to 100, one column, while -30 to -10 becomes 0 to 0, which is empty.
  r.left = std::min<int64_t>(std::max<int64_t>(r.left, 0), nWidth - 1);
  r.right = std::min<int64_t>(std::max<int64_t>(r.right, 0), nWidth);
  r.top = std::min<int64_t>(std::max<int64_t>(r.top, 0), nHeight - 1);
  r.bottom = std::min<int64_t>(std::max<int64_t>(r.bottom, 0), nHeight);
  return r;
}

HRESULT CVxObjectClone::ReviseMask(int nWidth, int nHeight, const tagVxRECT& base, int64_t dx, int64_t dy,
                                   float fScale, tagVxRECT& rectObject) const {
  // The bounds are divided by the scale.
  if (fScale == 0.0f || !std::isfinite(fScale)) return E_INVALIDARG;
  const int64_t cx = (base.left + base.right + 1) / 2, cy = (base.top + base.bottom + 1) / 2;
  const auto unscaled = [fScale](int64_t d) { return CeilInt(static_cast<float>(d) / fScale); };
  tagVxRECT r;
  // Solves the shift mapping for the image edges, then holds the answer within base. Base 10 to
  // 20, scale 2, dx -15 and width 100: the left edge maps back to 15 and the right edge to 65, so
  // 15 to 20 remains. With a positive scale, a base shifted wholly outside collapses to an empty
  // span at one of its own edges.
  r.left = std::min(std::max(cx + unscaled(-(cx + dx)), base.left), base.right);
  r.right = std::max(std::min(cx + unscaled(nWidth - dx - cx), base.right), base.left);
  r.top = std::min(std::max(cy + unscaled(-(cy + dy)), base.top), base.bottom);
  r.bottom = std::max(std::min(cy + unscaled(nHeight - dy - cy), base.bottom), base.top);
  // Written last, because rectObject may be the same object as base, which the lines above still
  // read.
  rectObject = r;
  return S_OK;
}

HRESULT CVxObjectClone::PasteObjectBuffer(tagPixelBuffer* pObjectDstBufferBGR,
                                          const tagPixelBuffer* pObjectSrcBufferBGR, const tagVxRECT& rectDst,
                                          const tagVxRECT& rectSrc) const {
  _ChkPtrRtn_(pObjectDstBufferBGR);
  _ChkPtrRtn_(pObjectSrcBufferBGR);
  _ChkPtrRtn_(pObjectDstBufferBGR[0].pBuffer);
  _ChkPtrRtn_(pObjectDstBufferBGR[1].pBuffer);
  _ChkPtrRtn_(pObjectDstBufferBGR[2].pBuffer);
  _ChkPtrRtn_(pObjectSrcBufferBGR[0].pBuffer);
  _ChkPtrRtn_(pObjectSrcBufferBGR[1].pBuffer);
  _ChkPtrRtn_(pObjectSrcBufferBGR[2].pBuffer);
  _ChkHrRtn_(CheckPasteSize(rectDst, rectSrc));
  // Tested before the bounds, so an empty rectangle succeeds wherever it lies.
  if (IsEmptyVxRect(rectSrc)) return S_OK;
  // All planes are checked before the first write, so a refused paste leaves the destination
  // untouched.
  for (int k = 0; k < 3; ++k) {
    if (!InsidePlane(rectDst, pObjectDstBufferBGR[k]) || !InsidePlane(rectSrc, pObjectSrcBufferBGR[k])) {
      LogPasteRects(rectSrc, rectDst);
      return E_INVALIDARG;
    }
  }
  // Plane 0's colour space decides the conversion for all three planes.
  return PastePlanes(pObjectDstBufferBGR[0].eColorSpace, pObjectSrcBufferBGR, rectDst, rectSrc,
                     [pObjectDstBufferBGR](int k, int64_t x, int64_t y) -> PIXEL& {
                       tagPixelBuffer& plane = pObjectDstBufferBGR[k];
                       return plane.pBuffer[y * plane.nStride + x];
                     });
}

HRESULT CVxObjectClone::PasteObjectBuffer(tagPixelBuffer& objectDstBuffer, const tagPixelBuffer* pObjectSrcBufferBGR,
                                          const tagVxRECT& rectDst, const tagVxRECT& rectSrc) const {
  _ChkPtrRtn_(pObjectSrcBufferBGR);
  _ChkPtrRtn_(pObjectSrcBufferBGR[0].pBuffer);
  _ChkPtrRtn_(pObjectSrcBufferBGR[1].pBuffer);
  _ChkPtrRtn_(pObjectSrcBufferBGR[2].pBuffer);
  _ChkPtrRtn_(objectDstBuffer.pBuffer);
  _ChkHrRtn_(CheckPasteSize(rectDst, rectSrc));
  if (IsEmptyVxRect(rectSrc)) return S_OK;
  // The destination's bounds are in pixels, although each pixel takes four values in its row.
  bool bInside = InsidePlane(rectDst, objectDstBuffer);
  for (int k = 0; k < 3; ++k) bInside = bInside && InsidePlane(rectSrc, pObjectSrcBufferBGR[k]);
  if (!bInside) {
    LogPasteRects(rectSrc, rectDst);
    return E_INVALIDARG;
  }
  return PastePlanes(objectDstBuffer.eColorSpace, pObjectSrcBufferBGR, rectDst, rectSrc,
                     [&objectDstBuffer](int k, int64_t x, int64_t y) -> PIXEL& {
                       // Four values per pixel, with the stride counted in values: plane 2 at x 10
                       // goes to offset 42 of its row. The fourth value is never written.
                       return objectDstBuffer.pBuffer[y * objectDstBuffer.nStride + 4 * x + k];
                     });
}

void CVxObjectClone::ReleaseClone() {
  // The engine goes back through its loader before the loader is let go. A second call finds both
  // empty and does nothing; a later adjustment creates a new engine.
  if (m_pObjectClone && m_pLoader) m_pLoader->ReleaseClone(&m_pObjectClone);
  m_pObjectClone = nullptr;
  m_pLoader.reset();
}
