// Rotation, mirroring and regions.
#include <climits>
#include <cmath>
#include <cstdio>

#include "ImagePrimitives.h"
#include "ModuleSupport.h"
#include "PixelGeometry.h"
#include "PyCallback.h"  // PyAutoUnlock
#include "PyQelBufferUtility.h"

using namespace vxbu;

namespace {

// Makes turned, mirrored or cropped copies of picture buffers, choosing the pixel routine by how
// the source was allocated: row-table copies for chunk buffers, the image primitives for most byte
// and planar ones. The entry points share one path: check the arguments, allocate a target, lock
// both buffers in a scope, write the pixels, copy the picture info, and release the target if a
// step failed. Scripts see failure only as a null result, with the reason going to the debug log.
// A rotation by 0 or a flip state of 0 makes no copy and hands back the source itself with another
// reference.
constexpr int kRotateInterpolation = IPPI_INTER_LINEAR | IPPI_SMOOTH_EDGE;

// 1, 2 or 3 for whole quarter turns of `angle` degrees, else 0.
int QuarterTurns(double angle) {
  // The test is exact, so 90.5 gives 0 and is left to resampling.
  if (std::fmod(angle, 90.0) != 0.0) return 0;
  double turns = std::fmod(angle, 360.0);
  // fmod keeps the sign of its first argument, so negative angles are brought into range here: -90
  // becomes 270 and gives 3. Whole circles come out as 0, and 450 wraps to 90 and gives 1.
  if (turns < 0) turns += 360.0;
  return int(turns / 90.0);
}

// True when a row of `width` pixels of `bpp` bytes has a step that fits
// the primitives' int.
bool StepFits(int64_t width, int64_t bpp) { return width * bpp <= INT_MAX; }

}  // namespace

// The target size is the caller's choice and is not derived from the angle. The result is either
// the source with one more reference or a new buffer, so the caller releases it the same way in
// both cases.
CQELImageBuffer* PyQelBufferUtility::Rotate(CQELImageBuffer* pBuffer, int nWidth, int nHeight,
                                            float fAngle) {
  static const char kDecl[] = "CQELImageBuffer *PyQelBufferUtility::Rotate(CQELImageBuffer *, int, int, float)";
  LogEntry(kDecl);
  if (!pBuffer || !m_pBufferAllocator) return nullptr;
  if (fAngle == 0.0f) return AddRefBuffer(pBuffer);
  const double dAngle = fAngle;
  CQELImageBuffer* pSrc = pBuffer;
  CQELImageBuffer* pNew = nullptr;
  // A chunk buffer at any other angle also goes to m_fnRotateUseIPP, which refuses that kind, so
  // chunk pictures turn by right angles only.
  const HRESULT hr = std::fmod(dAngle, 90.0) == 0.0 && pBuffer->GetAllocateType() == BUFFER_ALLOCATE_TYPE_CHUNK
                         ? m_fnRotateWithChunk(pSrc, pNew, nWidth, nHeight, dAngle)
                         : m_fnRotateUseIPP(pSrc, pNew, nWidth, nHeight, dAngle);
  // m_fnRotateUseIPP can fail with its target already allocated and leaves it in pNew, so it is
  // released here. Both helpers can also return S_OK with pNew null; that falls through and gives
  // the script null without an end-of-call log entry.
  if (hr < 0) {
    ReleaseBuffer(pNew);
    return nullptr;
  }
  if (pNew) LogEnd(kDecl);
  return pNew;
}

// Turns a chunk picture by copying pixels, without resampling. A failed allocation or an
// unsupported angle is reported as S_OK with pDst null, so callers must test pDst as well as the
// result.
HRESULT PyQelBufferUtility::m_fnRotateWithChunk(CQELImageBuffer*& pSrc, CQELImageBuffer*& pDst,
                                                int nWidth, int nHeight, double dAngle) {
  static const char kDecl[] =
      "HRESULT PyQelBufferUtility::m_fnRotateWithChunk(CQELImageBuffer *&, CQELImageBuffer *&, "
      "int, int, double)";
  LogEntry(kDecl);
  if (!m_pBufferAllocator) {
    std::printf("[Assert]FUNCTION : %s , Null Pointer : m_pBufferAllocator\n", "file: ");
    return E_POINTER;
  }
  const int kind = pSrc->GetAllocateType();
  const HRESULT hr = AllocateImage(m_pBufferAllocator, pDst, nWidth, nHeight,
                                   pSrc->GetBytesPerPixel(), kind);
  if (hr < 0 || !pDst) {
    dprintf("[RotateWithChunk][%d] allocate fail %x", kind, unsigned(hr));
    pDst = nullptr;
    return S_OK;
  }
  const int quarters = QuarterTurns(dAngle);
  bool bDone = false;
  {
    LockedBuffer src(pSrc), dst(pDst);
    dprintf("[RotateWithChunk][%d] rotate angle %f", kind, dAngle < 0 ? std::fmod(dAngle + 360.0, 360.0) : dAngle);
    // Only 90, 180 and 270 as given (-270 and -90 included), and only into
    // a target of the turned size; 360 or 450 are not turns of this kind.
    const bool bPlain = dAngle > -360.0 && dAngle < 360.0;
    // The range test is what stops 450, since QuarterTurns alone would accept it as 1. The target
    // size matters too: a 640 × 480 picture turned by 90 needs a 480 × 640 target.
    bDone = bPlain && quarters && QuarterTurn(src.View(), dst.View(), quarters);
    if (bDone) CopyPictureInfo(pSrc, pDst);
  }
  if (!bDone) {
    dprintf("[RotateWithChunk]unsupported angle: %f", dAngle);
    // The release waits until the scope above has ended, so neither buffer is still locked when
    // the target goes away.
    ReleaseBuffer(pDst);
    return S_OK;
  }
  LogEnd(kDecl);
  return S_OK;
}

// Rotates about the picture's centre with linear interpolation and centres the result in the
// target. Unlike the chunk helper it returns a failure code when the pixel work fails, and leaves
// the target for Rotate to release.
HRESULT PyQelBufferUtility::m_fnRotateUseIPP(CQELImageBuffer*& pSrc, CQELImageBuffer*& pDst,
                                             int nWidth, int nHeight, double dAngle) {
  static const char kDecl[] =
      "HRESULT PyQelBufferUtility::m_fnRotateUseIPP(CQELImageBuffer *&, CQELImageBuffer *&, int, "
      "int, double)";
  LogEntry(kDecl);
  if (!m_pBufferAllocator) {
    std::printf("[Assert]FUNCTION : %s , Null Pointer : m_pBufferAllocator\n", "file: ");
    return E_POINTER;
  }
  const int64_t w = pSrc->GetWidth(), h = pSrc->GetHeight(), b = pSrc->GetBytesPerPixel();
  const int kind = pSrc->GetAllocateType();
  // Pixel sizes the primitives have no form for would give an empty
  // picture: refuse them before making anything.
  const bool bSupported = kind == BUFFER_ALLOCATE_TYPE_PLANAR ? (b == 4 || b == 8)
                                                              : (b == 1 || b == 4 || b == 8);
  if (!bSupported || (kind != BUFFER_ALLOCATE_TYPE_BYTE && kind != BUFFER_ALLOCATE_TYPE_PLANAR)) {
    dprintf("[RotateUseIPP][%d] unsupported BPP %d", kind, int(b));
    return E_FAIL;
  }
  // The primitives take sizes and row steps as int. With 8-byte pixels the widest row that passes
  // is 268435455 pixels, and the wider of source and target decides. The int casts further down
  // rely on this check.
  if (!StepFits(std::max<int64_t>(w, nWidth), b) || w > INT_MAX || h > INT_MAX) return E_FAIL;
  const HRESULT hr = AllocateImage(m_pBufferAllocator, pDst, nWidth, nHeight, b, kind);
  if (hr < 0 || !pDst) {
    dprintf("[RotateUseIPP][%d] allocate fail %x", kind, unsigned(hr));
    pDst = nullptr;
    return S_OK;
  }
  double xShift = 0, yShift = 0;
  // The primitives rotate about the origin, so this asks for the shift that keeps the source's
  // centre pixel position fixed.
  ippiGetRotateShift((w - 1) * 0.5, (h - 1) * 0.5, dAngle, &xShift, &yShift);
  // Half the size difference moves that centre to the target's centre. From 100 to 140 pixels wide
  // adds 20, so the source centre at 49.5 lands on 69.5, the middle of columns 0 to 139.
  xShift += (nWidth - w) * 0.5;
  yShift += (nHeight - h) * 0.5;
  dprintf("[RotateUseIPP][Angle: %f] rotate shift %f, %f", dAngle, xShift, yShift);
  // An empty source or target has no pixels to move, and the primitives report an error for zero
  // sizes. It still counts as success, with the picture info copied.
  if (w == 0 || h == 0 || nWidth == 0 || nHeight == 0) {
    CopyPictureInfo(pSrc, pDst);
    LogEnd(kDecl);
    return S_OK;
  }

  IppStatus status = ippStsNoErr;
  {
    // The interpreter lock goes first and comes back last: waiting for it
    // while holding a buffer could deadlock with a thread that holds it and
    // waits for the buffer.
    PyAutoUnlock unlock;
    // Declared after the unlock object on purpose: destructors run in reverse, so the buffers are
    // let go before the interpreter lock is taken back.
    LockedBuffer src(pSrc), dst(pDst);
    const IppiSize size{int(w), int(h)};
    const IppiRect srcRect{0, 0, int(w), int(h)}, dstRect{0, 0, nWidth, nHeight};
    const int quarters = QuarterTurns(dAngle);
    const PixelView sv = src.View(), dv = dst.View();
    // The call in the condition does the work. When it returns false, for instance because the
    // target is not of the turned size, the next branch resamples instead. There is no range test
    // as in the chunk helper, so 450 is handled as 90 here.
    if (kind == BUFFER_ALLOCATE_TYPE_BYTE && quarters && QuarterTurn(sv, dv, quarters)) {
      // A whole turn into the turned size moves every pixel onto a pixel:
      // the same result as the resampling below, by plain copies.
    } else if (kind == BUFFER_ALLOCATE_TYPE_BYTE) {
      // Byte buffers hold packed rows, so the step is simply pixel size times width.
      const int srcStep = int(b * w), dstStep = int(b * nWidth);
      void* ps = src.Data();
      void* pd = dst.Data();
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
      // Each plane holds one channel, so its step counts one sample per pixel: 2 × width bytes for
      // 16-bit channels, width for 8-bit ones.
      BYTE** ppSrcPlanes = nullptr;
      BYTE** ppDstPlanes = nullptr;
      pSrc->GetPlanarBuffer(ppSrcPlanes);
      pDst->GetPlanarBuffer(ppDstPlanes);
      if (!ppSrcPlanes || !ppDstPlanes) {
        status = ippStsNullPtrErr;
      } else if (b == 8) {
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
    // Negative statuses are errors and positive ones warnings, so a warning still yields a
    // picture.
    if (status >= 0) CopyPictureInfo(pSrc, pDst);
  }
  if (status < 0) {
    dprintf("[RotateUseIPP] rotation failed %d", status);
    return E_FAIL;
  }
  LogEnd(kDecl);
  return S_OK;
}

// Flips into a new buffer of the same size, pixel size and allocation kind.
CQELImageBuffer* PyQelBufferUtility::Mirror(CQELImageBuffer* pBuffer, int nFlipState) {
  static const char kDecl[] = "CQELImageBuffer *PyQelBufferUtility::Mirror(CQELImageBuffer *, int)";
  LogEntry(kDecl);
  if (!pBuffer || !m_pBufferAllocator) return nullptr;
  const int64_t w = pBuffer->GetWidth(), h = pBuffer->GetHeight(), b = pBuffer->GetBytesPerPixel();
  // The unsigned cast lets one comparison reject negative states too, as -1 becomes a huge value.
  if (unsigned(nFlipState) >= 4) {
    dprintf("[Mirror]unsupported flip state %d", nFlipState);
    return nullptr;
  }
  if (nFlipState == 0) return AddRefBuffer(pBuffer);
  const int kind = pBuffer->GetAllocateType();
  // Chunk buffers pass with any pixel size at this point, because MirrorPixels makes its own
  // decision later. The other kinds need three or four channels, which rules out grey.
  const bool bSupported = kind == BUFFER_ALLOCATE_TYPE_CHUNK || b == 3 || b == 4 || b == 6 || b == 8;
  if (!bSupported || kind < BUFFER_ALLOCATE_TYPE_BYTE || kind > BUFFER_ALLOCATE_TYPE_PLANAR) {
    dprintf("[Mirror] unsupported BPP %d", int(b));
    return nullptr;
  }
  if (!StepFits(w, b) || h > INT_MAX) return nullptr;
  CQELImageBuffer* pNew = nullptr;
  const HRESULT hr = AllocateImage(m_pBufferAllocator, pNew, w, h, b, kind);
  if (!pNew) {
    dprintf("[Mirror] allocate fail %x", unsigned(hr));
    return nullptr;
  }
  // Flip states 1, 2, 3 against the primitives' axes.
  static const IppiAxis kAxis[] = {ippAxsVertical, ippAxsVertical, ippAxsHorizontal, ippAxsBoth};
  // State 1 swaps left and right, 2 swaps top and bottom, 3 does both. Entry 0 only pads the
  // table, since state 0 has already returned.
  const IppiAxis axis = kAxis[nFlipState];
  IppStatus status = ippStsNoErr;
  if (w > 0 && h > 0) {
    PyAutoUnlock unlock;
    LockedBuffer src(pBuffer), dst(pNew);
    const IppiSize size{int(w), int(h)};
    if (kind == BUFFER_ALLOCATE_TYPE_CHUNK) {
      // A refusal is turned into an error status so that all kinds share the one failure path
      // below.
      if (!MirrorPixels(src.View(), dst.View(), nFlipState)) status = ippStsBadArgErr;
    } else if (kind == BUFFER_ALLOCATE_TYPE_BYTE) {
      const int step = int(b * w);
      auto* ps8 = static_cast<const Ipp8u*>(src.Data());
      auto* pd8 = static_cast<Ipp8u*>(dst.Data());
      auto* ps16 = static_cast<const Ipp16u*>(src.Data());
      auto* pd16 = static_cast<Ipp16u*>(dst.Data());
      // The default case means 8 bytes, the only size left after the support check.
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
      const int planes = (b == 3 || b == 6) ? 3 : 4;
      // Planes are flipped one at a time as single-channel pictures, and the loop stops at the
      // first error.
      for (int p = 0; p < planes && status >= 0; ++p) {
        if (!ppSrc || !ppDst) {
          status = ippStsNullPtrErr;
        } else if (b <= 4) {
          status = ippiMirror_8u_C1R(ppSrc[p], int(w), ppDst[p], int(w), size, axis);
        } else {
          status = ippiMirror_16u_C1R(reinterpret_cast<Ipp16u*>(ppSrc[p]), int(2 * w),
                                      reinterpret_cast<Ipp16u*>(ppDst[p]), int(2 * w), size, axis);
        }
      }
    }
  }
  if (status < 0) {
    dprintf("[Mirror] unsupported BPP %d", int(b));
    ReleaseBuffer(pNew);
    return nullptr;
  }
  // Reached for empty pictures as well, which skip the pixel work but still get their info.
  CopyPictureInfo(pBuffer, pNew);
  LogEnd(kDecl);
  return pNew;
}

// Copies a rectangle into a new buffer of the source's own allocation kind. Planar sources are
// refused, as the copy works on whole pixels in rows.
CQELImageBuffer* PyQelBufferUtility::GetROI(CQELImageBuffer* pBuffer, int x, int y, int nWidth,
                                            int nHeight) {
  static const char kDecl[] = "CQELImageBuffer *PyQelBufferUtility::GetROI(CQELImageBuffer *, int, int, int, int)";
  LogEntry(kDecl);
  if (!m_pBufferAllocator || !pBuffer) return nullptr;
  if (!RectInside(x, y, nWidth, nHeight, pBuffer->GetWidth(), pBuffer->GetHeight())) {
    dprintf("[PyQelBufferUtility] roi out of boundary (%d, %d, %d, %d)", x, y, nWidth, nHeight);
    return nullptr;
  }
  const int kind = pBuffer->GetAllocateType();
  if (kind != BUFFER_ALLOCATE_TYPE_BYTE && kind != BUFFER_ALLOCATE_TYPE_CHUNK) {
    dprintf("[PyQelBufferUtility] unsupported allocate type");
    return nullptr;
  }
  CQELImageBuffer* pNew = nullptr;
  AllocateImage(m_pBufferAllocator, pNew, nWidth, nHeight, pBuffer->GetBytesPerPixel(), kind);
  if (!pNew) {
    dprintf("[PyQelBufferUtility] buffer allocate fail");
    return nullptr;
  }
  {
    LockedBuffer src(pBuffer), dst(pNew);
    // Source position (x, y) lands at (0, 0) of the new buffer.
    CopyPixels(src.View(), x, y, dst.View(), 0, 0, nWidth, nHeight);
    CopyPictureInfo(pBuffer, pNew);
  }
  LogEnd(kDecl);
  return pNew;
}

// Works like GetROI, except that it needs a row table on both buffers and does not carry over the
// source's allocation kind.
CQELImageBuffer* PyQelBufferUtility::CropImageBufferToThumb(CQELImageBuffer* pBuffer, int nLeft,
                                                            int nTop, int nWidth, int nHeight) {
  static const char kDecl[] =
      "CQELImageBuffer *PyQelBufferUtility::CropImageBufferToThumb(CQELImageBuffer *, int, int, "
      "int, int)";
  LogEntry(kDecl);
  if (!pBuffer) return nullptr;
  if (pBuffer->GetAllocateType() == BUFFER_ALLOCATE_TYPE_PLANAR) {
    dprintf("Planar buffer does not support to crop");
    return nullptr;
  }
  dprintf(L" InputSrc Buffer : 0x%x", unsigned(reinterpret_cast<uintptr_t>(pBuffer)));
  dprintf(L" l, t, w, h : %d, %d, %d, %d", nLeft, nTop, nWidth, nHeight);
  if (!RectInside(nLeft, nTop, nWidth, nHeight, pBuffer->GetWidth(), pBuffer->GetHeight())) {
    dprintf(L"Error : Thumb Cropped Size larger than InputBuffer !! (l,t,w,h)=(%d, %d, %d, %d)",
            nLeft, nTop, nWidth, nHeight);
    return nullptr;
  }
  if (!m_pBufferAllocator) return nullptr;
  CQELImageBuffer* pNew = nullptr;
  // Kind 0 is requested whatever the source's kind is.
  const HRESULT hr = AllocateImage(m_pBufferAllocator, pNew, nWidth, nHeight,
                                   pBuffer->GetBytesPerPixel(), 0);
  // A failing code is only printed; the null test that follows decides whether to go on.
  if (hr < 0)
    std::printf("[Assert] m_pBufferAllocator->allocateImageBuffer(pOutThumbBuffer, nWidth, "
                "nHeight, nBPPInput) , Error! hr=%x\n", unsigned(hr));
  if (!pNew) return nullptr;
  bool bDone = false;
  {
    LockedBuffer src(pBuffer), dst(pNew);
    bDone = src.Rows() && dst.Rows();
    if (bDone) {
      CopyPixels(src.View(), nLeft, nTop, dst.View(), 0, 0, nWidth, nHeight);
      CopyPictureInfo(pBuffer, pNew);
    }
  }
  // A crop of height 0 has no rows to find, so a missing row table is not an error for it.
  if (!bDone && nHeight > 0) {
    dprintf(L" can't get the stride table");
    ReleaseBuffer(pNew);
    return nullptr;
  }
  LogEnd(kDecl);
  return pNew;
}
