// Composition: a picture over a picture, and bars and frames of one colour.
#include <Python.h>

#include <algorithm>

#include "ModuleSupport.h"
#include "buffers/PixelCompose.h"
#include "PyQelBufferUtility.h"
#include "support/PyCallback.h"  // PyAutoUnlock

namespace {

// The common body of both forms; `nWidth`/`nHeight` below 0 mean the whole
// source. The region read is clipped to the source, so a region larger than
// it never reads past its pixels.
HRESULT Compose(const char* szFunction, CQELImageBuffer* pDst, CQELImageBuffer* pSrc, int x, int y,
                int64_t nWidth, int64_t nHeight, float fOpacity, int nOrientation, bool bLogSizes) {
  dprintf("FUNCTION : %s%s", szFunction, "() entry");
  if (!pDst || !pSrc) return E_POINTER;
  // Zero opacity is a success that leaves the target as it was, decided before any lock is taken.
  if (fOpacity == 0.0f) {
    dprintf("[ComposeWithBuffer]No Need to Composite");
    return S_OK;
  }
  const uint tb = pDst->GetBytesPerPixel(), sb = pSrc->GetBytesPerPixel();
  vxbu::LockedPair both(pSrc, pDst);
  const vxbu::LockedBuffer &src = both.A(), &dst = both.B();
  if (!src.Data() || !dst.Data()) {
    dprintf("[ComposeWithBuffer]No Data to Composite");
    return E_POINTER;
  }
  if (!src.Rows() || !dst.Rows()) {
    dprintf("[ComposeWithBuffer]No Stride table, src(%p), dst(%p)", static_cast<void*>(src.Rows()),
            static_cast<void*>(dst.Rows()));
    return E_POINTER;
  }
  if (bLogSizes) {
    dprintf("[ComposeWithBuffer]Composite Start, Src size over Dst size: %d, %d",
            int(src.Width() * src.Height()), int(dst.Width() * dst.Height()));
    dprintf("[ComposeWithBuffer]Dst and Src Byte per Pixel: %d, %d", int(tb), int(sb));
    dprintf("[ComposeWithBuffer]nOrientation %d", nOrientation);
  }
  vxbu::PixelView sv = src.View();
  // The limits can only shrink the view: a source 100 wide asked for 40 is read to column 39,
  // asked for 500 it stays at 100. A limit of 0 leaves an empty view, while -1 skips the limit.
  if (nWidth >= 0) sv.width = std::min<int64_t>(sv.width, nWidth);
  if (nHeight >= 0) sv.height = std::min<int64_t>(sv.height, nHeight);
  vxbu::ComposePicture(dst.View(), sv, x, y, fOpacity, nOrientation);
  dprintf("FUNCTION : %s%s", szFunction, "() end");
  return S_OK;
}

// A packed colour of the target's format from an 8-bit A R G B value.
uint64_t PackedColour(uint32_t argb, uint bpp) {
  if (bpp == 4) return argb;
  if (bpp != 8) return 0;
  // Each 8-bit channel goes into the high byte of its 16-bit sample and the low byte stays 0, so
  // full intensity is 0xFF00, not 0xFFFF. For example 0x80FF4020 becomes 0x8000FF0040002000.
  const uint64_t b = argb & 0xFF, g = (argb >> 8) & 0xFF, r = (argb >> 16) & 0xFF, a = argb >> 24;
  return (b << 8) | (g << 24) | (r << 40) | (a << 56);
}

}  // namespace

HRESULT PyQelBufferUtility::ComposeWithBuffer(CQELImageBuffer* pDstBuffer,
                                              CQELImageBuffer* pSrcBuffer, int x, int y,
                                              float fOpacity, int nOrientation) {
  return Compose("HRESULT PyQelBufferUtility::ComposeWithBuffer(CQELImageBuffer *, CQELImageBuffer *, int, int, "
                 "float, int)",
                 pDstBuffer, pSrcBuffer, x, y, -1, -1, fOpacity, nOrientation, true);
}

// Sizes are raised to at least 0 before the shared body sees them. Passed on unchanged, a width of
// -1 would mean no limit and the whole source would be drawn.
HRESULT PyQelBufferUtility::ComposeWithBuffer(CQELImageBuffer* pDstBuffer,
                                              CQELImageBuffer* pSrcBuffer, int x, int y,
                                              int nWidth, int nHeight, float fOpacity,
                                              int nOrientation) {
  // A negative size covers nothing.
  return Compose("HRESULT PyQelBufferUtility::ComposeWithBuffer(CQELImageBuffer *, CQELImageBuffer *, int, int, "
                 "int, int, float, int)",
                 pDstBuffer, pSrcBuffer, x, y, std::max(nWidth, 0), std::max(nHeight, 0), fOpacity,
                 nOrientation, false);
}

HRESULT PyQelBufferUtility::ComposeWithSetting(CQELImageBuffer* pBuffer, PyObject* pRegion,
                                               int nMargin, int nThickness, DWORD dwColor,
                                               float fOpacity, int nShadow, int nOrientation,
                                               int bBar, int bHorizontal) {
  VX_FUNCTION_ENTRY(
      "HRESULT PyQelBufferUtility::ComposeWithSetting(CQELImageBuffer *, PyObject *, int, int, DWORD, float, int, "
      "int, int, int)");
  if (!pBuffer || nThickness == 0 || fOpacity == 0.0f) {
    dprintf("[ComposeWithSetting]No Need to Composite");
    return E_POINTER;
  }
  int64_t X = 0, Y = 0, RW = 0, RH = 0;
  // Only a tuple of exactly five items is tried; the fifth must convert to a float but is not
  // used. Anything else keeps the zeros above, which stand for the whole buffer.
  if (pRegion && pRegion != Py_None && PyTuple_Check(pRegion) && PyTuple_Size(pRegion) == 5) {
    int rx, ry, rw, rh;
    float unused;
    if (PyArg_ParseTuple(pRegion, "iiiif", &rx, &ry, &rw, &rh, &unused)) {
      X = rx, Y = ry, RW = rw, RH = rh;
      dprintf("[ComposeWithSetting] Use ROI: %d, %d, %d, %d", rx, ry, rw, rh);
    } else {
      // Items that do not convert leave the whole buffer, as any other
      // region that is not five numbers does.
      PyErr_Clear();
    }
  }
  // The region is parsed first because tuple access needs the interpreter lock. Below this point
  // no Python object may be touched, and waiting for the buffer does not hold up other script
  // threads.
  PyAutoUnlock unlock;
  vxbu::LockedBuffer locked(pBuffer);
  if (!locked.Data() || !locked.Rows()) {
    dprintf("[ComposeWithSetting]No Data to Composite");
    return E_POINTER;
  }
  const vxbu::PixelView view = locked.View();
  const uint b = pBuffer->GetBytesPerPixel();
  const int64_t W = locked.Width(), H = locked.Height();
  // A zero extent falls back to the buffer's own, each axis by itself: on a 200 x 100 buffer the
  // region (10, 20, 0, 50, 0.0) gives EW = 200 and EH = 50.
  const int64_t EW = RW ? RW : W, EH = RH ? RH : H;
  const bool swapped = nOrientation >= 5 && nOrientation <= 8;
  const uint64_t shadow = b == 8 ? 0xFF00000000000000ull : b == 4 ? 0xFF000000ull : 0;
  const uint64_t colour = PackedColour(uint32_t(dwColor), b);
  const double opacity = fOpacity, shadowOpacity = 0.5 * double(fOpacity);
  auto blend = [&](int64_t x, int64_t y, int64_t w, int64_t h, uint64_t c, double a) {
    vxbu::BlendRect(view, x, y, w, h, c, a, nOrientation);
  };
  const int64_t o = nMargin, t = nThickness, s = nShadow;
  if (bBar) {
    dprintf("[ComposeWithSetting]Composite with Bar Start");
    if (bHorizontal) {
      const int64_t L = swapped ? EH : EW;
      // The shadow is drawn first so the colour covers it where they overlap, and it is shifted
      // only across the bar. With margin 10, thickness 4 and shadow 2 it takes rows Y+12 to Y+15
      // and the colour Y+10 to Y+13.
      if (s) blend(X, Y + o + s, L, t, shadow, shadowOpacity);
      blend(X, Y + o, L, t, colour, opacity);
    } else {
      const int64_t L = swapped ? EW : EH;
      if (s) blend(X + o + s, Y, t, L, shadow, shadowOpacity);
      blend(X + o, Y, t, L, colour, opacity);
    }
  } else {
    dprintf("[ComposeWithSetting]Composite with Frame Start");
    const int64_t FW = swapped ? EH : EW, FH = swapped ? EW : EH;
    // Top, bottom, left, right as x, y, width, height. The upright sides fit between the other
    // two, so no corner is covered twice in one pass. A 100 x 60 area at 0, 0 with margin 5 and
    // thickness 3 gives (5,5,90,3), (5,52,90,3), (5,8,3,44) and (92,8,3,44).
    const int64_t sides[4][4] = {
        {X + o, Y + o, FW - 2 * o, t},
        {X + o, Y + FH - (o + t), FW - 2 * o, t},
        {X + o, Y + o + t, t, FH - 2 * (o + t)},
        {X + FW - (o + t), Y + o + t, t, FH - 2 * (o + t)},
    };
    // Every side is drawn twice, shadow and colour alike: a frame covers
    // like two layers of its colour.
    auto frame = [&](int64_t d, uint64_t c, double a) {
      for (int pass = 0; pass < 2; ++pass)
        for (const auto& r : sides) blend(r[0] + d, r[1] + d, r[2], r[3], c, a);
    };
    // The whole shadow frame is finished before any colour: drawn side by side with it, the shadow
    // of one side would darken the colour of another.
    if (s) frame(s, shadow, shadowOpacity);
    frame(0, colour, opacity);
  }
  locked.Release();
  VX_FUNCTION_END();
  return S_OK;
}
