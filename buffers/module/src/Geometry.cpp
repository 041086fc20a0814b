// Rotation, mirroring and regions.
#include <climits>
#include <cmath>
#include <cstdint>

#include "platform/ImagePrimitives.h"
#include "ModuleSupport.h"
#include "buffers/UtilityPixelGeometry.h"
#include "PyQelBufferUtility.h"
#include "support/PyCallback.h"  // PyAutoUnlock

namespace {

// Shared by the five ippiRotate calls in m_fnRotateUseIPP, so that byte and planar buffers of
// every pixel size are resampled alike.
constexpr int kRotateInterpolation = IPPI_INTER_LINEAR | IPPI_SMOOTH_EDGE;

// 1, 2 or 3 for whole quarter turns of `angle` degrees, else 0.
int QuarterTurns(double angle) {
  // A result of 0 has two meanings: the angle is no multiple of 90, or it is a whole number of
  // full turns such as 360.
  if (std::fmod(angle, 90.0) != 0.0) return 0;
  double turns = std::fmod(angle, 360.0);
  // fmod keeps the sign of its first argument, so -90 stays -90 and becomes 270 here, which is 3
  // turns; 450 is already reduced to 90, which is 1.
  if (turns < 0) turns += 360.0;
  return int(turns / 90.0);
}

// True when a row of `width` pixels of `bpp` bytes has a step that fits
// the primitives' int.
bool StepFits(int64_t width, int64_t bpp) { return width * bpp <= INT_MAX; }

}  // namespace

// Picks the rotation for the buffer's allocate type and returns a new buffer of nWidth by nHeight
// with one reference, or null. Those sizes are the caller's choice and are not derived from the
// angle. An angle of exactly 0 ignores them and hands back the argument itself with a reference
// added.
CQELImageBuffer* PyQelBufferUtility::Rotate(CQELImageBuffer* pBuffer, int nWidth, int nHeight,
                                            float fAngle) {
  VX_FUNCTION_ENTRY("CQELImageBuffer *PyQelBufferUtility::Rotate(CQELImageBuffer *, int, int, float)");
  if (!pBuffer || !m_Allocator) return nullptr;
  if (fAngle == 0.0f) return vxbu::AddRefBuffer(pBuffer);
  // No turn has a NaN or infinite angle: the primitives would turn it into
  // pixel coordinates, an undefined conversion, so it is refused as any
  // angle no rotation handles, before anything is made.
  if (!std::isfinite(fAngle)) {
    dprintf("[RotateUseIPP]unsupported angle: %f", double(fAngle));
    return nullptr;
  }
  const double dAngle = fAngle;
  CQELImageBuffer* pSrc = pBuffer;
  vxbu::ImageRef pNew;
  // Chunk buffers take the first path only for multiples of 90. A chunk buffer at 45 degrees goes
  // to m_fnRotateUseIPP, which refuses its allocate type, so chunk pictures are never resampled.
  const HRESULT hr = std::fmod(dAngle, 90.0) == 0.0 && pBuffer->GetAllocateType() == BUFFER_ALLOCATE_TYPE_CHUNK
                         ? m_fnRotateWithChunk(pSrc, pNew.Out(), nWidth, nHeight, dAngle)
                         : m_fnRotateUseIPP(pSrc, pNew.Out(), nWidth, nHeight, dAngle);
  // A good hr does not prove there is a picture: both helpers return S_OK with a null target when
  // the allocation fails, and the caller then gets that null from Detach.
  if (hr < 0) return nullptr;
  VX_FUNCTION_END();
  return pNew.Detach();
}

// Turns a chunk buffer by moving whole pixels. The outcome is read from pDst, not from the result
// code: a failed allocation and an unsupported turn both give S_OK with pDst null. The new buffer
// stays in a local reference until the turn has succeeded, so pDst never shows a half-made
// picture.
HRESULT PyQelBufferUtility::m_fnRotateWithChunk(CQELImageBuffer*& pSrc, CQELImageBuffer*& pDst,
                                                int nWidth, int nHeight, double dAngle) {
  VX_FUNCTION_ENTRY(
      "HRESULT PyQelBufferUtility::m_fnRotateWithChunk(CQELImageBuffer *&, CQELImageBuffer *&, int, int, double)");
  if (!m_Allocator) {
    VxPrintNullPointer("m_pBufferAllocator");
    return E_POINTER;
  }
  const int kind = pSrc->GetAllocateType();
  pDst = nullptr;
  vxbu::ImageRef pNew;
  const HRESULT hr =
      vxbu::AllocateImage(m_Allocator.Get(), pNew.Out(), nWidth, nHeight, pSrc->GetBytesPerPixel(), kind);
  if (hr < 0 || !pNew) {
    dprintf("[RotateWithChunk][%d] allocate fail %x", kind, unsigned(hr));
    return S_OK;
  }
  const int quarters = QuarterTurns(dAngle);
  bool bDone = false;
  {
    // This block ends both locks before pNew can give the new buffer back on the failure path
    // below.
    vxbu::LockedBuffer src(pSrc), dst(pNew.Get());
    dprintf("[RotateWithChunk][%d] rotate angle %f", kind, dAngle < 0 ? std::fmod(dAngle + 360.0, 360.0) : dAngle);
    // Only 90, 180 and 270 as given (-270 and -90 included), and only into
    // a target of the turned size; 360 or 450 are not turns of this kind.
    const bool bPlain = dAngle > -360.0 && dAngle < 360.0;
    // QuarterTurn also answers false when the target has the wrong size: a 640 by 480 picture
    // turned by 90 needs a target of 480 by 640.
    bDone = bPlain && quarters && vxbu::QuarterTurn(src.View(), dst.View(), quarters);
    if (bDone) vxbu::CopyPictureInfo(pSrc, pNew.Get());
  }
  if (!bDone) {
    dprintf("[RotateWithChunk]unsupported angle: %f", dAngle);
    return S_OK;
  }
  pDst = pNew.Detach();
  VX_FUNCTION_END();
  return S_OK;
}

// Rotates byte and planar buffers about their centre into a target of any size, by plain copies
// where a quarter turn fits and by resampling otherwise. E_FAIL means an unsupported layout, a
// size too large or a failed primitive; a failed allocation gives S_OK with pDst null.
HRESULT PyQelBufferUtility::m_fnRotateUseIPP(CQELImageBuffer*& pSrc, CQELImageBuffer*& pDst,
                                             int nWidth, int nHeight, double dAngle) {
  VX_FUNCTION_ENTRY(
      "HRESULT PyQelBufferUtility::m_fnRotateUseIPP(CQELImageBuffer *&, CQELImageBuffer *&, int, int, double)");
  if (!m_Allocator) {
    VxPrintNullPointer("m_pBufferAllocator");
    return E_POINTER;
  }
  // Signed 64-bit values keep the arithmetic below from wrapping: nWidth - w may be negative, and
  // w - 1 is -1 for an empty picture.
  const int64_t w = pSrc->GetWidth(), h = pSrc->GetHeight(), b = pSrc->GetBytesPerPixel();
  const int kind = pSrc->GetAllocateType();
  // Pixel sizes the primitives have no form for would give an empty
  // picture: refuse them before making anything.
  const bool bSupported = kind == BUFFER_ALLOCATE_TYPE_PLANAR ? (b == 4 || b == 8)
                                                              : (b == 1 || b == 4 || b == 8);
  // Chunk buffers are turned away here whatever their pixel size, which is how Rotate comes to
  // refuse them at angles other than multiples of 90.
  if (!bSupported || (kind != BUFFER_ALLOCATE_TYPE_BYTE && kind != BUFFER_ALLOCATE_TYPE_PLANAR)) {
    dprintf("[RotateUseIPP][%d] unsupported BPP %d", kind, int(b));
    return E_FAIL;
  }
  // Both row steps and the source size are narrowed to int further down, so the wider of the two
  // rows is tested. At 8 bytes per pixel the limit is 268435455 pixels.
  if (!StepFits(std::max<int64_t>(w, nWidth), b) || w > INT_MAX || h > INT_MAX) return E_FAIL;
  // The buffer goes straight into the caller's reference. A later failure can therefore just
  // return, and Rotate's ImageRef gives the buffer back.
  const HRESULT hr = vxbu::AllocateImage(m_Allocator.Get(), pDst, nWidth, nHeight, b, kind);
  if (hr < 0 || !pDst) {
    dprintf("[RotateUseIPP][%d] allocate fail %x", kind, unsigned(hr));
    pDst = nullptr;
    return S_OK;
  }
  double xShift = 0, yShift = 0;
  // The first shift keeps the source centre in place during the turn, and the two additions then
  // move it to the target's centre. For 100 by 50 into 50 by 100 the centre (49.5, 24.5) is moved
  // by (-25, 25) to (24.5, 49.5), the middle of the new picture.
  ippiGetRotateShift((w - 1) * 0.5, (h - 1) * 0.5, dAngle, &xShift, &yShift);
  xShift += (nWidth - w) * 0.5;
  yShift += (nHeight - h) * 0.5;
  dprintf("[RotateUseIPP][Angle: %f] rotate shift %f, %f", dAngle, xShift, yShift);
  // The primitives report a zero size as an error. An empty source or target is a valid request
  // here, so it leaves early with the new buffer and the picture info.
  if (w == 0 || h == 0 || nWidth == 0 || nHeight == 0) {
    vxbu::CopyPictureInfo(pSrc, pDst);
    VX_FUNCTION_END();
    return S_OK;
  }

  IppStatus status = ippStsNoErr;
  {
    // The interpreter lock goes first and comes back last: waiting for it
    // while holding a buffer could deadlock with a thread that holds it and
    // waits for the buffer.
    PyAutoUnlock unlock;
    vxbu::LockedBuffer src(pSrc), dst(pDst);
    const IppiSize size{int(w), int(h)};
    const IppiRect srcRect{0, 0, int(w), int(h)}, dstRect{0, 0, nWidth, nHeight};
    const int quarters = QuarterTurns(dAngle);
    const vxbu::PixelView sv = src.View(), dv = dst.View();
    // If QuarterTurn refuses, for example because the target keeps the unturned size, control
    // falls to the resampling branch. Planar buffers are resampled even at quarter turns.
    if (kind == BUFFER_ALLOCATE_TYPE_BYTE && quarters && vxbu::QuarterTurn(sv, dv, quarters)) {
      // A whole turn into the turned size moves every pixel onto a pixel:
      // the same result as the resampling below, by plain copies.
    } else if (kind == BUFFER_ALLOCATE_TYPE_BYTE) {
      // Rows are packed without padding, so a step is just pixel size times width. The earlier
      // StepFits test makes both casts lossless.
      const int srcStep = int(b * w), dstStep = int(b * nWidth);
      void* ps = src.Data();
      void* pd = dst.Data();
      // Eight bytes are four 16-bit channels and four bytes are four 8-bit channels; the last
      // branch can only be 1, since other sizes were refused above.
      if (b == 8)
        status = ippiRotate_16u_C4R(static_cast<Ipp16u*>(ps), size, srcStep, srcRect,
                                    static_cast<Ipp16u*>(pd), dstStep, dstRect, dAngle, xShift,
                                    yShift, kRotateInterpolation);
      else if (b == 4)
        status = ippiRotate_8u_C4R(static_cast<Ipp8u*>(ps), size, srcStep, srcRect,
                                   static_cast<Ipp8u*>(pd), dstStep, dstRect, dAngle, xShift,
                                   yShift, kRotateInterpolation);
      else
        status = ippiRotate_8u_C1R(static_cast<Ipp8u*>(ps), size, srcStep, srcRect,
                                   static_cast<Ipp8u*>(pd), dstStep, dstRect, dAngle, xShift,
                                   yShift, kRotateInterpolation);
    } else {
      // The tables start as null so that a buffer that supplies no planes is caught below and not
      // dereferenced.
      BYTE** ppSrcPlanes = nullptr;
      BYTE** ppDstPlanes = nullptr;
      pSrc->GetPlanarBuffer(ppSrcPlanes);
      pDst->GetPlanarBuffer(ppDstPlanes);
      if (!ppSrcPlanes || !ppDstPlanes) {
        status = ippStsNullPtrErr;
      } else if (b == 8) {
        // Each plane holds one channel, so the step is 2 bytes times the width and not the full
        // pixel size of 8.
        status = ippiRotate_16u_P4R(reinterpret_cast<const Ipp16u* const*>(ppSrcPlanes), size,
                                    int(2 * w), srcRect,
                                    reinterpret_cast<Ipp16u* const*>(ppDstPlanes),
                                    2 * nWidth, dstRect, dAngle, xShift, yShift,
                                    kRotateInterpolation);
      } else {
        status = ippiRotate_8u_P4R(ppSrcPlanes, size, int(w), srcRect, ppDstPlanes, nWidth,
                                   dstRect, dAngle, xShift, yShift, kRotateInterpolation);
      }
    }
    // Negative statuses are errors and positive ones are warnings, so a warning still counts as a
    // finished picture.
    if (status >= 0) vxbu::CopyPictureInfo(pSrc, pDst);
  }
  if (status < 0) {
    dprintf("[RotateUseIPP] rotation failed %d", status);
    return E_FAIL;
  }
  VX_FUNCTION_END();
  return S_OK;
}

// Returns a mirrored copy of the same size, pixel size and allocate type, or null. State 0 hands
// back the argument with a reference added, before its layout is looked at, so it works for
// buffers the other states refuse.
CQELImageBuffer* PyQelBufferUtility::Mirror(CQELImageBuffer* pBuffer, int nFlipState) {
  VX_FUNCTION_ENTRY("CQELImageBuffer *PyQelBufferUtility::Mirror(CQELImageBuffer *, int)");
  if (!pBuffer || !m_Allocator) return nullptr;
  const int64_t w = pBuffer->GetWidth(), h = pBuffer->GetHeight(), b = pBuffer->GetBytesPerPixel();
  // The unsigned cast lets one comparison refuse negative states too: -1 becomes 4294967295.
  if (unsigned(nFlipState) >= 4) {
    dprintf("[Mirror]unsupported flip state %d", nFlipState);
    return nullptr;
  }
  if (nFlipState == 0) return vxbu::AddRefBuffer(pBuffer);
  const int kind = pBuffer->GetAllocateType();
  // Chunk buffers pass with any pixel size because MirrorPixels decides for them later; the others
  // need a size that one of the primitives below handles.
  const bool bSupported = kind == BUFFER_ALLOCATE_TYPE_CHUNK || b == 3 || b == 4 || b == 6 || b == 8;
  if (!bSupported || kind < BUFFER_ALLOCATE_TYPE_BYTE || kind > BUFFER_ALLOCATE_TYPE_PLANAR) {
    dprintf("[Mirror] unsupported BPP %d", int(b));
    return nullptr;
  }
  if (!StepFits(w, b) || h > INT_MAX) return nullptr;
  vxbu::ImageRef pNew;
  const HRESULT hr = vxbu::AllocateImage(m_Allocator.Get(), pNew.Out(), w, h, b, kind);
  if (!pNew) {
    dprintf("[Mirror] allocate fail %x", unsigned(hr));
    return nullptr;
  }
  // Flip states 1, 2, 3 against the primitives' axes.
  static const IppiAxis kAxis[] = {ippAxsVertical, ippAxsVertical, ippAxsHorizontal, ippAxsBoth};
  // State 1 swaps left and right, 2 turns the picture upside down and 3 does both. Entry 0 only
  // fills the table, since state 0 has already returned.
  const IppiAxis axis = kAxis[nFlipState];
  IppStatus status = ippStsNoErr;
  // An empty picture skips the primitives, which reject zero sizes, and still gets its picture
  // info below.
  if (w > 0 && h > 0) {
    // Declared before the buffer locks for the same reason as in m_fnRotateUseIPP: it must be
    // destroyed after them.
    PyAutoUnlock unlock;
    vxbu::LockedBuffer src(pBuffer), dst(pNew.Get());
    const IppiSize size{int(w), int(h)};
    if (kind == BUFFER_ALLOCATE_TYPE_CHUNK) {
      // The refusal is turned into an error status so that the one check after the block covers
      // all three layouts.
      if (!vxbu::MirrorPixels(src.View(), dst.View(), nFlipState)) status = ippStsBadArgErr;
    } else if (kind == BUFFER_ALLOCATE_TYPE_BYTE) {
      const int step = int(b * w);
      auto* ps8 = static_cast<const Ipp8u*>(src.Data());
      auto* pd8 = static_cast<Ipp8u*>(dst.Data());
      auto* ps16 = static_cast<const Ipp16u*>(src.Data());
      auto* pd16 = static_cast<Ipp16u*>(dst.Data());
      // Sizes 3 and 4 have 8-bit channels, 6 and 8 have 16-bit ones. The default case can only be
      // 8 after the test above.
      switch (b) {
        case 3: status = ippiMirror_8u_C3R(ps8, step, pd8, step, size, axis); break;
        case 4: status = ippiMirror_8u_C4R(ps8, step, pd8, step, size, axis); break;
        case 6: status = ippiMirror_16u_C3R(ps16, step, pd16, step, size, axis); break;
        default: status = ippiMirror_16u_C4R(ps16, step, pd16, step, size, axis); break;
      }
    } else {
      BYTE** ppSrc = nullptr;
      BYTE** ppDst = nullptr;
      pBuffer->GetPlanarBuffer(ppSrc);
      pNew->GetPlanarBuffer(ppDst);
      // The pixel size gives the plane count: 3 and 6 bytes mean three planes, 4 and 8 mean four.
      // Each plane is mirrored as a one-channel picture, and the loop stops at the first error.
      const int planes = (b == 3 || b == 6) ? 3 : 4;
      for (int p = 0; p < planes && status >= 0; ++p) {
        if (!ppSrc || !ppDst) {
          status = ippStsNullPtrErr;
        } else if (b <= 4) {
          status = ippiMirror_8u_C1R(ppSrc[p], int(w), ppDst[p], int(w), size, axis);
        } else {
          // Steps are in bytes, hence twice the width for 16-bit samples.
          status = ippiMirror_16u_C1R(reinterpret_cast<Ipp16u*>(ppSrc[p]), int(2 * w),
                                      reinterpret_cast<Ipp16u*>(ppDst[p]), int(2 * w), size, axis);
        }
      }
    }
  }
  if (status < 0) {
    dprintf("[Mirror] unsupported BPP %d", int(b));
    return nullptr;
  }
  vxbu::CopyPictureInfo(pBuffer, pNew.Get());
  VX_FUNCTION_END();
  return pNew.Detach();
}

// Copies a rectangle into a new buffer of the same allocate type and pixel size. The rectangle is
// not clipped: one that RectInside refuses gives null. Planar buffers are refused, because the
// copy works on a single view of whole pixels.
CQELImageBuffer* PyQelBufferUtility::GetROI(CQELImageBuffer* pBuffer, int x, int y, int nWidth,
                                            int nHeight) {
  VX_FUNCTION_ENTRY("CQELImageBuffer *PyQelBufferUtility::GetROI(CQELImageBuffer *, int, int, int, int)");
  if (!m_Allocator || !pBuffer) return nullptr;
  if (!vxbu::RectInside(x, y, nWidth, nHeight, pBuffer->GetWidth(), pBuffer->GetHeight())) {
    dprintf("[PyQelBufferUtility] roi out of boundary (%d, %d, %d, %d)", x, y, nWidth, nHeight);
    return nullptr;
  }
  const int kind = pBuffer->GetAllocateType();
  if (kind != BUFFER_ALLOCATE_TYPE_BYTE && kind != BUFFER_ALLOCATE_TYPE_CHUNK) {
    dprintf("[PyQelBufferUtility] unsupported allocate type");
    return nullptr;
  }
  CQELImageBuffer* pNew = nullptr;
  vxbu::AllocateImage(m_Allocator.Get(), pNew, nWidth, nHeight, pBuffer->GetBytesPerPixel(), kind);
  // The allocator's result code is not kept; a null buffer is the sign of failure.
  if (!pNew) {
    dprintf("[PyQelBufferUtility] buffer allocate fail");
    return nullptr;
  }
  {
    vxbu::LockedBuffer src(pBuffer), dst(pNew);
    // The views go through the row tables where there are any, so one copy serves byte and chunk
    // buffers alike.
    vxbu::CopyPixels(src.View(), x, y, dst.View(), 0, 0, nWidth, nHeight);
    vxbu::CopyPictureInfo(pBuffer, pNew);
  }
  VX_FUNCTION_END();
  return pNew;
}

// Crops like GetROI, with two differences: the result has allocate type 0 whatever type the source
// had, and both buffers must supply a row table.
CQELImageBuffer* PyQelBufferUtility::CropImageBufferToThumb(CQELImageBuffer* pBuffer, int nLeft,
                                                            int nTop, int nWidth, int nHeight) {
  VX_FUNCTION_ENTRY(
      "CQELImageBuffer *PyQelBufferUtility::CropImageBufferToThumb(CQELImageBuffer *, int, int, int, int)");
  if (!pBuffer) return nullptr;
  if (pBuffer->GetAllocateType() == BUFFER_ALLOCATE_TYPE_PLANAR) {
    dprintf("Planar buffer does not support to crop");
    return nullptr;
  }
  // The whole address: 0x%x of a 64-bit pointer would print only half of it.
  dprintf(" InputSrc Buffer : 0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pBuffer)));
  dprintf(" l, t, w, h : %d, %d, %d, %d", nLeft, nTop, nWidth, nHeight);
  if (!vxbu::RectInside(nLeft, nTop, nWidth, nHeight, pBuffer->GetWidth(), pBuffer->GetHeight())) {
    dprintf("Error : Thumb Cropped Size larger than InputBuffer !! (l,t,w,h)=(%d, %d, %d, %d)",
            nLeft, nTop, nWidth, nHeight);
    return nullptr;
  }
  if (!m_Allocator) return nullptr;
  vxbu::ImageRef pNew;
  const HRESULT hr =
      vxbu::AllocateImage(m_Allocator.Get(), pNew.Out(), nWidth, nHeight, pBuffer->GetBytesPerPixel(), 0);
  // The code is only logged; whether to go on is decided by the pointer on the next test.
  if (hr < 0)
    VxPrintFailedCall("m_pBufferAllocator->allocateImageBuffer(pOutThumbBuffer, nWidth, nHeight, nBPPInput)", hr);
  if (!pNew) return nullptr;
  bool bDone = false;
  {
    vxbu::LockedBuffer src(pBuffer), dst(pNew.Get());
    bDone = src.Rows() && dst.Rows();
    if (bDone) {
      vxbu::CopyPixels(src.View(), nLeft, nTop, dst.View(), 0, 0, nWidth, nHeight);
      vxbu::CopyPictureInfo(pBuffer, pNew.Get());
    }
  }
  // A crop of zero height has no rows to copy, so a missing row table counts as a failure only
  // when there are some.
  if (!bDone && nHeight > 0) {
    dprintf(" can't get the stride table");
    return nullptr;
  }
  VX_FUNCTION_END();
  return pNew.Detach();
}
