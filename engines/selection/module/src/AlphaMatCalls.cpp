// The alpha-matting tool's script operations. The engine holds the source
// and the strokes and computes the matte; the module keeps what the display
// needs between calls: the kept view (the visible region at the view scale,
// foreground colours with the matte as alpha, and its matte), the stroke
// being drawn, the unmatted picture of the region, and the full-size
// foreground and matte of the last confirmation.
//
// Two coordinate spaces: brush points and radii and the fore-buffer crop
// are in source pixels; the view region and every view image in view
// pixels (the source scaled by the view scale).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "PySelectionKit.h"
#include "ScriptValues.h"
#include "buffers/BufferAllocator.h"
#include "buffers/BufferLock.h"
#include "support/PyCallback.h"

using namespace selkit;

namespace {

// A region tuple (left, top, width, height, and a float read and ignored);
// one that does not parse is all zeros. Interpreter lock held.
struct ScriptRegion {
  int nLeft = 0;
  int nTop = 0;
  int nWidth = 0;
  int nHeight = 0;
};

ScriptRegion ParseRegion(PyObject* pPyoROI) {
  ScriptRegion region;
  float fIgnored = 0.0f;
  if (!pPyoROI ||
      !PyArg_ParseTuple(pPyoROI, "iiiif", &region.nLeft, &region.nTop, &region.nWidth, &region.nHeight, &fIgnored)) {
    PyErr_Clear();
    dprintf("The region is not (left, top, width, height, scale)");
    region = ScriptRegion();
  }
  return region;
}

void ToViewROI(const ScriptRegion& region, int64_t roi[4]) {
  roi[0] = region.nLeft;
  roi[1] = region.nTop;
  roi[2] = int64_t(region.nLeft) + region.nWidth;
  roi[3] = int64_t(region.nTop) + region.nHeight;
}

// The view records of a region: the fore record 4 bytes a pixel (format 1,
// stride 4 × width), the matte 1 byte a pixel (stride = width), both with
// the region as theirs and fresh zeroed pixels. False, with nothing
// allocated, for an empty region, one whose sizes leave 32 bits, or no
// memory.
bool MakeViewRecords(const int64_t roi[4], tagSelectData& fore, tagSelectData& matte) {
  const int64_t nWidth = roi[2] - roi[0], nHeight = roi[3] - roi[1];
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  const bool bSized = nWidth > 0 && nHeight > 0 && nWidth <= kMax && nHeight <= kMax &&
                      CheckedBufferBytes(int(nWidth), int(nHeight), 4) >= 0;
  fore = tagSelectData();
  matte = tagSelectData();
  if (!bSized) {
    dprintf("The view region is empty or too large");
    return false;
  }
  for (tagSelectData* p : {&fore, &matte}) {
    p->nWidth = int32_t(nWidth);
    p->nHeight = int32_t(nHeight);
    p->nLeft = roi[0];
    p->nTop = roi[1];
    p->nRight = roi[2];
    p->nBottom = roi[3];
  }
  fore.nPixelFormat = 1;
  fore.nBytesPerPixel = 4;
  fore.nStride = 4 * fore.nWidth;
  matte.nStride = matte.nWidth;
  fore.pBuffer = static_cast<unsigned char*>(std::calloc(size_t(nWidth) * size_t(nHeight), 4));
  matte.pBuffer = static_cast<unsigned char*>(std::calloc(size_t(nWidth) * size_t(nHeight), 1));
  if (fore.pBuffer && matte.pBuffer) return true;
  dprintf("Can't get the memory for the view images");
  FreeArray(fore);
  FreeArray(matte);
  return false;
}

// A buffer from the allocator with the given allocation type, or null (the
// allocator's failure printed with `szCall`; not printed without one).
CQELImageBuffer* NewTypedBuffer(IBufferAllocator* pAllocator, int nWidth, int nHeight, int nBytesPerPixel,
                                int nAllocateType, const char* szCall) {
  if (CheckedBufferBytes(nWidth, nHeight, nBytesPerPixel) < 0) return nullptr;
  CQELImageBuffer* pBuffer = nullptr;
  const HRESULT hr = pAllocator->allocateImageBuffer(pBuffer, uint(nWidth), uint(nHeight), uint(nBytesPerPixel),
                                                     nAllocateType);
  if (hr < 0 && szCall) PrintFailedCall(szCall, hr);
  return pBuffer;
}

// The view image: a new 4-byte buffer holding the fore record, which the
// engine filled with the foreground colours and the matte as alpha.
CQELImageBuffer* m_fnGenAlphaMattingBuffer(IBufferAllocator* pAllocator, const tagSelectData& fore) {
  if (!pAllocator || !fore.pBuffer) return nullptr;
  PyAutoUnlock unlock;
  HRESULT hr = S_OK;
  CQELImageBuffer* pOutBuffer =
      CheckedBufferBytes(fore.nWidth, fore.nHeight, 4) < 0 ? nullptr
                                                          : NewBuffer(pAllocator, fore.nWidth, fore.nHeight, 4, hr);
  if (!pOutBuffer) {
    dprintf("Can't allocate the view image, hr = %x", static_cast<unsigned>(hr));
    return nullptr;
  }
  BufferLock lock(pOutBuffer);
  if (lock.Data())
    for (int32_t y = 0; y < fore.nHeight; ++y)
      std::memcpy(lock.Data() + int64_t(y) * 4 * fore.nWidth, fore.pBuffer + int64_t(y) * fore.nStride,
                  size_t(4) * size_t(fore.nWidth));
  return pOutBuffer;
}

// The stroke preview: under the stroke the view picture's blue, green and
// red at alpha 127, elsewhere the kept fore record's pixel. The matting is
// not run. The view picture and the stroke mask must have the fore
// record's size (the view region's); anything else is refused rather than
// read past the smaller image.
CQELImageBuffer* m_fnBlendAlphaMatBufferWithMask(IBufferAllocator* pAllocator, CQELImageBuffer* pViewOri,
                                                 const tagSelectData& stroke, const tagSelectData& fore,
                                                 const tagSelectData& matte) {
  PyAutoUnlock unlock;
  if (!pAllocator || !pViewOri || !stroke.pBuffer || !fore.pBuffer || !matte.pBuffer) {
    dprintf("No allocator, view picture, stroke mask or view record");
    return nullptr;
  }
  const int nWidth = int(pViewOri->GetWidth()), nHeight = int(pViewOri->GetHeight());
  if (pViewOri->GetBytesPerPixel() != 4 || nWidth != fore.nWidth || nHeight != fore.nHeight ||
      stroke.nWidth != nWidth || stroke.nHeight != nHeight || stroke.nStride != nWidth ||
      fore.nStride != 4 * nWidth) {
    dprintf("The view picture or the stroke mask is not the view region's size");
    return nullptr;
  }
  HRESULT hr = S_OK;
  CQELImageBuffer* pOutBuffer = NewBuffer(pAllocator, nWidth, nHeight, 4, hr);
  if (!pOutBuffer) {
    dprintf("Can't allocate the stroke preview, hr = %x", static_cast<unsigned>(hr));
    return nullptr;
  }
  BufferLock view(pViewOri), out(pOutBuffer);
  const unsigned char* pView = view.Data();
  unsigned char* pOut = out.Data();
  if (pView && pOut) {
    const int64_t nPixels = int64_t(nWidth) * nHeight;
    for (int64_t p = 0; p < nPixels; ++p) {
      unsigned char* pDst = pOut + 4 * p;
      if (stroke.pBuffer[p]) {
        std::memcpy(pDst, pView + 4 * p, 3);
        pDst[3] = 127;
      } else {
        std::memcpy(pDst, fore.pBuffer + 4 * p, 4);
      }
    }
  }
  return pOutBuffer;
}

// An undo or redo of nStep strokes, then the quick view of the region.
CQELImageBuffer* StepAndShow(PySelectionKit& kit, HRESULT (CAlphaMatting::*pfnStep)(float, int), const char* szName,
                             float fScale, PyObject* pPyoViewROI, int nStep) {
  HRESULT hr = S_OK;
  {
    PyAutoUnlock unlock;
    hr = (kit.m_AlphaMatting.*pfnStep)(fScale, nStep);
  }
  if (hr < 0) {
    dprintf("%s failed, hr = %x", szName, static_cast<unsigned>(hr));
    return nullptr;
  }
  return kit.AlphaMat_UpdateFastBG(fScale, pPyoViewROI, true);
}

}  // namespace

CQELImageBuffer* PySelectionKit::AlphaMat_Initialize(CQELImageBuffer* pSrcBuffer, PyObject* pPyoMaskLine,
                                                     float fViewScale, PyObject* pPyoViewROI, bool bMaskInvert,
                                                     CQELImageBuffer* pMaskBuffer) {
  SELKIT_ONE_CALL_OR(nullptr);
  if (!pSrcBuffer) {
    dprintf("No source buffer");
    return nullptr;
  }
  const int nSrcWidth = int(pSrcBuffer->GetWidth()), nSrcHeight = int(pSrcBuffer->GetHeight());
  // The engine is always told 4 channels, and the confirmed cut-out reads 4
  // bytes a pixel: any other source would be read past its end.
  if (pSrcBuffer->GetBytesPerPixel() != 4 || CheckedBufferBytes(nSrcWidth, nSrcHeight, 4) < 0) {
    PrintFailedCall("AlphaMat_Initialize: the source must be interleaved BGRA", E_INVALIDARG);
    return nullptr;
  }
  // The mask is copied as width × height bytes of the source's size.
  if (pMaskBuffer && (pMaskBuffer->GetBytesPerPixel() != 1 || int(pMaskBuffer->GetWidth()) != nSrcWidth ||
                      int(pMaskBuffer->GetHeight()) != nSrcHeight)) {
    PrintFailedCall("AlphaMat_Initialize: the mask buffer must be 1 byte a pixel of the source's size",
                    E_INVALIDARG);
    return nullptr;
  }
  m_fViewScale = fViewScale;
  pSrcBuffer->AddRef();
  if (m_pSrcImageBuffer) dprintf("Release the previous source");
  ReleaseHeld(m_pSrcImageBuffer);
  m_pSrcImageBuffer = pSrcBuffer;
  ToViewROI(ParseRegion(pPyoViewROI), m_AlphaMatViewROI);

  tagSelectData srcBufferData;
  m_fnImageBufferToSelectData(nSrcWidth, nSrcHeight, 4, false, srcBufferData);
  m_nWorkingWidth = nSrcWidth;
  m_nWorkingHeight = nSrcHeight;
  if (pMaskBuffer) {
    m_fnFreeLatestMask();
    tagSelectData& mask = m_LatestSelectionResult.mask;
    mask = tagSelectData();
    mask.pBuffer = static_cast<unsigned char*>(std::calloc(size_t(nSrcWidth) * size_t(nSrcHeight), 1));
    if (!mask.pBuffer) {
      // Left without an array: the later calls find no matte and answer None.
      dprintf("Can't get the memory for the initial matte");
      return nullptr;
    }
    mask.nPixelFormat = 1;
    mask.nBytesPerPixel = 1;
    mask.nWidth = mask.nStride = nSrcWidth;
    mask.nHeight = nSrcHeight;
    PyAutoUnlock unlock;
    BufferLock lock(pMaskBuffer);
    if (lock.Data()) std::memcpy(mask.pBuffer, lock.Data(), size_t(nSrcWidth) * size_t(nSrcHeight));
  } else {
    m_fnSetSelectionResultMaskData(pPyoMaskLine, bMaskInvert);
  }

  if (m_pSrcImageBuffer->GetAllocateType() != 0) {
    dprintf("The source is not interleaved: the engine is not initialised");
  } else {
    PyAutoUnlock unlock;
    BufferLock lock(m_pSrcImageBuffer);
    srcBufferData.pBuffer = lock.Data();
    SELKIT_CHECKED(
        m_AlphaMatting.Initialize(&m_KeltoLoader, srcBufferData, m_LatestSelectionResult.mask, m_fViewScale));
  }
  return AlphaMat_UpdateViewROIImages(m_fViewScale);
}

CQELImageBuffer* PySelectionKit::AlphaMat_UpdateViewROIImages(float fScale) {
  SELKIT_ONE_CALL_OR(nullptr);
  FreeArray(m_AlphaMatViewFore);
  FreeArray(m_AlphaMatViewMask);
  if (!MakeViewRecords(m_AlphaMatViewROI, m_AlphaMatViewFore, m_AlphaMatViewMask)) return nullptr;
  HRESULT hr = S_OK;
  {
    PyAutoUnlock unlock;
    hr = m_AlphaMatting.UpdateViewROIImages(fScale, m_AlphaMatViewFore, m_AlphaMatViewMask);
  }
  if (hr >= 0) return m_fnGenAlphaMattingBuffer(m_pBufferAllocator, m_AlphaMatViewFore);
  dprintf("UpdateViewROIImages failed, hr = %x", static_cast<unsigned>(hr));
  FreeArray(m_AlphaMatViewFore);
  FreeArray(m_AlphaMatViewMask);
  return nullptr;
}

CQELImageBuffer* PySelectionKit::AlphaMat_Commit(float fScale, PyObject* pPyoViewROI) {
  SELKIT_ONE_CALL_OR(nullptr);
  ToViewROI(ParseRegion(pPyoViewROI), m_AlphaMatViewROI);
  if (fScale != m_fViewScale) {
    m_fViewScale = fScale;
    m_AlphaMatting.ChangeScale(fScale);
  }
  return AlphaMat_UpdateViewROIImages(fScale);
}

HRESULT PySelectionKit::AlphaMat_SetForeBufferROI(CQELImageBuffer* pInputBuffer) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  if (!pInputBuffer) {
    PrintNullPointer("pInputBuffer");
    return E_POINTER;
  }
  pInputBuffer->AddRef();
  ReleaseHeld(m_pAlphaMatViewOri);
  m_pAlphaMatViewOri = pInputBuffer;
  return S_OK;
}

CQELImageBuffer* PySelectionKit::AlphaMat_GetForeBufferROI(PyObject* pPyoROI) {
  SELKIT_ONE_CALL_OR(nullptr);
  if (!m_pBufferAllocator || !m_pSrcImageBuffer) return nullptr;
  const ScriptRegion region = ParseRegion(pPyoROI);
  const int64_t nSrcWidth = m_pSrcImageBuffer->GetWidth(), nSrcHeight = m_pSrcImageBuffer->GetHeight();
  // A region starting before the source would be read before its first
  // pixel: it starts at 0 first; one running past the right or bottom edge
  // is narrowed to the source and moved back inside.
  int64_t nLeft = std::max(region.nLeft, 0), nTop = std::max(region.nTop, 0);
  int64_t nWidth = region.nWidth, nHeight = region.nHeight;
  if (nLeft + nWidth > nSrcWidth) {
    dprintf("The region passes the source's right edge");
    nWidth = std::min(nWidth, nSrcWidth);
    nLeft = std::max<int64_t>(nSrcWidth - nWidth, 0);
  }
  if (nTop + nHeight > nSrcHeight) {
    dprintf("The region passes the source's bottom edge");
    nHeight = std::min(nHeight, nSrcHeight);
    nTop = std::max<int64_t>(nSrcHeight - nHeight, 0);
  }
  if (nWidth <= 0 || nHeight <= 0) {
    dprintf("The region is empty");
    return nullptr;
  }
  const int nBytesPerPixel = int(m_pSrcImageBuffer->GetBytesPerPixel());
  const int nAllocateType = m_pSrcImageBuffer->GetAllocateType();
  CQELImageBuffer* pOutputBuffer =
      NewTypedBuffer(m_pBufferAllocator, int(nWidth), int(nHeight), nBytesPerPixel, nAllocateType,
                     "m_pBufferAllocator->allocateImageBuffer(pOutputBuffer, roiTemp.nWidth, roiTemp.nHeight, "
                     "m_pSrcImageBuffer->GetBytesPerPixel(), m_pSrcImageBuffer->GetAllocateType())");
  if (!pOutputBuffer) return nullptr;
  PyAutoUnlock unlock;
  BufferLock source(m_pSrcImageBuffer);
  if (nAllocateType != 0) {
    dprintf("The source is not interleaved: the crop is left as allocated");
  } else if (source.Data()) {
    BufferLock out(pOutputBuffer);
    const int64_t nRowBytes = nWidth * nBytesPerPixel, nSrcStride = nSrcWidth * nBytesPerPixel;
    if (out.Data())
      for (int64_t y = 0; y < nHeight; ++y)
        std::memcpy(out.Data() + y * nRowBytes, source.Data() + (nTop + y) * nSrcStride + nLeft * nBytesPerPixel,
                    size_t(nRowBytes));
  }
  return pOutputBuffer;
}

CQELImageBuffer* PySelectionKit::AlphaMat_StartStroke(int nX, int nY, int nRadius, int nStrokeType) {
  SELKIT_ONE_CALL_OR(nullptr);
  HRESULT hr = S_OK;
  {
    PyAutoUnlock unlock;
    hr = m_AlphaMatting.StartStroke(nStrokeType);
  }
  if (hr < 0) {
    dprintf("StartStroke failed, hr = %x", static_cast<unsigned>(hr));
    return nullptr;
  }
  FreeArray(m_AlphaMatStrokeMask);
  tagSelectData& stroke = m_AlphaMatStrokeMask;
  stroke = tagSelectData();
  stroke.nWidth = m_AlphaMatViewMask.nWidth;
  stroke.nHeight = m_AlphaMatViewMask.nHeight;
  stroke.nStride = stroke.nWidth;
  stroke.nLeft = m_AlphaMatViewROI[0];
  stroke.nTop = m_AlphaMatViewROI[1];
  stroke.nRight = m_AlphaMatViewROI[2];
  stroke.nBottom = m_AlphaMatViewROI[3];
  const int64_t nBytes = CheckedBufferBytes(stroke.nWidth, stroke.nHeight, 1);
  if (nBytes >= 0) stroke.pBuffer = static_cast<unsigned char*>(std::calloc(size_t(nBytes), 1));
  if (!stroke.pBuffer) {
    dprintf("Can't get the memory for the stroke mask");
    return nullptr;
  }
  return AlphaMat_UpdateStroke(nX, nY, nRadius);
}

CQELImageBuffer* PySelectionKit::AlphaMat_UpdateStroke(int nX, int nY, int nRadius) {
  SELKIT_ONE_CALL_OR(nullptr);
  if (!m_pSrcImageBuffer || !m_pAlphaMatViewOri) {
    dprintf("No source or view picture");
    return nullptr;
  }
  // Without a stroke mask (no stroke started) the engine would be given no
  // pixels to draw into.
  if (!m_AlphaMatStrokeMask.pBuffer) {
    dprintf("No stroke started");
    return nullptr;
  }
  HRESULT hr = S_OK;
  {
    PyAutoUnlock unlock;
    const int nViewWidth = int(double(m_pSrcImageBuffer->GetWidth()) * m_fViewScale + 0.5);
    const int nViewHeight = int(double(m_pSrcImageBuffer->GetHeight()) * m_fViewScale + 0.5);
    hr = m_AlphaMatting.UpdateStroke(nX, nY, nViewWidth, nViewHeight, nRadius, m_AlphaMatStrokeMask);
  }
  if (hr < 0) {
    dprintf("UpdateStroke failed, hr = %x", static_cast<unsigned>(hr));
    return nullptr;
  }
  return m_fnBlendAlphaMatBufferWithMask(m_pBufferAllocator, m_pAlphaMatViewOri, m_AlphaMatStrokeMask,
                                         m_AlphaMatViewFore, m_AlphaMatViewMask);
}

CQELImageBuffer* PySelectionKit::AlphaMat_EndStroke(float fScale, PyObject* pPyoViewROI) {
  SELKIT_ONE_CALL_OR(nullptr);
  if (m_AlphaMatStrokeMask.pBuffer) dprintf("Free the stroke mask");
  FreeArray(m_AlphaMatStrokeMask);
  HRESULT hr = S_OK;
  {
    PyAutoUnlock unlock;
    hr = m_AlphaMatting.EndStroke(fScale);
  }
  if (hr < 0) {
    dprintf("EndStroke failed, hr = %x", static_cast<unsigned>(hr));
    return nullptr;
  }
  return AlphaMat_UpdateFastBG(fScale, pPyoViewROI, false);
}

CQELImageBuffer* PySelectionKit::AlphaMat_Undo(float fScale, PyObject* pPyoViewROI, int nStep) {
  SELKIT_ONE_CALL_OR(nullptr);
  return StepAndShow(*this, &CAlphaMatting::Undo, "Undo", fScale, pPyoViewROI, nStep);
}

CQELImageBuffer* PySelectionKit::AlphaMat_Redo(float fScale, PyObject* pPyoViewROI, int nStep) {
  SELKIT_ONE_CALL_OR(nullptr);
  return StepAndShow(*this, &CAlphaMatting::Redo, "Redo", fScale, pPyoViewROI, nStep);
}

CQELImageBuffer* PySelectionKit::AlphaMat_UpdateFastBG(float fViewScale, PyObject* pPyoViewROI, bool bUpdate) {
  SELKIT_ONE_CALL_OR(nullptr);
  int64_t roi[4];
  ToViewROI(ParseRegion(pPyoViewROI), roi);
  if (bUpdate && fViewScale != m_fViewScale) SELKIT_CHECKED(m_AlphaMatting.ChangeScale(fViewScale));
  tagSelectData fore, matte;
  if (!MakeViewRecords(roi, fore, matte)) return nullptr;
  HRESULT hr = S_OK;
  {
    PyAutoUnlock unlock;
    hr = m_AlphaMatting.UpdateViewROIImages(fViewScale, fore, matte);
  }
  if (fViewScale != m_fViewScale) SELKIT_CHECKED(m_AlphaMatting.ChangeScale(m_fViewScale));
  CQELImageBuffer* pOutBuffer = nullptr;
  if (hr >= 0)
    pOutBuffer = m_fnGenAlphaMattingBuffer(m_pBufferAllocator, fore);
  else
    dprintf("UpdateViewROIImages failed, hr = %x", static_cast<unsigned>(hr));
  FreeArray(fore);
  FreeArray(matte);
  return pOutBuffer;
}

HRESULT PySelectionKit::AlphaMat_Confirm() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  if (!m_pBufferAllocator) return S_OK;
  if (!m_pSrcImageBuffer) {
    dprintf("No source to confirm");
    return S_OK;
  }
  const int unSrcWidth = int(m_pSrcImageBuffer->GetWidth()), unSrcHeight = int(m_pSrcImageBuffer->GetHeight());
  const int BPP = int(m_pSrcImageBuffer->GetBytesPerPixel());
  const int nAllocateType = m_pSrcImageBuffer->GetAllocateType();
  m_nWorkingWidth = unSrcWidth;
  m_nWorkingHeight = unSrcHeight;
  ReleaseHeld(m_pDstAlphaImage);
  ReleaseHeld(m_pDstForeImage);
  m_pDstAlphaImage = NewTypedBuffer(
      m_pBufferAllocator, unSrcWidth, unSrcHeight, 1, 0,
      "m_pBufferAllocator->allocateImageBuffer(m_pDstAlphaImage, unSrcWidth, unSrcHeight, Vx_PIXEL_1BYTES)");
  if (!m_pDstAlphaImage) {
    PrintNullPointer("m_pDstAlphaImage");
    return E_POINTER;
  }
  m_pDstForeImage = NewTypedBuffer(
      m_pBufferAllocator, unSrcWidth, unSrcHeight, BPP, nAllocateType,
      "m_pBufferAllocator->allocateImageBuffer(m_pDstForeImage, unSrcWidth, unSrcHeight, BPP, nAllocateType)");
  if (!m_pDstForeImage) {
    ReleaseHeld(m_pDstAlphaImage);
    return E_POINTER;
  }
  if (nAllocateType != 0) {
    dprintf("The source is not interleaved: nothing confirmed");
    return E_FAIL;
  }
  PyAutoUnlock unlock;
  BufferLock foreLock(m_pDstForeImage), alphaLock(m_pDstAlphaImage);
  tagSelectData fore, matte;
  m_fnImageBufferToSelectData(unSrcWidth, unSrcHeight, BPP, false, fore);
  m_fnImageBufferToSelectData(unSrcWidth, unSrcHeight, 1, false, matte);
  fore.pBuffer = foreLock.Data();
  matte.pBuffer = alphaLock.Data();
  for (tagSelectData* p : {&fore, &matte}) {
    p->nRight = unSrcWidth;
    p->nBottom = unSrcHeight;
  }
  return m_AlphaMatting.UpdateViewROIImages(1.0f, fore, matte);
}

CQELImageBuffer* PySelectionKit::AlphaMat_GetConfirmedMask() {
  SELKIT_ONE_CALL_OR(nullptr);
  PyAutoUnlock unlock;
  if (!m_pDstAlphaImage || !m_pDstForeImage || !m_pBufferAllocator) return nullptr;
  const int nWidth = int(m_pDstAlphaImage->GetWidth()), nHeight = int(m_pDstAlphaImage->GetHeight());
  const int nBytesPerPixel = int(m_pDstAlphaImage->GetBytesPerPixel());
  CQELImageBuffer* pOutBuffer =
      NewTypedBuffer(m_pBufferAllocator, nWidth, nHeight, nBytesPerPixel, m_pDstAlphaImage->GetAllocateType(),
                     nullptr);
  if (!pOutBuffer) {
    dprintf("Can't allocate the confirmed mask");
    return nullptr;
  }
  {
    BufferLock matte(m_pDstAlphaImage), out(pOutBuffer);
    if (matte.Data() && out.Data()) std::memcpy(out.Data(), matte.Data(), size_t(nWidth) * size_t(nHeight));
  }
  ReleaseHeld(m_pDstAlphaImage);
  ReleaseHeld(m_pDstForeImage);
  return pOutBuffer;
}

CQELImageBuffer* PySelectionKit::AlphaMat_GetConfirmedResult(bool bCrop) {
  SELKIT_ONE_CALL_OR(nullptr);
  if (!m_pDstAlphaImage || !m_pDstForeImage || !m_pBufferAllocator) return nullptr;
  PyAutoUnlock unlock;
  const int nWidth = int(m_pDstForeImage->GetWidth()), nHeight = int(m_pDstForeImage->GetHeight());
  const int nBytesPerPixel = int(m_pDstForeImage->GetBytesPerPixel());
  // The cut-out takes 4 bytes of every pixel (the source was refused otherwise).
  if (nBytesPerPixel < 4) return nullptr;
  tagSelectData dstForeImage;
  m_fnImageBufferToSelectData(nWidth, nHeight, nBytesPerPixel, false, dstForeImage);
  CQELImageBuffer* pOutBuffer = nullptr;
  {
    BufferLock fore(m_pDstForeImage), matte(m_pDstAlphaImage);
    dstForeImage.pBuffer = fore.Data();
    if (!dstForeImage.pBuffer) return nullptr;
    tagROI rectROI;
    const HRESULT hrROI = SELKIT_CHECKED(m_SelectionTool.SelectionGetMaskROI(dstForeImage, rectROI));
    if (!bCrop) {
      rectROI = tagROI();
      rectROI.nWidth = nWidth;
      rectROI.nHeight = nHeight;
    } else if (hrROI < 0) {
      // No pixel has any alpha: an empty cut-out. The confirmed images stay.
      dprintf("Nothing to cut out");
      return nullptr;
    }
    HRESULT hr = S_OK;
    pOutBuffer = NewBuffer(m_pBufferAllocator, rectROI.nWidth, rectROI.nHeight, 4, hr);
    if (!pOutBuffer) {
      dprintf("Can't allocate the cut-out, hr = %x", static_cast<unsigned>(hr));
      return nullptr;
    }
    BufferLock out(pOutBuffer);
    if (out.Data())
      for (int y = 0; y < rectROI.nHeight; ++y)
        for (int x = 0; x < rectROI.nWidth; ++x) {
          const int64_t nIndex = int64_t(rectROI.nTop + y) * nWidth + rectROI.nLeft + x;
          std::memcpy(out.Data() + 4 * (int64_t(y) * rectROI.nWidth + x),
                      dstForeImage.pBuffer + nIndex * nBytesPerPixel, 4);
        }
  }
  ReleaseHeld(m_pDstAlphaImage);
  ReleaseHeld(m_pDstForeImage);
  return pOutBuffer;
}

HRESULT PySelectionKit::AlphaMat_Uninitialize() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  ReleaseHeld(m_pSrcImageBuffer);
  ReleaseHeld(m_pDstAlphaImage);
  ReleaseHeld(m_pDstForeImage);
  ReleaseHeld(m_pAlphaMatViewOri);
  FreeArray(m_AlphaMatViewFore);
  FreeArray(m_AlphaMatViewMask);
  FreeArray(m_AlphaMatStrokeMask);
  m_fnFreeLatestMask();
  m_nWorkingWidth = 0;
  m_nWorkingHeight = 0;
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_AlphaMatting.Uninitialize(&m_KeltoLoader));
  return S_OK;
}
